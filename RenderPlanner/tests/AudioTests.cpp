/*
 * Checks how a sequence of shots turns into sound volumes over time. Shots become edit steps
 * placed on the output timeline, edit steps become audio steps with a music and a source level,
 * and audio steps become fixed volumes and ramps. Each link is tested on its own with hand-built
 * input, so a failure points at one stage. The larger cases are tables run through a loop, with a
 * trace that names the failing row. Where a warning matters, the log capture is created before the
 * code that should log.
 */
#include "RenderPlanner/AudioInstructionBuilder.h"
#include "RenderPlanner/EditStep.h"
#include "tests/support/LogCapture.h"

#include "PlannerFakes.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vlm {
namespace {

using test::range;
using test::secs;

// Builds a shot whose sound is music alone. The creshendo is given in the clip's own time, like
// the selection, and not relative to the start of the shot.
SimpleShot simple(std::shared_ptr<Clipish> c, MediaTimeRange selection, DurationScale factor, double crossfade,
                  std::optional<MediaTime> creshendo = std::nullopt) {
    return {std::move(c), selection, factor, secs(crossfade), SoundStrategy::justMusic, creshendo, std::nullopt,
            std::nullopt};
}

// A shot's crossfade comes out of its own length, and the next shot starts where the main range
// ends, so the two overlap during the fade. The first shot has 5 s of footage and a 0.5 s fade:
// main range 0 to 4.5, fade 4.5 to 5, and the second shot starts at 4.5 rather than 5.
TEST(EditStep, PlacesSimpleShotsOverlappingByTheirCrossfades) {
    const auto c = test::clip(ClipType::freefall, 60);
    const QUuid group = QUuid::createUuid();
    // Two seconds of source at a third of the speed fill 6 s of output, hence the main range 8.5
    // to 14.5 below.
    auto slow = simple(c, range(20, 22), DurationScale::slowMo3x(), 0, secs(20.5));
    slow.audioGroup = group;
    const auto steps = EditStep::steps(
        {simple(c, range(0, 5), DurationScale::realtime(), 0.5), simple(c, range(10, 14), DurationScale::realtime(), 0),
         slow});
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0].destinationMainRange, range(0, 4.5));
    EXPECT_EQ(steps[0].destinationFadeRange, range(4.5, 5));
    EXPECT_EQ(steps[1].destinationMainRange, range(4.5, 8.5));
    // A crossfade of zero gives an empty fade range at the end of the main range, not an absent
    // one.
    EXPECT_EQ(steps[1].destinationFadeRange, range(8.5, 8.5));
    EXPECT_EQ(steps[2].destinationMainRange, range(8.5, 14.5));
    EXPECT_TRUE(steps[2].isSlowmo);
    EXPECT_EQ(steps[2].slowMoFactor, DurationScale::slowMo3x());
    // The creshendo is now relative to the step and stretched by the slow motion: 20.5 lies 0.5 s
    // into the selection, times 3 is 1.5. The description further down prints it on the output
    // timeline instead, 8.5 + 1.5 = 10.
    EXPECT_EQ(steps[2].creshendo, secs(1.5));
    EXPECT_EQ(steps[2].audioGroup, group);
    EXPECT_FALSE(steps[0].isSlowmo);
    EXPECT_EQ(steps[2].description(),
              "freefall [clip.mp4] 8.5...14.5 fade 0, 14.5...14.5 from:20...22 slow sound:justMusic cresh: 10");
}

