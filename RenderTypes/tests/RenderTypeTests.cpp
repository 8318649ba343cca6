#include "RenderTypes/CameraType.h"
#include "RenderTypes/ClipType.h"
#include "RenderTypes/ImageRenderConfig.h"
#include "RenderTypes/Orientation.h"
#include "RenderTypes/RenderType.h"
#include "RenderTypes/Resolution.h"

#include <gtest/gtest.h>

#include <cmath>
#include <unordered_set>

namespace vlm {
namespace {

using nlohmann::json;

TEST(RenderType, IdsHashesAndTwelveTypes) {
    EXPECT_EQ((RenderType{RenderKind::insta, RenderSource::both}).id(), "insta_both");
    EXPECT_EQ((RenderType{RenderKind::main, RenderSource::videographer}).id(), "main_videographer");
    const auto all = RenderType::allTypes();
    ASSERT_EQ(all.size(), 12u);
    std::unordered_set<std::string> ids;
    for (const auto& t : all)
        ids.insert(t.id());
    EXPECT_EQ(ids.size(), 12u);
    const RenderType a{RenderKind::highlights, RenderSource::both}, b{RenderKind::highlights, RenderSource::both};
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<RenderType>()(a), std::hash<RenderType>()(b));
    EXPECT_TRUE(a.isVip());
    EXPECT_FALSE((RenderType{RenderKind::main, RenderSource::selfie}).isVip());
}

TEST(RenderType, KindOrders) {
    EXPECT_EQ(renderKind::allCases(),
              (std::vector{RenderKind::main, RenderKind::freefall, RenderKind::highlights, RenderKind::insta}));
    EXPECT_EQ(renderKind::allCasesInOrder(),
              (std::vector{RenderKind::main, RenderKind::insta, RenderKind::highlights, RenderKind::freefall}));
    EXPECT_TRUE(renderKind::portrait(RenderKind::insta));
    EXPECT_FALSE(renderKind::portrait(RenderKind::main));
    EXPECT_TRUE(renderKind::honoursListenToCustomer(RenderKind::main));
    EXPECT_FALSE(renderKind::honoursListenToCustomer(RenderKind::highlights));
}

TEST(RenderType, HeadlinesExplanationsAndUploadOrder) {
    struct Case { RenderKind kind; RenderSource source; const char* headline; int unpaid; int paid; };
    const Case cases[] = {
        {RenderKind::main, RenderSource::videographer, "Full Adventure", 2, 1},
        {RenderKind::main, RenderSource::both, "Full Adventure - Combo X", 2, 12},
        {RenderKind::freefall, RenderSource::videographer, "Freefall Videographer", 3, 2},
        {RenderKind::freefall, RenderSource::selfie, "Freefall Selfie", 3, 2},
        {RenderKind::freefall, RenderSource::both, "Freefall - Combo X", 3, 11},
        {RenderKind::highlights, RenderSource::selfie, "WOW - Highlights", 4, 3},
        {RenderKind::highlights, RenderSource::both, "WOW - Highlights - Combo X", 4, 13},
        {RenderKind::insta, RenderSource::videographer, "Insta", 1, 4},
        {RenderKind::insta, RenderSource::both, "Insta - Combo X", 1, 14},
    };
    for (const auto& c : cases) {
        const RenderType t{c.kind, c.source};
        SCOPED_TRACE(t.id());
        EXPECT_EQ(t.headline("Combo X"), c.headline);
        EXPECT_EQ(t.uploadOrder(false), c.unpaid);
        EXPECT_EQ(t.uploadOrder(true), c.paid);
    }
    EXPECT_EQ((RenderType{RenderKind::insta, RenderSource::selfie}).explanation(),
              "Portrait Mode for Insta, TikTok, Reels...");
    EXPECT_EQ((RenderType{RenderKind::freefall, RenderSource::both}).explanation(), "Pure, Perfect, Freefall :)");
}

TEST(RenderType, JsonForms) {
    const RenderType t{RenderKind::highlights, RenderSource::both};
    EXPECT_EQ(json(t), json::parse(R"({"kind":"highlights","source":"both"})"));
    EXPECT_EQ(json::parse(R"({"kind":"highlights","source":"both","extra":1})").get<RenderType>(), t);
    EXPECT_THROW(json::parse(R"({"kind":"highlights"})").get<RenderType>(), DecodeError);
    EXPECT_THROW(json::parse(R"({"kind":"Highlights","source":"both"})").get<RenderType>(), DecodeError);
}

TEST(Resolution, SizesAndFormats) {
    EXPECT_EQ((RenderFormat{Resolution::_2_7k, true}).dimensions(), (CGSize{1520, 2702}));
    EXPECT_EQ((RenderFormat{Resolution::_1080p, false}).dimensions(), (CGSize{1920, 1080}));
    EXPECT_EQ(resolution::boundingSize(Resolution::vga), (CGSize{640, 640}));
    EXPECT_EQ(resolution::description(Resolution::_2_7k), "2.7K");
    EXPECT_EQ(resolution::fromRawValue("_720p"), Resolution::_720p);
    EXPECT_EQ(resolution::fromRawValue("720p"), std::nullopt);

    try {
        json::parse(R"({"resolution":"4k","portrait":false})").get<RenderFormat>();
        FAIL() << "decoded an unknown resolution";
    } catch (const DecodeError& e) {
        EXPECT_EQ(e.path(), "resolution");
    }
    const auto f = json::parse(R"({"resolution":"_4k","portrait":false})").get<RenderFormat>();
    EXPECT_EQ(f.dimensions(), (CGSize{3840, 2160}));
    EXPECT_EQ(json(RenderFormat{Resolution::small, true}), json::parse(R"({"resolution":"small","portrait":true})"));
    EXPECT_THROW(json::parse(R"({"resolution":"_4k"})").get<RenderFormat>(), DecodeError);
}

TEST(Orientation, Properties) {
    EXPECT_EQ(orientation::adjustedSizeFor(Orientation::left, {1920, 1080}), (CGSize{1080, 1920}));
    EXPECT_EQ(orientation::adjustedSizeFor(Orientation::down, {1920, 1080}), (CGSize{1920, 1080}));
    EXPECT_DOUBLE_EQ(orientation::angleRadians(Orientation::right), -M_PI / 2);
    EXPECT_DOUBLE_EQ(orientation::aspectRatio(Orientation::up), 16.0 / 9.0);
    EXPECT_DOUBLE_EQ(orientation::aspectRatio(Orientation::left), 0.5625);
    EXPECT_EQ(orientation::symbol(Orientation::down), "arrow.down.square");
    EXPECT_EQ(json::parse(R"("left")").get<Orientation>(), Orientation::left);
    EXPECT_THROW(json::parse(R"("Left")").get<Orientation>(), DecodeError);
}

TEST(ClipType, TextsAndRelations) {
    EXPECT_EQ(clipType::fromRawValue("landing_and_interview"), ClipType::landingAndInterview);
    EXPECT_EQ(clipType::shortName(ClipType::landingAndInterview), "LandingInterview");
    EXPECT_EQ(clipType::fromShortName("Footage"), ClipType::regular);
    EXPECT_EQ(clipType::fromShortName("footage"), std::nullopt);
    EXPECT_EQ(clipType::fromShortName("You should never see this!"), ClipType::introClip);
    EXPECT_TRUE(clipType::isFunctionalFor(ClipType::landingAndInterview, ClipType::landing));
    EXPECT_FALSE(clipType::isFunctionalFor(ClipType::landing, ClipType::landingAndInterview));
    EXPECT_TRUE(clipType::isFunctionalFor(ClipType::exitInterview, ClipType::exitInterview));
    EXPECT_EQ(clipType::audioControl(ClipType::freefall), AudioControlMode::autoDisableOnly);
    EXPECT_EQ(clipType::audioControl(ClipType::qrCode), std::nullopt);
    EXPECT_EQ(clipType::audioControl(ClipType::skip), std::nullopt);
    EXPECT_FALSE(clipType::renderable(ClipType::undetermined));
    EXPECT_TRUE(clipType::isPrerendered(ClipType::outroClip));
    EXPECT_TRUE(clipType::isSkydiving(ClipType::canopy));
    EXPECT_EQ(clipType::allCases().size(), 13u);
    EXPECT_EQ(json(ClipType::exitInterview), json("exit_interview"));
    EXPECT_THROW(json("exitInterview").get<ClipType>(), DecodeError);
}

TEST(CameraType, CamerasAndStills) {
    EXPECT_EQ(cameraType::qrId(CameraType::handcam), "h");
    EXPECT_EQ(cameraType::shortName(CameraType::handcam), "Selfie");
    EXPECT_EQ(cameraType::other(CameraType::handcam), CameraType::videographer);
    EXPECT_EQ(cameraType::order(CameraType::videographer), 1);
    EXPECT_EQ(stillsCameraType::fromLetter("S"), StillsCameraType::handcam);
    EXPECT_EQ(stillsCameraType::fromLetter("h"), std::nullopt);
    EXPECT_EQ(stillsCameraType::fromLetter(""), std::nullopt);
    EXPECT_EQ(stillsCameraType::saveLetter(StillsCameraType::handcam), "s");
    EXPECT_TRUE(stillsCameraType::canBeUsedFor(StillsCameraType::manual, CameraType::videographer));
    EXPECT_FALSE(stillsCameraType::canBeUsedFor(StillsCameraType::manual, CameraType::handcam));
    EXPECT_EQ(json("preferSmall").get<LogoSize>(), LogoSize::preferSmall);
}

TEST(ImageRenderConfig, ValuesEqualityAndJson) {
    const json d = ImageRenderConfig::defaults();
    EXPECT_EQ(d["vidVibrance"], 0.8);
    EXPECT_EQ(d["picBrightness"], 0.06);
    EXPECT_EQ(d["picContrast"], 1.13);
    EXPECT_EQ(d["picSaturation"], 1.45);
    EXPECT_EQ(d["showLogoWatermarkOnEdit"], true);
    EXPECT_EQ(d.size(), 10u);
    EXPECT_NE(ImageRenderConfig::defaults(), ImageRenderConfig::neutral());
    auto c = ImageRenderConfig::defaults();
    c.picVibrance = 0;
    EXPECT_NE(c, ImageRenderConfig::neutral());
    auto w = ImageRenderConfig::neutral();
    w.showLogoWatermarkOnPhotos = false;
    EXPECT_NE(w, ImageRenderConfig::neutral());
    EXPECT_EQ(d.get<ImageRenderConfig>(), ImageRenderConfig::defaults());
    json nine = d;
    nine.erase("picContrast");
    EXPECT_THROW(nine.get<ImageRenderConfig>(), DecodeError);
    auto bad = ImageRenderConfig::neutral();
    bad.vidContrast = std::nan("");
    EXPECT_NE(bad, bad);
    EXPECT_THROW(static_cast<void>(json(bad)), EncodeError);
}

} // namespace
} // namespace vlm
