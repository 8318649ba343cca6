/*
 * Checks the stages that turn a recipe's shots into a finished plan. The first half puts shots or
 * edit steps straight into a kitchen with an empty recipe and calls one stage at a time: limiting
 * crossfades, fitting to clips, censoring, making simple shots, validating and looking up clip
 * queues. The second half runs the assembly coroutines to completion and examines focus points,
 * music choice and source sound. Clips are fakes with fixed answers, so each expected number can
 * be worked out from the ranges in the test.
 */
#include "RenderPlanner/Kitchen.h"
#include "RenderPlanner/PlanAssembly.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include "PlannerFakes.h"

#include <gtest/gtest.h>

namespace vlm {
namespace {

using test::range;
using test::secs;
using Candidate = ClipSource::Candidate;

// A kitchen whose recipe has no steps, so that a test can fill in the fields its stage reads. The
// recipe's name matters in one place: it appears in the validation message.
Kitchen emptyKitchen(std::vector<PerspectiveQueue> queues = {}) {
    return Kitchen(Recipe{"Test", {}}, true, true, false, nullptr, std::move(queues));
}

// A real-time shot without a slow-motion range. The last argument replaces the crossfade of the
// shot before this one, not its own.
Shot shotOf(std::shared_ptr<Clipish> c, MediaTimeRange selection, double crossfade,
            std::optional<double> overridePrevious = std::nullopt) {
    return Shot(std::move(c), selection, std::nullopt, DurationScale::realtime(), std::nullopt, secs(crossfade),
                overridePrevious ? std::optional(secs(*overridePrevious)) : std::nullopt, SoundStrategy::justMusic);
}

// A crossfade needs footage on both sides: after the end of the outgoing selection and before the
// start of the incoming one. The previous shot's fade becomes the smallest of the wanted length
// and those two reserves. An override on the current shot replaces the wanted length but is
// limited the same way.
TEST(Kitchen, CrossfadeLimitTable) {
    struct Row {
        const char* name;
        MediaTimeRange prevSelection;
        double prevFade;
        MediaTimeRange curSelection;
        std::optional<double> override;
        double expectedPrev;
    };
    // Both clips last 20 s.
    const Row rows[] = {
        {"enough footage both sides", range(0, 10), 2, range(5, 15), std::nullopt, 2},
        {"1 s after the previous selection", range(0, 19), 2, range(5, 15), std::nullopt, 1},
        {"current starts 0.4 s in", range(0, 19), 2, range(0.4, 10), std::nullopt, 0.4},
        {"override wins over the previous crossfade", range(0, 10), 2, range(5, 15), 0.7, 0.7},
        {"override is limited too", range(0, 19.5), 0.2, range(5, 15), 3, 0.5},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto kitchen = emptyKitchen();
        kitchen.shots = {shotOf(test::clip(ClipType::regular, 20), row.prevSelection, row.prevFade),
                         shotOf(test::clip(ClipType::regular, 20), row.curSelection, 0.5, row.override)};
        kitchen.limitCrossfades();
        EXPECT_EQ(kitchen.shots[0].videoCrossfade, secs(row.expectedPrev));
        // The second shot is last and has 5 s of footage after its selection, so its own 0.5 s
        // fade stays as it is.
        EXPECT_EQ(kitchen.shots[1].videoCrossfade, secs(0.5));
    }
}

// With no following shot, just the footage left after the selection counts: nothing after 20, and
// 0.25 s after 19.75.
TEST(Kitchen, LastShotEndingAtItsClipsEndHasNoCrossfade) {
    auto kitchen = emptyKitchen();
    kitchen.shots = {shotOf(test::clip(ClipType::regular, 20), range(10, 20), 2)};
    kitchen.limitCrossfades();
    EXPECT_EQ(kitchen.shots[0].videoCrossfade, MediaTime::zero());
    kitchen.shots = {shotOf(test::clip(ClipType::regular, 20), range(10, 19.75), 2)};
    kitchen.limitCrossfades();
    EXPECT_EQ(kitchen.shots[0].videoCrossfade, secs(0.25));
}

// The selection is cut at the clip's end, 20. The slow-motion range 22 to 25 lies wholly beyond it
// and becomes empty but stays set, so code that reads it has to test for emptiness as well as
// presence.
TEST(Kitchen, ShotsAreFittedToTheirClips) {
    auto kitchen = emptyKitchen();
    kitchen.shots = {Shot(test::clip(ClipType::freefall, 20), range(10, 30), range(22, 25), DurationScale::slowMo3x(),
                          std::nullopt, secs(0), std::nullopt, SoundStrategy::justMusic)};
    ASSERT_TRUE(kitchen.shots[0].slowMoRange);
    kitchen.fitShotsToClips();
    EXPECT_EQ(kitchen.shots[0].selection, range(10, 20));
    ASSERT_TRUE(kitchen.shots[0].slowMoRange);
    EXPECT_TRUE(kitchen.shots[0].slowMoRange->isEmpty());
}

// A simple shot's selection includes the footage for its fades: it starts earlier by the previous
// shot's crossfade and ends later by its own.
TEST(Kitchen, SimpleShotsUseThePreviousShotsLimitedCrossfade) {
    auto kitchen = emptyKitchen();
    kitchen.shots = {shotOf(test::clip(ClipType::regular, 20), range(0, 19), 2),
                     shotOf(test::clip(ClipType::regular, 20), range(5, 15), 0.5)};
    // Has to run before makeSimpleShots(), which reads the stored crossfades. Here the 2 s fade
    // drops to 1 s, giving 0 to 19 + 1 = 20 and a second start of 5 - 1 = 4. With 2 s the same sum
    // would reach 21, past the end of the clip.
    kitchen.limitCrossfades();
    kitchen.makeSimpleShots();
    ASSERT_EQ(kitchen.simpleShots.size(), 2u);
    EXPECT_EQ(kitchen.simpleShots[0].selection, range(0, 20));
    EXPECT_EQ(kitchen.simpleShots[1].selection, range(4, 15.5));
}

// The censored stretch 4 to 5 is removed with half a second more on each side, so the pieces are 0
// to 3.5 and 5.5 to 10. Both take the place of the original shot, ahead of the shot that followed
// it.
TEST(Kitchen, CensorRangesSplitShotsInOrder) {
    auto censored = test::clip(ClipType::regular, 20);
    censored->censor(4, 5);
    auto kitchen = emptyKitchen();
    kitchen.shots = {shotOf(censored, range(0, 10), 0.5), shotOf(test::clip(ClipType::regular, 20), range(0, 5), 0.5)};
    kitchen.applyCensorRanges();
    ASSERT_EQ(kitchen.shots.size(), 3u);
    EXPECT_EQ(kitchen.shots[0].selection, range(0, 3.5));
    EXPECT_EQ(kitchen.shots[1].selection, range(5.5, 10));
    EXPECT_EQ(kitchen.shots[2].selection, range(0, 5));
}

TEST(Kitchen, StepsThatShowNothingAreReported) {
    test::LogCapture log;
    // A kitchen without edit steps counts as valid and logs nothing.
    auto kitchen = emptyKitchen();
    kitchen.validateEditSteps();
    EXPECT_TRUE(log.texts().empty());
    const auto c = test::clip(ClipType::regular, 20, "a.mp4");
    // The first step has a body and no fade, the third a fade and no body; either is enough. The
    // middle step has neither and is the one reported, by its index counted from zero.
    kitchen.editSteps = {
        EditStep(c, range(0, 4), range(0, 4), range(4, 4), false, DurationScale::realtime(), SoundStrategy::justMusic,
                 std::nullopt, std::nullopt, std::nullopt),
        EditStep(c, range(0, 0), range(4, 4), range(4, 4), false, DurationScale::realtime(), SoundStrategy::justMusic,
                 std::nullopt, std::nullopt, std::nullopt),
        EditStep(c, range(0, 1), range(4, 4), range(4, 5), false, DurationScale::realtime(), SoundStrategy::justMusic,
                 std::nullopt, std::nullopt, std::nullopt),
    };
    kitchen.validateEditSteps();
    ASSERT_EQ(log.texts(log::Error).size(), 1u);
    EXPECT_EQ(log.texts(log::Error)[0],
              "Invalid edit steps for Test - 1 step(s) contributing neither body nor fade:\n"
              "  [1] regular [a.mp4] 4...4 fade 0, 4...4 from:0...0 sound:justMusic");
}

// Queues are found by role or by camera type, and a role that no queue fills gives a null pointer.
// The pointers refer into the kitchen's own vector, which is why they are compared with addresses
// of its elements.
TEST(Kitchen, QueueLookup) {
    const auto canopy = test::clip(ClipType::canopy, 10);
    const auto landing = test::clip(ClipType::landingAndInterview, 10);
    const auto freefall = test::clip(ClipType::freefall, 10);
    auto kitchen = emptyKitchen({PerspectiveQueue(CameraType::handcam, true, {{canopy}, {landing}}),
                                 PerspectiveQueue(CameraType::videographer, false, {{freefall}})});
    EXPECT_EQ(kitchen.queue(Candidate::primaryPerspective()), &kitchen.queues[0]);
    EXPECT_EQ(kitchen.queue(Candidate::secondaryPerspective()), &kitchen.queues[1]);
    EXPECT_EQ(kitchen.queue(Candidate::ofCamera(CameraType::videographer)), &kitchen.queues[1]);

    // A landing-and-interview run serves a landing step only once the canopy run may be skipped.
    EXPECT_FALSE(kitchen.queues[0].nextGroupMatches(ClipType::landing, false));
    EXPECT_TRUE(kitchen.queues[0].nextGroupMatches(ClipType::landing, true));
    EXPECT_FALSE(kitchen.queues[0].nextGroupMatches(ClipType::landingAndInterview, true));
    // The candidates are tried in order. The handcam queue holds no freefall group, so the search
    // moves on to the second candidate.
    EXPECT_EQ(kitchen.queue({Candidate::primaryPerspective(), Candidate::secondaryPerspective()}, ClipType::freefall,
                            false),
              &kitchen.queues[1]);
    // With the primary perspective as sole candidate the search ends in null, even though another
    // queue holds the clip.
    EXPECT_EQ(kitchen.queue({Candidate::primaryPerspective()}, ClipType::freefall, true), nullptr);
    EXPECT_EQ(kitchen.firstFreefallClip(Candidate::ofCamera(CameraType::videographer)), freefall);
    EXPECT_EQ(kitchen.firstFreefallClip(Candidate::ofCamera(CameraType::handcam)), nullptr);

    auto single = emptyKitchen({PerspectiveQueue(CameraType::handcam, true, {{canopy}})});
    EXPECT_EQ(single.queue(Candidate::secondaryPerspective()), nullptr);
}

// The default source range runs from 10 to 20 whatever the main range is. Keeping source and
// output times apart lets a test see which of the two a result was taken from.
EditStep step(std::shared_ptr<Clipish> c, MediaTimeRange main, std::optional<MediaTimeRange> fade,
              MediaTimeRange source = range(10, 20)) {
    return EditStep(std::move(c), source, main, fade, false, DurationScale::realtime(), SoundStrategy::justMusic,
                    std::nullopt, std::nullopt, std::nullopt);
}

TEST(PlanAssembly, FocusPointsEveryTwoSecondsAndAtTheFadesEnd) {
    const auto c = test::clip(ClipType::freefall, 60);
    struct Row {
        MediaTimeRange main;
        std::vector<double> times;
    };
    const Row rows[] = {
        {range(0, 2.5), {0, 2.5}},
        {range(0, 5), {0, 2, 4, 5}},
        {range(3, 3), {3}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.main.debugString());
        // The braced range is a start and a duration: a 1 s fade that begins where the main range
        // ends.
        const auto [points, fadeEnd] = test::run(focusPoints(step(c, row.main, MediaTimeRange{row.main.end(), secs(1)})));
        ASSERT_EQ(points.size(), row.times.size());
        for (std::size_t i = 0; i < points.size(); ++i)
            EXPECT_EQ(points[i].destinationTime, secs(row.times[i])) << i;
        ASSERT_TRUE(fadeEnd);
        EXPECT_EQ(fadeEnd->destinationTime, row.main.end() + secs(1));
        // The fake's centre tells the source second: the fade's end shows the end of the source range.
        EXPECT_DOUBLE_EQ(fadeEnd->center, 0.25 + 0.01 * 20);
    }
    const auto [points, fadeEnd] = test::run(focusPoints(step(c, range(0, 4), std::nullopt)));
    EXPECT_FALSE(fadeEnd);
    EXPECT_DOUBLE_EQ(points.front().center, 0.25 + 0.01 * 10);
    // Output second 2 is 2 s into the source range, so the centre is sampled at source second 12.
    EXPECT_DOUBLE_EQ(points[1].center, 0.25 + 0.01 * 12);
}

// The freefall's 5 s main range yields points 0, 2, 4 and 5 s in, hence four. The pre-rendered
// intro counts with its full 5 s, although its main range ends at 4.7 where the next step begins.
TEST(PlanAssembly, InstaPlansSampleFocusExceptOnIntroAndOutro) {
    const auto intro = test::clip(ClipType::introClip, 5, "intro.mp4");
    const auto freefall = test::clip(ClipType::freefall, 60, "ff.mp4");
    const auto outro = test::clip(ClipType::outroClip, 7, "outro.mp4");
    const std::vector<EditStep> steps{step(intro, range(0, 4.7), range(4.7, 5), range(0, 5)),
                                      step(freefall, range(4.7, 9.7), range(9.7, 10.2)),
                                      step(outro, range(9.7, 16.7), range(16.7, 16.7), range(0, 7))};
    const auto insta = test::run(assemblePlan(steps, {RenderKind::insta, RenderSource::videographer}, nullptr, nullptr));
    ASSERT_EQ(insta.videoSteps().size(), 3u);
    EXPECT_FALSE(insta.videoSteps()[0].clip->focusPoints());
    EXPECT_EQ(insta.videoSteps()[1].clip->focusPoints()->size(), 4u);
    EXPECT_TRUE(insta.videoSteps()[1].clip->fadeEndFocusPoint());
    EXPECT_FALSE(insta.videoSteps()[2].clip->focusPoints());
    EXPECT_EQ(insta.preRenderedIntroLength(), secs(5));
    EXPECT_EQ(insta.preRenderedOutroLength(), secs(7));
    // Without a music picker the plan has instructions but no music.
    EXPECT_TRUE(insta.musicInstructions());
    EXPECT_FALSE(insta.musicSource());

    const auto main = test::run(assemblePlan(steps, {RenderKind::main, RenderSource::videographer}, nullptr, nullptr));
    for (const auto& video : main.videoSteps())
        EXPECT_FALSE(video.clip->focusPoints());
    // No picker was given, so music was not looked for, and a music-only step still asks for no
    // source sound. A picker that fails has the opposite effect, as a later test shows.
    EXPECT_FALSE(main.videoSteps()[1].needsSourceAudio);
}

// A picker that records the request and then fails. The range stays unset until the first call.
class FailingMusic : public MusicSourcePicker {
public:
    int calls = 0;
    std::optional<MediaTimeRange> range;
    QCoro::Task<MusicSource> musicSource(std::optional<MediaTime>, MediaTimeRange musicRange, RenderType) override {
        ++calls;
        range = musicRange;
        throw std::runtime_error("MusicError");
        // Cannot be reached, but it makes the function a coroutine. The exception is then stored
        // in the task and appears when it is awaited; without this line it would be thrown by the
        // call itself.
        co_return MusicSource{};
    }
};

// The exception must not escape the assembly: the plan is still returned, without music, and the
// log carries the reason.
TEST(PlanAssembly, AFailedMusicChoiceIsLoggedAndThePlanHasNoMusic) {
    test::LogCapture log;
    auto music = std::make_shared<FailingMusic>();
    const auto c = test::clip(ClipType::regular, 60);
    const auto plan = test::run(assemblePlan({step(c, range(0, 20), range(20, 20))},
                                             {RenderKind::main, RenderSource::selfie}, music, nullptr));
    EXPECT_EQ(music->calls, 1);
    // The picker is asked for more than the 20 s of video, because the closing dip and fade of the
    // music run on to 25.
    EXPECT_EQ(music->range, range(0, 25));
    EXPECT_FALSE(plan.musicSource());
    EXPECT_EQ(log.count("No music for the main_selfie plan: MusicError"), 1u);
}

// A picker that succeeds with whatever range it is asked for and leaves the other fields at their
// defaults.
class FoundMusic : public MusicSourcePicker {
public:
    QCoro::Task<MusicSource> musicSource(std::optional<MediaTime>, MediaTimeRange musicRange, RenderType) override {
        MusicSource source;
        source.sourceRange = musicRange;
        co_return source;
    }
};

// With no music to play, a stretch whose sound is the music alone plays the clip's own sound, at the level its
// nearest strategy with that sound gives it; with music, and for strategies that had the clip's sound, nothing
// changes.
TEST(PlanAssembly, WithoutMusicTheClipsOwnSoundPlaysWhereTheSoundWasMusicAlone) {
    struct Row {
        const char* name;
        SoundStrategy strategy;
        std::optional<SoundHint> hint;
        float withMusic;    // the source volume over the step when the music is found
        float withoutMusic; // and when it is not
    };
    // The story clip rises to 1.2, the level of a clip heard over low music. The freefall rows
    // rise to 1.0, as in their ambient variants. The last two rows had the clip's sound already
    // and stay the same.
    const Row rows[] = {
        {"story clip", SoundStrategy::justMusic, std::nullopt, 0.0f, 1.2f},
        {"handcam freefall", SoundStrategy::handcamFreefall, std::nullopt, 0.0f, 1.0f},
        {"handcam freefall before slow motion", SoundStrategy::handcamFreefall, SoundHint::preSlowmo, 0.0f, 1.0f},
        {"videographer freefall", SoundStrategy::videographerFreefall, SoundHint::postSlowmo, 0.0f, 1.0f},
        {"low music under the clip", SoundStrategy::sourceWithLowMusic, std::nullopt, 1.2f, 1.2f},
        {"interview", SoundStrategy::exitInterview, std::nullopt, 1.2f, 1.2f},
    };
    const auto c = test::clip(ClipType::freefall, 60);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<EditStep> steps{EditStep(c, range(10, 20), range(0, 20), range(20, 20), false,
                                                   DurationScale::realtime(), row.strategy, row.hint, std::nullopt,
                                                   std::nullopt)};
        for (const bool found : {true, false}) {
            SCOPED_TRACE(found ? "music found" : "no music");
            std::shared_ptr<MusicSourcePicker> music;
            if (found)
                music = std::make_shared<FoundMusic>();
            else
                music = std::make_shared<FailingMusic>();
            test::LogCapture log;
            const auto plan = test::run(assemblePlan(steps, {RenderKind::main, RenderSource::selfie}, music, nullptr));
            EXPECT_EQ(plan.musicSource().has_value(), found);
            EXPECT_EQ(plan.lacksMusic(), !found);
            const float expected = found ? row.withMusic : row.withoutMusic;
            ASSERT_FALSE(plan.sourceInstructions().empty());
            // One step covers the whole plan, so the first source instruction holds the level for
            // it.
            EXPECT_EQ(plan.sourceInstructions().front().volume, expected);
            // With music found, the handcam and videographer rows still ask for the source sound
            // although its volume is 0. The strategy decides this, not the level.
            EXPECT_EQ(plan.videoSteps().front().needsSourceAudio, !found || row.strategy != SoundStrategy::justMusic);
        }
    }
}

// An empty plan is a valid result: source sound has its one default instruction and the intro
// length is zero rather than absent.
TEST(PlanAssembly, NoStepsGiveTheEmptyPlan) {
    test::LogCapture log;
    const auto plan = test::run(assemblePlan({}, {RenderKind::main, RenderSource::selfie}, nullptr, nullptr));
    EXPECT_TRUE(plan.videoSteps().empty());
    EXPECT_FALSE(plan.creschendo());
    EXPECT_FALSE(plan.musicInstructions());
    EXPECT_EQ(plan.sourceInstructions().size(), 1u);
    EXPECT_EQ(plan.preRenderedIntroLength(), MediaTime::zero());
    EXPECT_EQ(log.count("No final music step"), 1u);
}

} // namespace
} // namespace vlm