// The constructor itself fills in the missing hint, and warns because it had to choose one. This
// holds for a slow-motion step with the plain handcam strategy.
TEST(EditStep, SlowFreefallWithoutHintIsTreatedAsAfterTheSlowMotion) {
    test::LogCapture log;
    const auto c = test::clip(ClipType::freefall, 60);
    const EditStep step(c, range(0, 1), range(0, 3), range(3, 3), true, DurationScale::slowMo3x(),
                        SoundStrategy::handcamFreefall, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(step.soundHint, SoundHint::postSlowmo);
    EXPECT_EQ(log.count("No sound hint given in slow-mo freefall sound section"), 1u);
    const EditStep ambient(c, range(0, 1), range(0, 3), range(3, 3), true, DurationScale::slowMo3x(),
                           SoundStrategy::handcamFreefallPlusAmbient, std::nullopt, std::nullopt, std::nullopt);
    // The ambient variant keeps its hint empty and adds no warning, so the count stays at the 1
    // left by the first step.
    EXPECT_FALSE(ambient.soundHint);
    EXPECT_EQ(log.count("No sound hint given in slow-mo freefall sound section"), 1u);
}

// Maps each strategy and hint to a music level and a source level. For the music-only strategy the
// hint makes no difference, while for the freefall strategies it picks the music level. The hint
// that suppresses the ramp over the end also silences both tracks in the freefall rows. Handcam
// freefall after slow motion has no row here because its result depends on the clip's opening
// point, which the next test covers.
TEST(EditStep, AudioLevelTable) {
    using S = SoundStrategy;
    using H = SoundHint;
    using L = SoundLevel;
    struct Row {
        S strategy;
        std::optional<H> hint;
        L music, source;
    };
    const Row rows[] = {
        {S::justMusic, std::nullopt, L::musicFull, L::none},
        {S::justMusic, H::slowmo, L::musicFull, L::none},
        {S::justSource, std::nullopt, L::none, L::customerFull},
        {S::introClip, H::preSlowmo, L::none, L::customerFull},
        {S::sourceWithLowMusic, std::nullopt, L::musicLow, L::customerHigh},
        {S::exitInterview, std::nullopt, L::musicVeryLow, L::customerHigh},
        {S::handcamFreefall, H::noAudioRampOverEnd, L::none, L::none},
        {S::handcamFreefall, H::preSlowmo, L::musicFull, L::none},
        {S::handcamFreefall, H::slowmo, L::musicHigh, L::none},
        {S::handcamFreefallPlusAmbient, H::slowmo, L::musicHigh, L::customerFull},
        {S::handcamFreefall, std::nullopt, L::musicFull, L::none},
        {S::handcamFreefallPlusAmbient, std::nullopt, L::musicFull, L::customerFull},
        {S::videographerFreefall, H::noAudioRampOverEnd, L::none, L::none},
        {S::videographerFreefall, H::preSlowmo, L::musicMedium, L::customerHigh},
        {S::videographerFreefallPlusAmbient, H::slowmo, L::musicHigh, L::customerFull},
        {S::videographerFreefall, H::postSlowmo, L::musicFull, L::none},
        {S::videographerFreefall, std::nullopt, L::musicFull, L::none},
        {S::videographerFreefallPlusAmbient, std::nullopt, L::musicFull, L::customerFull},
    };
    const auto c = test::clip(ClipType::freefall, 60);
    for (const auto& row : rows) {
        SCOPED_TRACE(soundStrategy::name(row.strategy) + " " + (row.hint ? soundHint::name(*row.hint) : "-"));
        // The slow-motion flag is false, so a row without a hint reaches audioSteps() with none;
        // the constructor does not supply one as it does for slow handcam freefall.
        const EditStep step(c, range(0, 4), range(10, 14), range(14, 15), false, DurationScale::realtime(),
                            row.strategy, row.hint, std::nullopt, std::nullopt);
        const auto audio = step.audioSteps();
        ASSERT_EQ(audio.size(), 1u);
        // The audio step covers the main range alone. The fade from 14 to 15 is left to the
        // following step, which starts at 14 too.
        EXPECT_EQ(audio[0].destinationMainRange, range(10, 14));
        EXPECT_EQ(audio[0].musicLevel, row.music);
        EXPECT_EQ(audio[0].sourceLevel, row.source);
        // The ramp flag comes from the hint alone, whichever strategy the row uses.
        EXPECT_EQ(audio[0].noAudioRampOverEnd, row.hint == H::noAudioRampOverEnd);
    }
}

// The split is found in source time, at the opening plus 4 s, and then moved to the output. With
// the opening at 7 it falls on source second 11, which is 1 s into the source range 10 to 15, so
// the output splits at 101. Before the split the music is full; after it the music is low and the
// customer is heard.
TEST(EditStep, HandcamAfterSlowMotionSplitsFourSecondsAfterTheOpening) {
    struct Row {
        std::optional<double> opening;
        std::vector<MediaTimeRange> ranges;
    };
    // The edges of the rule: opening 6 puts the split on the very start and leaves an empty first
    // part. Opening 10.5 puts it at source 14.5, inside the source range but past the 4 s main
    // range, so it is held at 104 and the second part is empty. Opening 11 puts it at 15, the end
    // of the source range, and nothing is split.
    const Row rows[] = {
        {7, {range(100, 101), range(101, 104)}},
        {6, {range(100, 100), range(100, 104)}},
        {10.5, {range(100, 104), range(104, 104)}},
        {11, {range(100, 104)}},
        {std::nullopt, {range(100, 104)}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.opening ? *row.opening : -1);
        auto c = test::clip(ClipType::freefall, 60);
        if (row.opening)
            c->point(InterestType::opening, *row.opening);
        // The source range is 5 s long because it feeds the 4 s main range and the 1 s fade
        // together. That is why a split can lie within the source and still beyond the main range.
        const EditStep step(c, range(10, 15), range(100, 104), range(104, 105), false, DurationScale::realtime(),
                            SoundStrategy::handcamFreefall, SoundHint::postSlowmo, std::nullopt, std::nullopt);
        const auto audio = step.audioSteps();
        ASSERT_EQ(audio.size(), row.ranges.size());
        for (std::size_t i = 0; i < audio.size(); ++i)
            EXPECT_EQ(audio[i].destinationMainRange, row.ranges[i]) << i;
        if (audio.size() == 2) {
            EXPECT_EQ(audio[0].musicLevel, SoundLevel::musicFull);
            EXPECT_EQ(audio[1].musicLevel, SoundLevel::musicLow);
            EXPECT_EQ(audio[1].sourceLevel, SoundLevel::customerHigh);
        } else if (row.opening) {
            // The split lies at the end of the footage, so the whole stretch still counts as the
            // part before it.
            EXPECT_EQ(audio[0].musicLevel, SoundLevel::musicFull);
        } else {
            // Without an opening point the stretch stays silent.
            EXPECT_EQ(audio[0].musicLevel, SoundLevel::none);
            EXPECT_EQ(audio[0].sourceLevel, SoundLevel::none);
        }
    }
}

// A braced range takes a start and a duration, so this one begins at 5 and lasts minus 1 s. The
// constructor keeps the start and sets the length to zero, so later stages get a usable range.
TEST(AudioStep, NegativeRangeIsLoggedAndEmptied) {
    test::LogCapture log;
    const AudioStep step({secs(5), secs(-1)}, SoundLevel::musicFull, SoundLevel::none, false);
    EXPECT_EQ(step.destinationMainRange, range(5, 5));
    ASSERT_EQ(log.texts().size(), 1u);
    // rfind with position 0 matches at the beginning of the text or not at all, which makes this a
    // prefix check that ignores how the range is printed.
    EXPECT_EQ(log.texts()[0].rfind("Invalid AudioStep destinationMainRange: ", 0), 0u);
}

AudioStep audio(double from, double to, SoundLevel music, bool noRamp = false,
                SoundLevel source = SoundLevel::none) {
    return AudioStep(range(from, to), music, source, noRamp);
}

using AI = AudioInstruction;

// Compares the JSON text first so that a failure prints both lists whole, then field by field. The
// size check must come before the loop, since it stops the helper before an index could run past
// the shorter list. Volume and time are compared for fixed instructions, the from, to and range
// fields for ramps.
void expectInstructions(const std::vector<AI>& actual, const std::vector<AI>& expected) {
    EXPECT_EQ(nlohmann::json(actual).dump(), nlohmann::json(expected).dump());
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(actual[i].kind, expected[i].kind) << i;
        if (actual[i].kind == AI::Kind::fixed) {
            EXPECT_EQ(actual[i].volume, expected[i].volume) << i;
            EXPECT_EQ(actual[i].time, expected[i].time) << i;
        } else {
            EXPECT_EQ(actual[i].fromVolume, expected[i].fromVolume) << i;
            EXPECT_EQ(actual[i].toVolume, expected[i].toVolume) << i;
            EXPECT_EQ(actual[i].timeRange, expected[i].timeRange) << i;
        }
    }
}

