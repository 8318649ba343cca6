/*
 * Checks when a camera's picture width and frame rate fall below the recommended minimum, and the
 * texts shown for it. The first two tests feed hand-made camera values straight to the functions.
 * The last one writes small real movies and reads the rows through a project editor, which fills
 * them in after a clip is displayed.
 */
#include "Velmora/Features/Editor/CameraRecommendation.h"
#include "Velmora/Features/Editor/tests/EditorFixtures.h"

#include "tests/support/MediaFixtures/MediaFixtureWriter.h"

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
    // The limits are a width of 1920 and a rate of 50, both inclusive, and missing either one is
    // enough: 1920 wide at 30 fps is below for its rate alone, 1919 wide at 60 fps for its width
    // alone. The shown rate is cut, not rounded, so 49.9 reads 49fps, and a NaN rate is treated
    // like a missing one.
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

// The line's tooltip and the alert behind it give the same advice.
TEST(CameraRecommendation, TheTooltipAndTheAlertGiveOneRecommendation) {
    const auto rows = cameraRecommendation::rows(CameraInfo{std::nullopt, std::nullopt, CameraInfo::Size{1280, 720}, 25.0f});
    const QString advice = rows["advice"].toString();
    EXPECT_EQ(advice, "We recommend filming in 2.7k at 60fps");
    EXPECT_TRUE(rows["alertMessage"].toString().startsWith(advice + "\n(or higher)\n\n"))
        << rows["alertMessage"].toString().toStdString();
}

class CameraInfoRowsTest : public EditorEnv, public ::testing::Test {};

// One source whose first clip is the QR card (filmed at 1920x1080, 30 fps) and whose later clips come from
// other cameras: each displayed clip shows its own file's size and rate, never the source's first clip's.
TEST_F(CameraInfoRowsTest, TheSidebarShowsTheCameraOfTheDisplayedClipsOwnFile) {
    // Rates are given as fractions: 60000/1001 is about 59.94 and has to show as 59fps, 30000/1001
    // is about 29.97 and has to show as 29fps.
    const auto movie = [&](const std::string& name, int width, int height, int rateNum, int rateDen,
                           ClipType type) {
        auto c = clip(name, 0.2, type);
        MediaFixtureSpec spec;
        spec.width = width;
        spec.height = height;
        spec.frameRateNum = rateNum;
        spec.frameRateDen = rateDen;
        spec.durationSeconds = 0.1;
        spec.preset = "ultrafast";
        // Puts a real movie at the clip's path; size and rate are read from it, so this comes
        // before the editor displays the clip.
        writeMediaFixture(c->path(), spec);
        return c;
    };
    auto card = movie("GX010001.MP4", 1920, 1080, 30, 1, ClipType::qrCode);
    auto fast = movie("GX010002.MP4", 2704, 1520, 60000, 1001, ClipType::freefall);
    auto karma = movie("karma.mp4", 854, 480, 30000, 1001, ClipType::landing);
    auto p = project({{CameraType::handcam, {card, fast, karma}}});
    // What the source read from its first clip at import.
    p->videoSources()->sources()[0]->setCameraInfo(CameraInfo{"GoPro", "HERO7 Black", CameraInfo::Size{1920, 1080}, 30.0f});
    ProjectEditorVM editor(p);
    EXPECT_TRUE(editor.cameraInfoRows().isEmpty()) << "no clip displayed";

    struct Row {
        ClipRef clip;
        const char* display;
        bool below;
    };
    // The card's values equal those set on the source, so a fallback to the source would pass
    // unnoticed for it; the other two clips expose one.
    for (const auto& row : {Row{fast, "2704x1520, 59fps", false}, Row{karma, "854x480, 29fps", true},
                            Row{card, "1920x1080, 30fps", true}}) {
        SCOPED_TRACE(row.display);
        editor.setDisplayedClip(row.clip);
        // The rows may fill in some time after the clip is displayed, so they are polled; below is
        // checked once the text has arrived.
        EXPECT_TRUE(test::spinUntil([&] { return editor.cameraInfoRows()["display"].toString() == row.display; }))
            << editor.cameraInfoRows()["display"].toString().toStdString();
        EXPECT_EQ(editor.cameraInfoRows()["below"].toBool(), row.below);
    }
}

} // namespace
} // namespace vlm::test
