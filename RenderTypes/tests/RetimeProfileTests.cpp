#include "RenderTypes/RenderConstants.h"
#include "RenderTypes/RetimeProfile.h"

#include <gtest/gtest.h>

namespace vlm {
namespace {

MediaTimeRange range(double from, double to) { return MediaTimeRange::secondsFromTo(from, to); }

TEST(DurationScale, ConversionsAndText) {
    const DurationScale s(1, 3);
    EXPECT_EQ(s.destinationDuration(MediaTime::seconds(2)), MediaTime::seconds(6));
    EXPECT_EQ(s.sourceDuration(MediaTime::seconds(6)), MediaTime::seconds(2));
    EXPECT_EQ(s.description(), "1->3");
    EXPECT_TRUE(DurationScale(1, 1).isRealtime());
    EXPECT_TRUE(DurationScale(4, 4).isRealtime());
    EXPECT_FALSE(s.isRealtime());
    EXPECT_EQ(RenderConstants::slowMoFactor(), DurationScale::slowMo3x());
    // A decoded scale is not checked, and a zero divisor follows the media time's rules.
    const auto zero = nlohmann::json::parse(R"({"sourceUnits":0,"destinationUnits":3})").get<DurationScale>();
    EXPECT_EQ(zero.sourceUnits, 0);
    EXPECT_FALSE(zero.destinationDuration(MediaTime::seconds(1)).isValid());
    EXPECT_THROW(nlohmann::json::parse(R"({"sourceUnits":1})").get<DurationScale>(), DecodeError);
    EXPECT_THROW(nlohmann::json::parse(R"({"sourceUnits":1,"destinationUnits":4294967296})").get<DurationScale>(),
                 DecodeError);
}

TEST(DurationScaleDeathTest, UnitsBelowOneStopTheProcess) {
    EXPECT_DEATH(DurationScale(0, 3), "DurationScale units must be at least 1");
}

TEST(RetimeProfile, SlowMotionOverFiveSecondsGivesThirteenSections) {
    struct Row { double from, to; int32_t source, destination; };
    const Row expected[] = {
        {0, 0.125, 120, 122},    {0.125, 0.25, 120, 134}, {0.25, 0.375, 120, 160}, {0.375, 0.5, 120, 205},
        {0.5, 0.625, 120, 274},  {0.625, 0.75, 120, 346}, {0.75, 4.25, 1, 3},      {4.25, 4.375, 120, 346},
        {4.375, 4.5, 120, 274},  {4.5, 4.625, 120, 205},  {4.625, 4.75, 120, 160}, {4.75, 4.875, 120, 134},
        {4.875, 5, 120, 122},
    };
    const auto sections = RenderConstants::slowMoRetimeProfile().sections(range(0, 5));
    ASSERT_EQ(sections.size(), std::size(expected));
    for (std::size_t i = 0; i < sections.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sections[i].sourceRange, range(expected[i].from, expected[i].to)) << sections[i].sourceRange;
        EXPECT_EQ(sections[i].scale, DurationScale(expected[i].source, expected[i].destination))
            << sections[i].scale.description();
    }
}

TEST(RetimeProfile, EdgeCases) {
    const auto& slowMo = RenderConstants::slowMoRetimeProfile();
    const auto constant = RetimeProfile::constant(DurationScale(1, 2));
    EXPECT_EQ(constant.sections(range(3, 3)), (std::vector<RetimeSection>{{range(3, 3), DurationScale(1, 2)}}));
    EXPECT_EQ(slowMo.sections(range(2, 3.2)), (std::vector<RetimeSection>{{range(2, 3.2), DurationScale(1, 3)}}));

    const auto exact = slowMo.sections(range(0, 1.5));
    ASSERT_EQ(exact.size(), 12u);
    for (const auto& s : exact)
        EXPECT_EQ(s.sourceRange.duration, MediaTime::seconds(0.125));

    const auto longer = slowMo.sections(range(0, 1.6));
    ASSERT_EQ(longer.size(), 13u);
    EXPECT_EQ(longer[6], (RetimeSection{range(0.75, 0.85), DurationScale(1, 3)}));

    const auto one = RetimeProfile::smoothRamp(DurationScale(1, 3), MediaTime::seconds(0.75), MediaTime::seconds(1.5), 0, 120);
    EXPECT_EQ(one.sections(range(0, 5)), (std::vector<RetimeSection>{{range(0, 0.75), DurationScale(120, 180)},
                                                                      {range(0.75, 4.25), DurationScale(1, 3)},
                                                                      {range(4.25, 5), DurationScale(120, 180)}}));

    const auto coarse = RetimeProfile::smoothRamp(DurationScale(1, 3), MediaTime::seconds(0.75), MediaTime::seconds(1.5), 6, 0);
    for (const auto& s : coarse.sections(range(0, 5))) {
        EXPECT_EQ(s.scale.sourceUnits, 1);
        EXPECT_GE(s.scale.destinationUnits, 1);
        EXPECT_LE(s.scale.destinationUnits, 3);
    }
}

TEST(RetimeProfile, Equality) {
    const auto a = RetimeProfile::smoothRamp(DurationScale(1, 3), MediaTime::make(90, 120), MediaTime::seconds(1.5), 6, 120);
    const auto b = RetimeProfile::smoothRamp(DurationScale(1, 3), MediaTime::make(3, 4), MediaTime::seconds(1.5), 6, 120);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, RenderConstants::slowMoRetimeProfile());
    EXPECT_FALSE(a == RetimeProfile::constant(DurationScale(1, 3)));
    EXPECT_TRUE(a.isRamped());
    EXPECT_EQ(a.targetScale(), DurationScale(1, 3));
}

TEST(RenderConstants, TimesAtTimescale120) {
    struct Case { const char* name; const MediaTime& t; int64_t value; };
    const Case cases[] = {
        {"endTitleDuration", RenderConstants::endTitleDuration(), 1200},
        {"slowMoSourceLength", RenderConstants::slowMoSourceLength(), 600},
        {"shortSlowMoSourceLength", RenderConstants::shortSlowMoSourceLength(), 360},
        {"wowSlowMoSourceLength", RenderConstants::wowSlowMoSourceLength(), 240},
        {"videographerOpeningCrossFade", RenderConstants::videographerOpeningCrossFade(), 240},
        {"handcamOpeningCrossFade", RenderConstants::handcamOpeningCrossFade(), 120},
        {"defaultCrossFade", RenderConstants::defaultCrossFade(), 60},
        {"shortCrossFade", RenderConstants::shortCrossFade(), 36},
        {"freefallVideoFadeOut", RenderConstants::freefallVideoFadeOut(), 240},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.t.identical(MediaTime::make(c.value, 120)));
    }
    EXPECT_EQ(RenderConstants::exportQuality, "AVAssetExportPreset1280x720");
    EXPECT_EQ(&RenderConstants::endTitleDuration(), &RenderConstants::endTitleDuration());
}

} // namespace
} // namespace vlm