// Without an outro the music runs on past the last step: it dips from 0.3 to 0.2 over 20 to 21,
// holds until 23 and fades out by 25. With an outro it is cut to zero at 20 instead. The music
// range follows the ramps, so that closing zero does not lengthen it.
TEST(AudioInstructionBuilder, MusicClosesWithADipAndFadeOrSilencesAtTheOutro) {
    const auto full = std::vector{audio(0, 20, SoundLevel::musicFull)};
    const auto plain = AudioInstructionBuilder::musicInstructions(full, false);
    ASSERT_TRUE(plain);
    expectInstructions(*plain, {AI::fixed(0.3f, MediaTime::zero()), AI::ramp(0.3f, 0.2f, range(20, 21)),
                                AI::ramp(0.2f, 0, range(23, 25))});
    EXPECT_EQ(musicRange(*plain), range(0, 25));

    const auto outro = AudioInstructionBuilder::musicInstructions(full, true);
    expectInstructions(*outro, {AI::fixed(0.3f, MediaTime::zero()), AI::fixed(0, secs(20))});
    EXPECT_EQ(musicRange(*outro), range(0, 0));

    const auto silent = std::vector{audio(0, 20, SoundLevel::none)};
    // Silence throughout followed by an outro has no audible music, so there is no range at all,
    // which differs from an empty one.
    EXPECT_FALSE(musicRange(*AudioInstructionBuilder::musicInstructions(silent, true)));
    const auto silentNoOutro = AudioInstructionBuilder::musicInstructions(silent, false);
    expectInstructions(*silentNoOutro, {AI::fixed(0, MediaTime::zero()), AI::ramp(0, 0.2f, range(20, 21)),
                                        AI::ramp(0.2f, 0, range(23, 25))});
    // The closing ramp still rises to 0.2 after a silent stretch, so music is needed from 20, not
    // from 0.
    EXPECT_EQ(musicRange(*silentNoOutro), range(20, 25));
}

