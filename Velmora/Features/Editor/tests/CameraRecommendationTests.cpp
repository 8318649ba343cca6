#include "Velmora/Features/Editor/CameraRecommendation.h"
#include "Velmora/Features/Editor/tests/EditorFixtures.h"

#include <gtest/gtest.h>

#include <limits>

namespace vlm::test {
namespace {

TEST(CameraRecommendation, WidthAndRateAgainstTheRecommendationUnknownsNeverCount) {
    using Size = CameraInfo::Size;
    struct Row {
        const char* name;
        std::optional<Size> resolution;
        std::optional<float> fps;
        const char* display;
        bool below;
    };
    const Row rows[] = {
        {"4K at 50", Size{3840, 2160}, 50.0f, "3840x2160, 50fps", false},
        {"2.7K at 60", Size{2704, 1520}, 60.0f, "2704x1520, 60fps", false},
        {"1080p at 30", Size{1920, 1080}, 30.0f, "1920x1080, 30fps", true},
        {"720p, rate unknown", Size{1280, 720}, std::nullopt, "1280x720", true},
        {"width 1919", Size{1919, 1080}, 60.0f, "1919x1080, 60fps", true},
        {"width 1920", Size{1920, 1080}, 60.0f, "1920x1080, 60fps", false},
        {"49.9 fps", std::nullopt, 49.9f, "49fps", true},
        {"50 fps", std::nullopt, 50.0f, "50fps", false},
        {"rate not a number", Size{3840, 2160}, std::numeric_limits<float>::quiet_NaN(), "3840x2160", false},
        {"nothing known", std::nullopt, std::nullopt, "", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const CameraInfo info{std::nullopt, std::nullopt, row.resolution, row.fps};
        EXPECT_EQ(cameraRecommendation::isBelow(info), row.below);
        const auto shown = cameraRecommendation::rows(info);
        EXPECT_EQ(shown["below"].toBool(), row.below);
        EXPECT_EQ(shown["model"].toString(), "");
        EXPECT_EQ(shown["display"].toString().toStdString(), row.display);
    }
}

class CameraInfoRowsTest : public EditorEnv, public ::testing::Test {};

TEST_F(CameraInfoRowsTest, TheSidebarShowsTheCameraOfTheDisplayedClipsSource) {
    auto selfie = clip("GX010001.MP4", 20, ClipType::freefall);
    auto filmed = clip("GX020001.MP4", 20, ClipType::landing);
    auto p = project({{CameraType::handcam, {selfie}}, {CameraType::videographer, {filmed}}});
    p->videoSources()->sources()[0]->setCameraInfo(CameraInfo{"GoPro", "HERO11 Black", CameraInfo::Size{1920, 1080}, 30.0f});
    ProjectEditorVM editor(p);
    EXPECT_TRUE(editor.cameraInfoRows().isEmpty()) << "no clip displayed";

    editor.setDisplayedClip(selfie);
    const auto shown = editor.cameraInfoRows();
    EXPECT_EQ(shown["model"].toString(), "HERO11 Black");
    EXPECT_EQ(shown["display"].toString(), "1920x1080, 30fps");
    EXPECT_TRUE(shown["below"].toBool());

    editor.setDisplayedClip(filmed);
    EXPECT_TRUE(editor.cameraInfoRows().isEmpty()) << "the videographer's source has no camera information";
}

} // namespace
} // namespace vlm::test
