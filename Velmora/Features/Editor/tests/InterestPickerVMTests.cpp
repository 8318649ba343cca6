/*
 * Checks the picker that shows a frame for one interest point and lets the user drag that point
 * along its clip. The fixture stands in for the video decoder: its frame source notes each time it
 * is asked for and returns either a small image or nothing. Tests start thumbnail work, step the
 * test clock, then wait for a signal or log line before they read the noted times. The last two
 * tests turn to geometry, where a point's time and its horizontal position are converted through
 * the clip's duration and the picker's width.
 */
#include "Velmora/Features/Editor/tests/EditorFixtures.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <mutex>

namespace vlm::test {
namespace {

class InterestPickerTest : public EditorEnv, public ::testing::Test {
protected:
    std::mutex mutex;
    std::vector<double> asked;
    // Makes every later request come back without an image, though its time is still recorded; set
    // it before thumbnail work starts.
    bool fail = false;

    InterestPickerVM::FrameSource frames() {
        return [this](double seconds) -> std::optional<VideoImage> {
            std::lock_guard lock(mutex);
            asked.push_back(seconds);
            if (fail)
                return std::nullopt;
            VideoImage image;
            image.width = 2;
            image.height = 2;
            // 2 x 2 pixels of 4 bytes each make the 16 bytes.
            image.pixels.assign(16, 200);
            return image;
        };
    }
    // Returns a copy made under the lock, so a comparison never reads the list while the frame
    // source appends to it.
    std::vector<double> askedSoFar() {
        std::lock_guard lock(mutex);
        return asked;
    }
    // Null when the clip has no point of that type, so callers assert on the result before using
    // it.
    std::shared_ptr<InterestPoint> point(const ClipRef& c, InterestType type) {
        for (const auto& p : c->interestPoints())
            if (p->interestType() == type)
                return p;
        return nullptr;
    }
};

TEST_F(InterestPickerTest, LaterFramesComeTwoSecondsAfterExitAndTwoAndAHalfAfterOpening) {
    struct Case {
        InterestType type;
        double at;
        std::vector<double> expected;
    };
    const Case cases[] = {{InterestType::exit, 12.5, {12.5, 14.5}},
                          {InterestType::opening, 30, {30, 32.5}},
                          {InterestType::landing, 8, {8}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.type));
        // The cases share one fixture; without this the opening case would also see the 12.5 and
        // 14.5 left by the exit case.
        asked.clear();
        auto p = std::make_shared<InterestPoint>(c.type);
        p->setLocationSeconds(c.at);
        auto cl = clip("GX010001.MP4", 60);
        InterestPickerVM picker(p, cl, {}, {}, 600.0, frames());
        QSignalSpy shown(&picker, &InterestPickerVM::framesChanged);
        picker.generateThumbnail();
        clock->advance(std::chrono::milliseconds(50));
        // Waits for the first change signal, by which time both the point's own frame and its
        // later one must have been asked for.
        ASSERT_TRUE(spinUntil([&] { return shown.count() == 1; }));
        EXPECT_EQ(askedSoFar(), c.expected);
        EXPECT_EQ(picker.hasLaterFrame(), c.expected.size() == 2);
        EXPECT_EQ(picker.thumb().size(), QSize(2, 2));
    }
}

TEST_F(InterestPickerTest, AMissingFrameIsAskedForTwiceThenLogged) {
    fail = true;
    auto p = std::make_shared<InterestPoint>(InterestType::exit);
    p->setLocationSeconds(12.5);
    InterestPickerVM picker(p, clip("GX010001.MP4", 60), {}, {}, 600.0, frames());
    picker.generateThumbnail();
    clock->advance(std::chrono::milliseconds(50));
    // contains() takes the lines it reads: remember the sighting, since the wait asks once more at its end.
    bool logged = false;
    ASSERT_TRUE(spinUntil([&] {
        logged = logged || logger->contains("no image in InterestPicker thumbnailer. 12.500000");
        return logged;
    }));
    // The same time twice means one retry. The exit's later frame at 14.5 has not been asked for
    // when the failure is logged.
    EXPECT_EQ(askedSoFar(), (std::vector<double>{12.5, 12.5}));
    EXPECT_TRUE(picker.thumb().isNull());
}

TEST_F(InterestPickerTest, ADragMovesThePointAndClearsTheFailedPositioning) {
    auto freefall = clip("GX010001.MP4", 50, ClipType::freefall);
    auto p = project({{CameraType::handcam, {freefall}}});
    auto exit = point(freefall, InterestType::exit);
    ASSERT_TRUE(exit);
    exit->setLocationSeconds(10);
    exit->setUnableToPosition(true);
    auto player = std::make_shared<RecordingPlayer>();
    InterestPickerVM picker(exit, freefall, player, p, 500.0, frames());
    EXPECT_TRUE(picker.automatic());
    // 500 wide over 50 s gives 10 units per second, so 10 s sits at 100.
    EXPECT_DOUBLE_EQ(picker.position(), 100);
    const int before = services->problemRuns;
    // The argument is an offset from the current position, not a target: 100 + 20 = 120, which is
    // 12 s.
    picker.move(20);
    EXPECT_EQ(exit->manualLocationSeconds(), 12.0);
    EXPECT_DOUBLE_EQ(exit->locationSeconds(), 12);
    EXPECT_FALSE(exit->unableToPosition());
    EXPECT_EQ(services->problemRuns, before + 1) << "re-validated once the point could be placed";
    EXPECT_FALSE(picker.automatic());
    EXPECT_EQ(player->seeks.back(), 12);
    EXPECT_EQ(InterestPickerVM::labelText(InterestType::opening, CameraType::handcam), "Opening: 'Deploy'");
    EXPECT_EQ(InterestPickerVM::labelText(InterestType::opening, CameraType::videographer), "Opening: 'Linestretch'");
    EXPECT_EQ(picker.label(), "Exit: 'GO'");

    // Without a width there is no scale to turn an offset into seconds, so the move leaves the
    // point at 12 s and the position reads 0.
    InterestPickerVM noWidth(exit, freefall, player, p, std::nullopt, frames());
    noWidth.move(100);
    EXPECT_DOUBLE_EQ(exit->locationSeconds(), 12);
    EXPECT_EQ(noWidth.position(), 0);
}

TEST_F(InterestPickerTest, TheTrimmerMakesOnePickerPerPointAndPassesItsWidth) {
    auto freefall = clip("GX010001.MP4", 50, ClipType::freefall);
    auto p = project({{CameraType::handcam, {freefall}}});
    TrimmerVM trimmer(p, freefall, nullptr, nullptr, [this](const ClipRef&) { return frames(); });
    trimmer.setupInterestPickers();
    ASSERT_EQ(trimmer.pickers().size(), freefall->interestPoints().size());
    ASSERT_EQ(trimmer.pickers().size(), 2u);
    // Set after the pickers exist, so the width has to reach pickers already made; 400 over 50 s
    // is 8 units per second.
    trimmer.setWidth(400);
    EXPECT_DOUBLE_EQ(trimmer.pickers()[0]->position(), 400 * freefall->interestPoints()[0]->locationSeconds() / 50);
}

} // namespace
} // namespace vlm::test
