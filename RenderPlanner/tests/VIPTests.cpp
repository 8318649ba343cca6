/*
 * Tests how VIP steps turn positions relative to the exit or the opening into shots cut from two
 * clips of one jump. The clips have their exits at different times, so the offset from the exit is
 * the common clock: 3 s after it is 24 s in one and 19 s in the other. Steps run on a Kitchen, add
 * to its shots and move its last-shown offsets, from which later steps continue, so the order of
 * runs within a test matters. The main freefall step is tested in stages: choosing cut-ins,
 * planning steps, running them.
 */
#include "RenderPlanner/VIPSteps.h"
#include "RenderTypes/RenderConstants.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include "PlannerFakes.h"

#include <gtest/gtest.h>

namespace vlm {
namespace {

using test::range;
using test::secs;
using FP = FreefallPosition;

// Videographer exit at 21 s (analysis 20 s + 1 s), handcam exit at 16 s (15 s + 1 s).
struct Jump {
    std::shared_ptr<test::PlannerClip> videographer = test::clip(ClipType::freefall, 120, "v.mp4");
    std::shared_ptr<test::PlannerClip> handcam = test::clip(ClipType::freefall, 120, "h.mp4");
    // The opening gets no extra second, unlike the exit: fromOpening(3) on the videographer clip
    // is 75 + 3 = 78 s.
    Jump() {
        videographer->point(InterestType::exit, 20).point(InterestType::opening, 75);
        handcam->point(InterestType::exit, 15).point(InterestType::opening, 70);
    }
    // Each call builds a new Kitchen with its own shots and offsets, but the two clips are shared,
    // so a trim or flag set on a clip carries over into kitchens built later. The videographer
    // queue comes first and is read as queues[0].
    Kitchen kitchen() const {
        return Kitchen(Recipe{"VIP", {}}, true, true, false, nullptr,
                       {PerspectiveQueue(CameraType::videographer, true, {{videographer}}),
                        PerspectiveQueue(CameraType::handcam, false, {{handcam}})});
    }
};

// Some positions need context: a duration needs a start, and continuing needs an offset already
// stored for the named camera. Without it the result is empty, not zero.
TEST(FreefallPosition, ResolvesToClipTimes) {
    Jump jump;
    const auto kitchen = jump.kitchen();
    EXPECT_EQ(FP::fromExit(3).time(*jump.videographer, kitchen), secs(24));
    EXPECT_EQ(FP::fromOpening(3).time(*jump.videographer, kitchen), secs(78));
    EXPECT_FALSE(FP::duration(8).time(*jump.videographer, kitchen));
    EXPECT_EQ(FP::duration(8).time(*jump.videographer, kitchen, secs(30)), secs(38));
    EXPECT_EQ(FP::startOfSelection().time(*jump.videographer, kitchen), MediaTime::zero());
    EXPECT_FALSE(FP::continuing(CameraType::handcam).time(*jump.handcam, kitchen));
    auto k = jump.kitchen();
    k.handcamFreefallLastShownOffset = secs(4);
    EXPECT_EQ(FP::continuing(CameraType::handcam).time(*jump.handcam, k), secs(20));
    // The way back from clip time to offset: 75 - 2 = 73 s, less the exit at 21 s, is 52 s.
    EXPECT_EQ(FP::fromOpening(-2).exitOffset(*jump.videographer, k), secs(52));
    // The stored offset comes back unchanged although the handcam set it and the videographer clip
    // is asked, because offsets hold for both clips.
    EXPECT_EQ(FP::continuing(CameraType::handcam).exitOffset(*jump.videographer, k), secs(4));
}

// A duration given as the end counts from the resolved start: fromExit(0) with duration(3) on the
// videographer clip selects 21 to 24 s.
RecipeVIPStep vipStep(CameraType camera, FP from, FP to, bool slow) {
    RecipeVIPStep s;
    s.cameraType = camera;
    s.from = from;
    s.to = to;
    s.videoCrossfade = secs(0.5);
    s.soundStrategy = SoundStrategy::videographerFreefall;
    s.soundHint = SoundHint::slowmo;
    s.creschendo = true;
    s.slowmoFactor = slow ? DurationScale::slowMo3x() : DurationScale::realtime();
    return s;
}

TEST(RecipeVIPStep, SlowMotionAfterTheExitMovesTheLastShownOffset) {
    Jump jump;
    auto kitchen = jump.kitchen();
    test::run(vipStep(CameraType::videographer, FP::fromExit(0), FP::duration(3), true).run(kitchen));
    ASSERT_EQ(kitchen.shots.size(), 1u);
    const auto& shot = kitchen.shots[0];
    // Selection and slow-motion range are in source clip time, so the slow factor does not stretch
    // them.
    EXPECT_EQ(shot.selection, range(21, 24));
    EXPECT_EQ(shot.slowMoRange, range(21, 24));
    EXPECT_EQ(shot.slowMoProfile, RenderConstants::slowMoRetimeProfile());
    EXPECT_EQ(shot.creshendo, secs(21));
    // The end of the selection less the exit: 24 - 21 = 3 s.
    EXPECT_EQ(kitchen.videographerFreefallLastShownOffset, secs(3));
    EXPECT_FALSE(kitchen.handcamFreefallLastShownOffset);
    EXPECT_EQ(kitchen.queues[0].arrays.size(), 1u) << "the freefall clip is not consumed";

    // The handcam continues at the same moment of the jump in its own clip.
    auto next = vipStep(CameraType::handcam, FP::continuing(CameraType::videographer), FP::duration(2), false);
    test::run(next.run(kitchen));
    ASSERT_EQ(kitchen.shots.size(), 2u);
    // Handcam exit 16 + stored offset 3 = 19 s, plus 2 s. The end at 21 s then becomes handcam
    // offset 5.
    EXPECT_EQ(kitchen.shots[1].selection, range(19, 21));
    EXPECT_FALSE(kitchen.shots[1].slowMoRange);
    EXPECT_EQ(kitchen.handcamFreefallLastShownOffset, secs(5));
}

// A refused step logs one line, adds no shot and keeps the last-shown offset, so a later step
// still continues from the old place.
TEST(RecipeVIPStep, RefusalsAreLogged) {
    test::LogCapture log;
    Jump jump;
    jump.videographer->trim(0, 21.4);
    auto kitchen = jump.kitchen();
    // An accepted run to fromExit(3) would store 3, so 7 reveals an unwanted write.
    kitchen.videographerFreefallLastShownOffset = secs(7);
    test::run(vipStep(CameraType::videographer, FP::fromExit(0), FP::fromExit(3), false).run(kitchen));
    EXPECT_TRUE(kitchen.shots.empty()) << "only 0.4 s lie inside the trimmed range";
    EXPECT_EQ(kitchen.videographerFreefallLastShownOffset, secs(7));
    // A duration used as the start has nothing to count from, so no range can be formed.
    test::run(vipStep(CameraType::handcam, FP::duration(3), FP::fromExit(3), false).run(kitchen));
    // Both ends resolve, to 19 s and 17 s, but in the wrong order.
    test::run(vipStep(CameraType::handcam, FP::fromExit(3), FP::fromExit(1), false).run(kitchen));
    EXPECT_TRUE(kitchen.shots.empty());
    const auto texts = log.texts();
    ASSERT_EQ(texts.size(), 3u);
    // Searching backwards from position 0 can match only at the very start, so this checks the
    // prefix and leaves the rest of the step's text open.
    EXPECT_EQ(texts[0].rfind("Step falls outside trimmed selection RecipeVIPStep(", 0), 0u) << texts[0];
    EXPECT_EQ(texts[1].rfind("Unable to generate from/to for step RecipeVIPStep(", 0), 0u) << texts[1];
    EXPECT_EQ(texts[2].rfind("Bad range RecipeVIPStep(", 0), 0u) << texts[2];

    // With this flag off the step still makes its shot, but the requested videographerFreefall
    // sound gives way to justMusic.
    jump.handcam->m_listen = false;
    auto k2 = jump.kitchen();
    test::run(vipStep(CameraType::handcam, FP::fromExit(0), FP::fromExit(3), false).run(k2));
    ASSERT_EQ(k2.shots.size(), 1u);
    EXPECT_EQ(k2.shots[0].soundStrategy, SoundStrategy::justMusic);
}

// The second value of each range is a length, not an end: everySeven(3) gives 0 to 2, 7 to 9 and
// 14 to 16.
std::vector<MediaTimeRange> everySeven(int count, double from = 0) {
    std::vector<MediaTimeRange> out;
    for (int i = 0; i < count; ++i)
        out.push_back({secs(from + 7 * i), secs(2)});
    return out;
}

// Cut-ins last 2 s and the next is tried 7 s after the previous start. In 0 to 39 six fit, the
// last at 35 to 37; one at 42 would lie outside.
TEST(RecipeVIPMainFreefallStep, CutInsTable) {
    struct Row {
        const char* name;
        std::optional<MediaTimeRange> flip;
        std::vector<double> moments;
        std::vector<MediaTimeRange> expected;
    };
    // A flip is padded by 1 s. At 10 to 12 it blocks 9 to 13, which 7 to 9 only touches. At 16 to
    // 18 it blocks 15 to 19, so the candidate at 14 moves to 19, the later ones follow at 26 and
    // 33, and 40 no longer fits.
    const Row rows[] = {
        {"plain", std::nullopt, {}, everySeven(6)},
        {"flip at 10 s only touches [7, 9]", MediaTimeRange{secs(10), secs(2)}, {}, everySeven(6)},
        {"flip at 16 s pushes the third cut-in past its padding",
         MediaTimeRange{secs(16), secs(2)},
         {},
         {range(0, 2), range(7, 9), range(19, 21), range(26, 28), range(33, 35)}},
        {"moment at a candidate's start blocks it, at its end does not",
         std::nullopt,
         {0, 9.5},
         {range(0.5, 2.5), range(7.5, 9.5), range(14.5, 16.5), range(21.5, 23.5), range(28.5, 30.5), range(35.5, 37.5)}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<MediaTime> moments;
        for (double m : row.moments)
            moments.push_back(secs(m));
        EXPECT_EQ(RecipeVIPMainFreefallStep::cutIns(range(0, 39), row.flip, moments), row.expected);
    }
    // Faces missing everywhere: candidates move on by 0.5 s until one lies 8 s past the earliest start.
    std::vector<MediaTime> everywhere;
    for (int i = 0; i <= 80; ++i)
        everywhere.push_back(secs(i * 0.5));
    const auto forced = RecipeVIPMainFreefallStep::cutIns(range(0, 39), std::nullopt, everywhere);
    ASSERT_FALSE(forced.empty());
    EXPECT_EQ(forced[0], range(8, 10));
    // Due at 8 + 7 = 15 s, then moved on by another 8 s.
    EXPECT_EQ(forced[1], range(23, 25));
}

// Seven segments give 13 steps, because the videographer fills the six gaps. A gap step starts
// where the cut-in before it started, so the moment is seen again from the other camera: handcam 7
// to 9, then videographer 7 to 10. After the flip it starts at the flip's end, 12 to 14.
TEST(RecipeVIPMainFreefallStep, PlanAlternatesCamerasAndSlowsTheFlip) {
    std::vector<RecipeVIPMainFreefallStep::Segment> segments;
    for (const auto& r : everySeven(6))
        segments.push_back({r, false});
    // Placed between 7 to 9 and 14 to 16 to keep the segments in time order.
    segments.insert(segments.begin() + 2, {range(10, 12), true});
    const auto plan = RecipeVIPMainFreefallStep::plan(MediaTime::zero(), segments, SoundStrategy::videographerFreefall);
    struct Expected {
        CameraType camera;
        double from, to;
        bool slow;
    };
    const auto H = CameraType::handcam;
    const auto V = CameraType::videographer;
    const Expected expected[] = {{H, 0, 2, false},   {V, 0, 7, false},   {H, 7, 9, false},   {V, 7, 10, false},
                                 {V, 10, 12, true},  {V, 12, 14, false}, {H, 14, 16, false}, {V, 14, 21, false},
                                 {H, 21, 23, false}, {V, 21, 28, false}, {H, 28, 30, false}, {V, 28, 35, false},
                                 {H, 35, 37, false}};
    ASSERT_EQ(plan.size(), std::size(expected));
    for (std::size_t i = 0; i < plan.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(plan[i].cameraType, expected[i].camera);
        EXPECT_EQ(plan[i].from.kind, FP::Kind::fromExit);
        EXPECT_EQ(plan[i].from.seconds, expected[i].from);
        EXPECT_EQ(plan[i].to.seconds, expected[i].to);
        EXPECT_EQ(plan[i].slowmoFactor.isRealtime(), !expected[i].slow);
        EXPECT_EQ(plan[i].soundHint, SoundHint::postSlowmo);
    }
    // Step 4 is the flip. It has no crossfade of its own and also sets that of the step before it
    // to zero.
    EXPECT_EQ(plan[4].videoCrossfade, MediaTime::zero());
    EXPECT_EQ(plan[4].overridePreviousVideoCrossfade, MediaTime::zero());
    EXPECT_FALSE(plan[1].overridePreviousVideoCrossfade) << "only a gap before the first segment overrides";
    EXPECT_EQ(plan[0].videoCrossfade, secs(0.5));
}

// Answers with the preset time, or with nothing while it is unset, and records each range asked
// for. The path is ignored.
class OneFlip : public FlipFinder {
public:
    std::optional<double> at;
    std::vector<std::pair<double, double>> asked;
    QCoro::Task<std::optional<double>> firstFlipTime(std::filesystem::path, double from, double to) override {
        asked.emplace_back(from, to);
        co_return at;
    }
};

TEST(RecipeVIPMainFreefallStep, RunsThePlannedStepsOverBothClips) {
    Jump jump;
    auto kitchen = jump.kitchen();
    auto flips = std::make_shared<OneFlip>();
    flips->at = 26; // handcam clip time: exit offset 10 s
    kitchen.flipFinder = flips;
    // Gives the continuing start a position; with no stored offset the step refuses to run.
    kitchen.videographerFreefallLastShownOffset = MediaTime::zero();
    RecipeVIPMainFreefallStep step;
    step.fromPrimary = FP::continuing(CameraType::videographer);
    step.toPrimary = FP::fromExit(40);
    test::run(step.run(kitchen));
    ASSERT_EQ(flips->asked.size(), 1u);
    // The flip is searched in the handcam clip: offsets 0 to 40 plus its exit at 16 s.
    EXPECT_EQ(flips->asked[0], std::make_pair(16.0, 56.0));
    ASSERT_EQ(kitchen.shots.size(), 13u);
    EXPECT_EQ(kitchen.shots[0].clip, jump.handcam);
    EXPECT_EQ(kitchen.shots[0].selection, range(16, 18));
    EXPECT_EQ(kitchen.shots[1].clip, jump.videographer);
    EXPECT_EQ(kitchen.shots[1].selection, range(21, 28));
    // Found in the handcam clip but shown from the videographer's: offsets 10 to 12 plus the exit
    // at 21 s.
    EXPECT_EQ(kitchen.shots[4].selection, range(31, 33));
    EXPECT_EQ(kitchen.shots[4].slowMoFactor, DurationScale::slowMo3x());
    EXPECT_EQ(kitchen.shots.back().clip, jump.handcam);
    // The plan ends on a handcam cut-in at offsets 35 to 37, while the videographer's last step
    // stopped at 35, so the two offsets differ.
    EXPECT_EQ(kitchen.handcamFreefallLastShownOffset, secs(37));
    EXPECT_EQ(kitchen.videographerFreefallLastShownOffset, secs(35));
}

TEST(RecipeVIPMainFreefallStep, RefusesWithoutPositions) {
    test::LogCapture log;
    Jump jump;
    auto kitchen = jump.kitchen();
    RecipeVIPMainFreefallStep step;
    step.fromPrimary = FP::continuing(CameraType::videographer);
    step.toPrimary = FP::fromOpening(-2);
    test::run(step.run(kitchen));
    EXPECT_EQ(log.count("can't get start/end for RecipeVIPMainFreefallStep"), 1u);
    // Now both ends resolve, but 30 s lies after 10 s, which has its own message.
    step.fromPrimary = FP::fromExit(30);
    step.toPrimary = FP::fromExit(10);
    test::run(step.run(kitchen));
    EXPECT_EQ(log.count("VIP Video - Freefall start time after end time"), 1u);
    EXPECT_TRUE(kitchen.shots.empty());
}

} // namespace
} // namespace vlm
