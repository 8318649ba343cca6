/*
 * Drives a TrimmerVM with a clip, a player that records its calls and a source of frames, then
 * checks what reaches each of them. Handle and playhead drags arrive in points and become seconds
 * through the row width and the clip duration, while offsets run the other way, from seconds to
 * points. Both directions therefore need setWidth and a usable duration first. The thumbnail strip
 * is made asynchronously once the width has been still for a while, so those tests advance the
 * test clock and then spin until the result shows.
 */
#include "Velmora/Features/Editor/tests/EditorFixtures.h"

#include "tests/support/MediaFixtures/MediaFixtureWriter.h"

#include <QSignalSpy>

#include <algorithm>

#include <gtest/gtest.h>

namespace vlm::test {
namespace {

// GoogleTest builds a new fixture object for each TEST_F, so state held in EditorEnv starts afresh
// and does not leak from one test to the next. The table-driven tests share one fixture across
// their rows and so make a new clip and player inside the loop.
class TrimmerTest : public EditorEnv, public ::testing::Test {};

enum class Handle { left, right };

// Durations, trims and the seek are in seconds; width and dx are in points, with positive dx to
// the right for both handles. A trim is the length cut from its own end, so right = 10 on a 50 s
// clip ends the kept range at 40 s.
struct TrimCase {
    const char* name;
    double duration, width, left, right;
    Handle handle;
    double dx;
    double expectedLeft, expectedRight;
    double expectedSeek;
};

// A clip outside a source keeps the trims the handles write (a source's own trim rules come after).
TEST_F(TrimmerTest, DragStepsBecomeTrimsWithinTheClip) {
    // In the 500-point rows one point is 50 / 500 = 0.1 s. Left 4 moved by 400 points gives 4 + 40
    // = 44, which leaves room for a right trim of only 6, so the 10 is cut down. The right handle
    // subtracts: 1 - (-2.5) = 3.5, and the player shows 50 - 3.5 = 46.5. The dragged handle wins
    // and the opposite trim gives way.
    const TrimCase cases[] = {
        {"10 points on a 500-point row of 50 s", 50, 500, 4, 0, Handle::left, 10, 5, 0, 5},
        {"left past the right trim pushes it back", 50, 500, 4, 10, Handle::left, 400, 44, 6, 44},
        {"left stops at the duration", 50, 500, 4, 10, Handle::left, 5000, 50, 0, 50},
        {"left stops at 0", 50, 500, 4, 10, Handle::left, -100, 0, 10, 0},
        {"right to the right stays at 0", 50, 500, 0, 0, Handle::right, 30, 0, 0, 50},
        {"right by more than the clip", 50, 500, 7, 0, Handle::right, -900, 0, 50, 0},
        {"right 25 points left", 50, 500, 0, 1, Handle::right, -25, 0, 3.5, 46.5},
        {"a step of 0 still shows the edge", 20, 400, 2, 3, Handle::left, 0, 2, 3, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto cl = clip("GX010001.MP4", c.duration);
        cl->setLeftTrimSeconds(c.left);
        cl->setRightTrimSeconds(c.right);
        auto player = std::make_shared<RecordingPlayer>();
        TrimmerVM trimmer(nullptr, cl, player, nullptr);
        // Creating the TrimmerVM already pauses and seeks the player, so both records are emptied
        // to leave just what the drag causes.
        player->calls.clear();
        player->seeks.clear();
        trimmer.setWidth(c.width);
        c.handle == Handle::left ? trimmer.adjustLeft(c.dx) : trimmer.adjustRight(c.dx);
        EXPECT_DOUBLE_EQ(cl->leftTrimSeconds(), c.expectedLeft);
        EXPECT_DOUBLE_EQ(cl->rightTrimSeconds(), c.expectedRight);
        // The two trims together must not exceed the clip, or the kept range would have a negative
        // length.
        EXPECT_LE(cl->leftTrimSeconds() + cl->rightTrimSeconds(), c.duration);
        EXPECT_EQ(player->calls, (std::vector<std::string>{"pause", "seek"}));
        ASSERT_EQ(player->seeks.size(), 1u);
        // Seeks land on 1/120 s ticks, so rounding may move one by up to half a tick, 1/240 s.
        EXPECT_NEAR(player->seeks[0], c.expectedSeek, 1.0 / 240);
    }
}

// The playhead: where it stands, and a drag across the row that pauses, follows the pointer and plays again
// only when it played at the start.
TEST_F(TrimmerTest, ThePlayheadStandsAtThePlayersTimeOnTheRow) {
    auto cl = clip("GX010001.MP4", 20);
    auto player = std::make_shared<RecordingPlayer>();
    TrimmerVM trimmer(nullptr, cl, player, nullptr);
    ASSERT_TRUE(trimmer.playerVM());
    player->reportTime(5);
    EXPECT_EQ(trimmer.playheadOffset(), 0) << "no width yet";
    QSignalSpy moved(&trimmer, &TrimmerVM::playheadChanged);
    trimmer.setWidth(800);
    EXPECT_DOUBLE_EQ(trimmer.playheadOffset(), 200);
    // With 20 s on 800 points a second is 40 points wide, so 10 s stands at 400.
    player->reportTime(10);
    EXPECT_DOUBLE_EQ(trimmer.playheadOffset(), 400);
    // One signal comes from the width and one from the second time; the report of 5 s came before
    // the spy was attached.
    EXPECT_EQ(moved.count(), 2);
}

TEST_F(TrimmerTest, ScrubbingPausesSeeksAndResumesOnlyWhatWasPlaying) {
    struct Case {
        const char* name;
        EditPlayer::ItemStatus item;
        double rate;
        bool pauseReported; // the player told of the drag's pause before the drag ended
        bool resumes;
    };
    // The resume depends on the rate when the drag began. In the first row the player already
    // reports rate 0 when the drag ends, so a decision taken from the current rate would leave it
    // paused. In the second row the rate still reads 1, and the drag must end with a single play
    // all the same.
    const Case cases[] = {
        {"playing", EditPlayer::ItemStatus::readyToPlay, 1, true, true},
        {"playing, pause not reported yet", EditPlayer::ItemStatus::readyToPlay, 1, false, true},
        {"paused", EditPlayer::ItemStatus::readyToPlay, 0, true, false},
        {"cannot play", EditPlayer::ItemStatus::failed, 0, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto cl = clip("GX010001.MP4", 20);
        auto player = std::make_shared<RecordingPlayer>();
        TrimmerVM trimmer(nullptr, cl, player, nullptr);
        trimmer.setWidth(800);
        player->reportDuration(20);
        player->reportState(c.item, c.rate);
        player->calls.clear();
        player->seeks.clear();

        trimmer.scrub(200);
        EXPECT_EQ(player->calls, (std::vector<std::string>{"pause", "pause", "seek"})) << "paused at once, then seeks";
        if (c.pauseReported)
            player->reportState(c.item, 0);
        trimmer.scrub(900); // past the row's end: the clip's end
        trimmer.scrub(-40); // before its start: the clip's start
        // The seeks are not cleared after the first step, so its 200 / 800 * 20 = 5 s comes first.
        // The next two pointers, outside the row, are held to 20 s and 0 s.
        EXPECT_EQ(player->seeks, (std::vector<double>{5, 20, 0}));
        player->calls.clear();
        trimmer.endScrub();
        EXPECT_EQ(player->calls, c.resumes ? std::vector<std::string>{"play"} : std::vector<std::string>{});
        EXPECT_FALSE(trimmer.playerVM()->scrubbing());
    }
}

// A pointer position has no time without a width to divide by. The drag must not even begin: a
// pause here, or a play from endScrub, would show up in the calls.
TEST_F(TrimmerTest, WithoutAWidthThePlayheadTakesNoDrag) {
    auto cl = clip("GX010001.MP4", 20);
    auto player = std::make_shared<RecordingPlayer>();
    TrimmerVM trimmer(nullptr, cl, player, nullptr);
    player->reportDuration(20);
    player->reportState(EditPlayer::ItemStatus::readyToPlay, 1);
    player->calls.clear();
    trimmer.scrub(100);
    trimmer.endScrub();
    EXPECT_TRUE(player->calls.empty());
}

TEST_F(TrimmerTest, CreationShowsTheStartOfTheKeptRangeAtTimescale120) {
    auto cl = clip("GX010001.MP4", 50);
    cl->setLeftTrimSeconds(4.123);
    auto player = std::make_shared<RecordingPlayer>();
    TrimmerVM trimmer(nullptr, cl, player, nullptr);
    EXPECT_EQ(player->calls, (std::vector<std::string>{"pause", "seek"}));
    // 4.123 * 120 = 494.76, which rounds to tick 495, or 4.125 s.
    EXPECT_DOUBLE_EQ(player->seeks[0], 495.0 / 120); // 4.123 s rounded to a 1/120 s tick
}

TEST_F(TrimmerTest, NoWidthNoDurationOrNoPlayerChangeNothingTheyCannot) {
    auto cl = clip("GX010001.MP4", 50);
    cl->setLeftTrimSeconds(4);
    TrimmerVM noWidth(nullptr, cl, nullptr, nullptr);
    noWidth.adjustLeft(100);
    EXPECT_EQ(cl->leftTrimSeconds(), 4);
    EXPECT_EQ(noWidth.leftTrimOffset(), 0);
    EXPECT_EQ(noWidth.thumbnailCount(), TrimmerVM::placeholderCount);

    noWidth.setWidth(500); // no player: trims change, nothing to show them in
    noWidth.adjustLeft(10);
    // 4 + 10 * 0.1 = 5, so the 100-point drag refused earlier was dropped, not kept until a width
    // arrived.
    EXPECT_DOUBLE_EQ(cl->leftTrimSeconds(), 5);

    // NaN fails every ordered comparison, so a check written as duration <= 0 would let it
    // through; it needs its own row beside zero and the negative value.
    for (double duration : {0.0, -3.0, std::nan("")}) {
        SCOPED_TRACE(duration);
        auto empty = clip("GX010002.MP4", 1);
        auto broken = Clip::make(empty->file(), MediaTime::seconds(duration), std::nullopt);
        broken->setLeftTrimSeconds(1);
        TrimmerVM trimmer(nullptr, broken, nullptr, nullptr);
        trimmer.setWidth(500);
        trimmer.adjustLeft(10);
        trimmer.adjustRight(10);
        // The trim keeps the 1 s set before the drags: with no usable duration there is no scale,
        // and the stored value is neither clamped nor reset.
        EXPECT_EQ(broken->leftTrimSeconds(), 1);
        EXPECT_EQ(trimmer.leftTrimOffset(), 0);
        EXPECT_EQ(trimmer.rightTrimOffset(), 0);
    }
}

TEST_F(TrimmerTest, OffsetsArePointsOnTheRowAndNeverOverlap) {
    auto cl = clip("GX010001.MP4", 50);
    TrimmerVM trimmer(nullptr, cl, nullptr, nullptr);
    trimmer.setWidth(500);
    // Attached after setWidth, so the count of 2 below is one signal for each trim written on the
    // clip itself, with no call to the trimmer.
    QSignalSpy offsets(&trimmer, &TrimmerVM::offsetsChanged);
    cl->setLeftTrimSeconds(5);
    cl->setRightTrimSeconds(10);
    EXPECT_DOUBLE_EQ(trimmer.leftTrimOffset(), 50);
    EXPECT_DOUBLE_EQ(trimmer.rightTrimOffset(), 100);
    EXPECT_EQ(offsets.count(), 2);
    cl->setRightTrimSeconds(48); // written past the left trim from elsewhere
    // 48 s would be 480 points, but the left trim takes 50 of the 500, so the right offset is held
    // to 450.
    EXPECT_DOUBLE_EQ(trimmer.rightTrimOffset(), 450);
}

TEST_F(TrimmerTest, ApprovedJumpRefusesHandleDrags) {
    auto cl = clip("GX010001.MP4", 50);
    auto p = project({{CameraType::handcam, {cl}}});
    // Read back after the clip joins the project instead of assuming 0, so the comparison holds
    // whatever trim that step leaves.
    const double left = cl->leftTrimSeconds();
    p->setApproved(true);
    TrimmerVM trimmer(p, cl, nullptr, nullptr);
    trimmer.setWidth(500);
    trimmer.adjustLeft(100);
    EXPECT_EQ(cl->leftTrimSeconds(), left);
}

TEST_F(TrimmerTest, ThumbnailCountFollowsTheRowAndTheOrientation) {
    struct Case {
        const char* name;
        double width;
        std::optional<Orientation> orientation;
        std::vector<float> fractions;
    };
    // Each fraction is the middle of its slot, (i + 0.5) / n: four slots give 0.5 / 4 = 0.125
    // first, then steps of 0.25. These values are exact in binary, so plain equality is enough. A
    // row too narrow for one slot, even of width zero, still gets a single thumbnail at the
    // middle.
    const Case cases[] = {
        {"upright 400", 400, Orientation::up, {0.125f, 0.375f, 0.625f, 0.875f}},
        {"none counts as up", 400, std::nullopt, {0.125f, 0.375f, 0.625f, 0.875f}},
        {"narrower than a slot", 30, Orientation::down, {0.5f}},
        {"zero width", 0, Orientation::left, {0.5f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TrimmerVM::thumbnailFractions(c.width, c.orientation), c.fractions);
    }
    // A clip turned sideways has narrower slots of 39 points, and a part slot counts as a whole
    // one: 400 / 39 is about 10.3, giving 11, and 800 / 39 is about 20.5, giving 21.
    const auto left = TrimmerVM::thumbnailFractions(400, Orientation::left);
    ASSERT_EQ(left.size(), 11u);
    for (std::size_t i = 0; i < left.size(); ++i)
        EXPECT_FLOAT_EQ(left[i], float((i + 0.5) / 11));
    EXPECT_EQ(TrimmerVM::thumbnailFractions(800, Orientation::up).size(), 7u);
    EXPECT_EQ(TrimmerVM::thumbnailFractions(800, Orientation::right).size(), 21u);
}

TEST_F(TrimmerTest, ABurstOfWidthsMakesOneStripAfterAPause) {
    FakeFrames frames;
    auto cl = clip("GX010001.MP4", 50);
    cl->setOrientation(Orientation::left);
    TrimmerVM trimmer(nullptr, cl, nullptr, frames.source());
    QSignalSpy published(&trimmer, &TrimmerVM::thumbnailsChanged);
    trimmer.setWidth(300);
    trimmer.setWidth(350);
    trimmer.setWidth(400);
    // Lets queued work run while the test clock stands still, so a strip started without waiting
    // would be caught by the next check.
    processEvents();
    EXPECT_EQ(frames.calls, 0) << "nothing before the width has been still for 0.1 s";
    ASSERT_TRUE(spinUntil([&] { return frames.readied == 1; })) << "the source gets ready during the pause, once";
    clock->advance(std::chrono::milliseconds(100));
    ASSERT_TRUE(spinUntil([&] { return trimmer.thumbnailsComplete(); }));
    EXPECT_GE(published.count(), 1);
    EXPECT_EQ(frames.calls, 1);
    EXPECT_EQ(frames.readied, 1);
    // Eleven slots belong to the last width, 400; widths of 300 and 350 would have asked for 8 and
    // 9.
    EXPECT_EQ(frames.asked[0].size(), 11u);
    EXPECT_EQ(frames.sizes[0].width, 70); // turned clip: the unrotated frame that fills a 39-point slot
    EXPECT_EQ(frames.sizes[0].height, 39);
    ASSERT_EQ(trimmer.thumbnailCount(), 11);
    EXPECT_TRUE(trimmer.thumbnails()[0].isNull()); // a failed frame stays a placeholder
    EXPECT_EQ(trimmer.thumbnails()[1].size(), QSize(4, 2));
}

TEST_F(TrimmerTest, AnOlderStripNeverReplacesANewerOne) {
    FakeFrames frames;
    auto cl = clip("GX010001.MP4", 50);
    TrimmerVM trimmer(nullptr, cl, nullptr, frames.source());
    std::vector<int> shownCalls; // the call whose pictures each publication shows
    QObject::connect(&trimmer, &TrimmerVM::thumbnailsChanged, [&] {
        // Adds one entry for each picture shown, skipping placeholders. The fake paints the number
        // of its call into the red channel, which tells the strips apart.
        for (const auto& image : trimmer.thumbnails())
            if (!image.isNull())
                shownCalls.push_back(image.pixelColor(0, 0).red());
    });
    // Held before the first width is set, so the first strip is sure to be unfinished when the
    // second width arrives.
    frames.hold();
    trimmer.setWidth(400);
    clock->advance(std::chrono::milliseconds(100));
    ASSERT_TRUE(spinUntil([&] { return frames.calls == 1; })); // the first strip is being read
    trimmer.setWidth(800);
    clock->advance(std::chrono::milliseconds(100));
    // Lets the trimmer act on the new width while the first strip is still blocked; releasing
    // earlier could let the old strip finish as the current one.
    processEvents();
    frames.release();
    ASSERT_TRUE(spinUntil([&] { return frames.calls == 2 && trimmer.thumbnailsComplete(); }));
    // Runs anything still queued, so a late publication from the old strip would be recorded
    // before the checks.
    processEvents();
    EXPECT_TRUE(frames.stopped) << "the outdated strip stops at its next frame";
    // The old strip hands over one frame and is told to stop, then the new one hands over all 7
    // for 800 points.
    EXPECT_EQ(frames.handed, 1 + 7);
    ASSERT_FALSE(shownCalls.empty());
    EXPECT_EQ(std::count(shownCalls.begin(), shownCalls.end(), 1), 0) << "only the newer generation publishes";
    EXPECT_EQ(trimmer.thumbnailCount(), 7);
    EXPECT_EQ(trimmer.thumbnails()[1].pixelColor(0, 0).red(), 2);
}

TEST_F(TrimmerTest, ThumbnailsShowAsTheyAreMade) {
    FakeFrames frames;
    auto cl = clip("GX010001.MP4", 50);
    cl->setOrientation(Orientation::right);
    TrimmerVM trimmer(nullptr, cl, nullptr, frames.source());
    frames.holdAfter(2); // the source waits before making its third frame
    trimmer.setWidth(400);
    clock->advance(std::chrono::milliseconds(100));
    // Waits on index 1 because the fake's frame 0 fails and stays null, so the second frame is the
    // first visible sign of progress.
    ASSERT_TRUE(spinUntil([&] { return trimmer.thumbnailCount() == 11 && !trimmer.thumbnails()[1].isNull(); }));
    EXPECT_EQ(frames.handed, 2) << "shown while the rest are still to be made";
    // Placeholder mode ends as soon as a strip is partly shown, while completeness waits for the
    // last frame; the two flags are not opposites.
    EXPECT_FALSE(trimmer.placeholders());
    EXPECT_FALSE(trimmer.thumbnailsComplete());
    for (int i = 2; i < 11; ++i)
        EXPECT_TRUE(trimmer.thumbnails()[std::size_t(i)].isNull()) << i;

    frames.release();
    ASSERT_TRUE(spinUntil([&] { return trimmer.thumbnailsComplete(); }));
    EXPECT_TRUE(trimmer.thumbnails()[0].isNull()); // failed: stays a placeholder
    for (int i = 1; i < 11; ++i)
        EXPECT_EQ(trimmer.thumbnails()[std::size_t(i)].size(), QSize(4, 2)) << i;
}

// The live source on a movie with a key frame every second: each thumbnail is the key frame at or before its time,
// whether the file was opened ahead, a strip was stopped part way, or the file is opened again.
TEST_F(TrimmerTest, ThumbnailerFramesGiveTheKeyFrameBeforeEachTime) {
    MediaFixtureSpec spec;
    spec.width = 256;
    spec.height = 144;
    spec.durationSeconds = 3;
    spec.keyFrameInterval = 30;
    const auto path = dir.path() / "strip.mp4";
    writeMediaFixture(path, spec);
    // One source serves all the calls below, and their order matters: each starts from the file
    // state the one before it left.
    const auto source = TrimmerVM::thumbnailerFrames();
    const std::vector<float> fractions = {0.1f, 0.5f, 0.6f, 0.9f}; // 0.3 s, 1.5 s, 1.8 s, 2.7 s
    // With 30 frames a second, 1.5 s and 1.8 s are frames 45 and 54, and both fall back to the key
    // frame at 30; 2.7 s is frame 81 and falls back to 60.
    const std::vector<int64_t> expected = {0, 30, 30, 60};
    auto strip = [&](std::size_t stopAfter) {
        std::vector<int64_t> stamps;
        // Frames must come in order with none left out, so the index has to match the number
        // already received. A failed frame is recorded as -1, which matches no expected stamp.
        // Returning false stops the strip: with stopAfter 2 the second frame is the last.
        source(path, CGSize{0, 0}, MediaTime::seconds(3), fractions, [&](std::size_t index, std::optional<VideoImage>&& frame) {
            EXPECT_EQ(index, stamps.size());
            stamps.push_back(frame ? readFrameStamp(*frame) : -1);
            return stamps.size() < stopAfter;
        });
        return stamps;
    };
    // With no fractions there is no frame to hand over, so the callback can be empty.
    source(path, CGSize{0, 0}, MediaTime::seconds(3), {}, {}); // ready ahead
    EXPECT_EQ(strip(2), std::vector<int64_t>(expected.begin(), expected.begin() + 2));
    EXPECT_EQ(strip(99), expected); // on the file the stopped strip left open
    EXPECT_EQ(strip(99), expected); // opened again
}

} // namespace
} // namespace vlm::test
