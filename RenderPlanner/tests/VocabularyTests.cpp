/*
 * Pins down the JSON form and the volumes of the sound vocabulary, and the edge cases of the time
 * range helpers. Strategies and hints are written as an object whose single key is the case name,
 * and decoding wants exactly one known key. Each test builds its own values, so none depends on
 * another.
 */
#include "RenderPlanner/SoundVocabulary.h"
#include "RenderPlanner/TimeRanges.h"
#include "RenderTypes/ModelJSON.h"
#include "tests/support/LogCapture.h"

#include "PlannerFakes.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vlm {
namespace {

using test::range;

TEST(SoundVocabulary, StrategiesAndHintsCodeAsSingleKeyObjects) {
    // Relies on consecutive values starting at 0; a strategy added after
    // videographerFreefallPlusAmbient needs a new upper bound here.
    for (int i = 0; i <= int(SoundStrategy::videographerFreefallPlusAmbient); ++i) {
        const auto s = SoundStrategy(i);
        const nlohmann::json j = s;
        ASSERT_EQ(j.size(), 1u);
        EXPECT_EQ(j.begin().key(), soundStrategy::name(s));
        EXPECT_EQ(j.begin().value(), nlohmann::json::object());
        EXPECT_EQ(j.get<SoundStrategy>(), s);
    }
    EXPECT_EQ(nlohmann::json(SoundHint::postSlowmo).dump(), R"({"postSlowmo":{}})");
    EXPECT_EQ(nlohmann::json::parse(R"({"justMusic": {"ignored": 1}})").get<SoundStrategy>(), SoundStrategy::justMusic);
    // Keys that name no case are not counted.
    EXPECT_EQ(nlohmann::json::parse(R"({"slowmo": {}, "other": {}})").get<SoundHint>(), SoundHint::slowmo);
}

TEST(SoundVocabulary, AnyOtherNumberOfKnownKeysFailsToDecode) {
    // Two known keys, no key, and one unknown key, which counts as none.
    for (const char* text : {R"({"justMusic": {}, "justSource": {}})", "{}", R"({"nope": {}})"}) {
        SCOPED_TRACE(text);
        try {
            nlohmann::json::parse(text).get<SoundStrategy>();
            FAIL() << "decoded";
        } catch (const DecodeError& e) {
            EXPECT_EQ(e.reason(), "Invalid number of keys found, expected one.");
        }
    }
    // The value under the key must be an object even though its content is ignored.
    EXPECT_THROW(nlohmann::json::parse(R"({"slowmo": 3})").get<SoundHint>(), DecodeError);
    EXPECT_THROW(nlohmann::json::parse(R"(["slowmo"])").get<SoundHint>(), DecodeError);
}

TEST(SoundVocabulary, VolumeOfEachLevel) {
    const std::pair<SoundLevel, float> table[] = {
        {SoundLevel::none, 0.0f},         {SoundLevel::musicVeryLow, 0.04f}, {SoundLevel::musicLow, 0.09f},
        {SoundLevel::musicMedium, 0.2f},  {SoundLevel::musicFull, 0.3f},     {SoundLevel::musicHigh, 0.5f},
        {SoundLevel::customerFull, 1.0f}, {SoundLevel::customerHigh, 1.2f},
    };
    // Compared exactly, without tolerance, so a changed volume must be changed in the table too.
    for (const auto& [level, volume] : table)
        EXPECT_EQ(soundLevel::volume(level), volume) << soundLevel::name(level);
}

TEST(TimeRanges, ClippedSlidesIntoTheAllowedRange) {
    // The length is kept while it fits: 5 to 9 moves to 10 to 14, and 18 to 22 moves back to 16 to
    // 20. The 30 s range cannot fit and becomes the whole allowed range.
    const auto allowed = range(10, 20);
    const std::pair<MediaTimeRange, MediaTimeRange> table[] = {
        {range(12, 17), range(12, 17)}, {range(5, 9), range(10, 14)},   {range(18, 22), range(16, 20)},
        {range(5, 35), range(10, 20)},  {range(10, 20), range(10, 20)},
    };
    for (const auto& [in, out] : table)
        EXPECT_EQ(timeRanges::clipped(in, allowed), out) << in;
}

TEST(TimeRanges, InvalidAllowedRangeIsLoggedAndLeavesTheRange) {
    test::LogCapture log;
    EXPECT_EQ(timeRanges::clipped(range(1, 2), MediaTimeRange::invalid()), range(1, 2));
    EXPECT_EQ(log.count("AllowedRange is invalid"), 1u);
}

TEST(TimeRanges, InsetTextAndEnds) {
    // Taking 5 s off both ends of a 6 s range would cross them over, so it collapses to its
    // midpoint.
    EXPECT_EQ(timeRanges::inset(range(10, 16), 5), range(13, 13));
    EXPECT_EQ(timeRanges::inset(range(10, 16), 1), range(11, 15));
    EXPECT_EQ(timeRanges::secondsText(range(1.5, 3.125)), "1.5...3.13");
    const std::vector<int> ten{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // An odd count favours the front: 3 keeps two from the start and one from the end.
    EXPECT_EQ(timeRanges::keepingEnds(std::vector<int>{1, 2, 3, 4, 5}, 3), (std::vector<int>{1, 2, 5}));
    EXPECT_EQ(timeRanges::keepingEnds(ten, 3), (std::vector<int>{1, 2, 10}));
    EXPECT_EQ(timeRanges::keepingEnds(ten, 8), (std::vector<int>{1, 2, 3, 4, 7, 8, 9, 10}));
    EXPECT_TRUE(timeRanges::keepingEnds(ten, 0).empty());
    EXPECT_EQ(timeRanges::keepingEnds(ten, 12), ten);
}

} // namespace
} // namespace vlm