// A change of level takes a 3 s ramp that normally ends at the cut: for a cut at 10 it runs from 7
// to 10. If the step on either side of the cut carries the no-ramp flag, the ramp starts at the
// cut and runs from 10 to 13.
TEST(AudioInstructionBuilder, MusicRampTable) {
    using L = SoundLevel;
    struct Row {
        const char* name;
        std::vector<AudioStep> steps;
        bool outro;
        std::vector<AI> expected;
        std::optional<MediaTimeRange> musicRange;
    };
    // In the last row the change at 11 would ramp from 8 to 11 and collide with the ramp that ends
    // at 10. Its start is moved to 10 and its length kept, giving 10 to 13. In the row before it,
    // the flagged step repeats the level of its neighbour, so no ramp arises at 20 and the flag
    // has nothing to act on.
    const Row rows[] = {
        {"change ramps before the step",
         {audio(0, 10, L::musicLow), audio(10, 20, L::musicFull)},
         true,
         {AI::fixed(0.09f, MediaTime::zero()), AI::ramp(0.09f, 0.3f, range(7, 10)), AI::fixed(0, secs(20))},
         range(0, 10)},
        {"flag on the stretch before the change",
         {audio(0, 10, L::musicLow, true), audio(10, 20, L::musicFull)},
         true,
         {AI::fixed(0.09f, MediaTime::zero()), AI::ramp(0.09f, 0.3f, range(10, 13)), AI::fixed(0, secs(20))},
         range(0, 13)},
        {"flag on the changing step",
         {audio(0, 10, L::musicLow), audio(10, 20, L::musicFull, true)},
         true,
         {AI::fixed(0.09f, MediaTime::zero()), AI::ramp(0.09f, 0.3f, range(10, 13)), AI::fixed(0, secs(20))},
         range(0, 13)},
        {"flag after the change counts for nothing",
         {audio(0, 10, L::musicLow), audio(10, 20, L::musicFull), audio(20, 30, L::musicFull, true)},
         false,
         {AI::fixed(0.09f, MediaTime::zero()), AI::ramp(0.09f, 0.3f, range(7, 10)), AI::ramp(0.3f, 0.2f, range(30, 31)),
          AI::ramp(0.2f, 0, range(33, 35))},
         range(0, 35)},
        {"ramps never overlap",
         {audio(0, 10, L::musicLow), audio(10, 11, L::musicFull), audio(11, 20, L::musicHigh)},
         true,
         {AI::fixed(0.09f, MediaTime::zero()), AI::ramp(0.09f, 0.3f, range(7, 10)), AI::ramp(0.3f, 0.5f, range(10, 13)),
          AI::fixed(0, secs(20))},
         range(0, 13)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto out = AudioInstructionBuilder::musicInstructions(row.steps, row.outro);
        ASSERT_TRUE(out);
        expectInstructions(*out, row.expected);
        EXPECT_EQ(musicRange(*out), row.musicRange);
    }
}

// Empty input is handled differently by the two tracks: music yields no list and a warning, while
// source sound yields a valid list that plays at full volume from the start.
TEST(AudioInstructionBuilder, NoStepsGiveNoMusicAndFullSource) {
    test::LogCapture log;
    EXPECT_FALSE(AudioInstructionBuilder::musicInstructions({}, false));
    EXPECT_EQ(log.count("No final music step"), 1u);
    expectInstructions(AudioInstructionBuilder::sourceInstructions({}), {AI::fixed(1.0f, MediaTime::zero())});
}

// Source ramps last 2 s. A rise from silence starts at the cut, 10 to 12, so nothing is heard of
// the footage before it; a change from an audible level ends at the cut, 8 to 10.
TEST(AudioInstructionBuilder, SourceRampTable) {
    using L = SoundLevel;
    struct Row {
        const char* name;
        std::vector<AudioStep> steps;
        std::vector<AI> expected;
    };
    // In the last row the change at 11 would start at 9, inside the ramp that ends at 10, so it is
    // moved to 10 to 12. In the short row a closing ramp over the last 2 s would have to start at
    // -1, so it starts at zero and runs on past the step's end at 1.
    const Row rows[] = {
        {"silent sound fades in after the cut",
         {audio(0, 10, L::musicFull, false, L::none), audio(10, 20, L::musicFull, false, L::customerFull)},
         {AI::fixed(0, MediaTime::zero()), AI::ramp(0, 1.0f, range(10, 12)), AI::ramp(1.0f, 0, range(18, 20))}},
        {"audible sound changes before the cut",
         {audio(0, 10, L::musicFull, false, L::customerFull), audio(10, 20, L::musicFull, false, L::none)},
         {AI::fixed(1.0f, MediaTime::zero()), AI::ramp(1.0f, 0, range(8, 10)), AI::ramp(1.0f, 0, range(18, 20))}},
        {"short last step closes from the last ramp's end",
         {audio(0, 1, L::musicFull, false, L::customerHigh)},
         // lastEnd is time zero itself (timescale 1), as the plan writes it.
         {AI::fixed(1.2f, MediaTime::zero()), AI::ramp(1.0f, 0, {MediaTime::zero(), secs(2)})}},
        {"the music's flag plays no part",
         {audio(0, 10, L::musicFull, true, L::customerFull), audio(10, 11, L::musicFull, false, L::customerHigh),
          audio(11, 20, L::musicFull, false, L::none)},
         {AI::fixed(1.0f, MediaTime::zero()), AI::ramp(1.0f, 1.2f, range(8, 10)), AI::ramp(1.2f, 0, range(10, 12)),
          AI::ramp(1.0f, 0, range(18, 20))}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        expectInstructions(AudioInstructionBuilder::sourceInstructions(row.steps), row.expected);
    }
}

} // namespace
} // namespace vlm
