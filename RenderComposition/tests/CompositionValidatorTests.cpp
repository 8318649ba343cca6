/*
 * Checks the rules a render plan and its video instructions are held to before export, and the
 * wording of the findings. The static checks of CompositionValidator take steps or instructions
 * and return a list of problems, each with a kind and a description. Tests mostly compare the
 * kinds in order, then the full text of a few. stepProblems() also includes the findings of
 * retimedAudioProblems(). The last test goes through VideoCompositionBuilder, whose validate()
 * gathers step and instruction problems into one logged error.
 */
#include "RenderComposition/CompositionValidator.h"

#include "RenderComposition/VideoCompositionBuilder.h"

#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

namespace vlm {
namespace {

using V = CompositionValidator;
using Case = V::Problem::Case;

MediaTimeRange r(double start, double duration) { return MediaTimeRange::seconds(start, duration); }

// The source range covers the main range but not the fade, and the checks below raise no problem
// over that.
CalculatedVideoStep step(ClipType type, MediaTimeRange main, std::optional<MediaTimeRange> fade = std::nullopt) {
    CalculatedVideoStep s;
    s.clip = std::make_shared<RenderClip>(QUrl::fromLocalFile("/x/a.mp4"), type, MediaTime::seconds(60),
                                          Orientation::up, std::nullopt, std::nullopt, std::nullopt);
    s.sourceRange = MediaTimeRange::make(MediaTime::zero(), main.duration);
    s.destinationMainRange = main;
    s.destinationFadeRange = fade;
    return s;
}

// A slow-motion step with its own sound: its audio insert is time-scaled.
CalculatedVideoStep slowStep(MediaTimeRange main) {
    CalculatedVideoStep s = step(ClipType::freefall, main);
    s.isSlowmo = true;
    s.slowMoFactor = DurationScale(1, 3);
    // The source is a third of the main range, in line with the 1 to 3 factor: a 3 s slot plays
    // the second from 10 s to 11 s of the clip.
    s.sourceRange = MediaTimeRange::make(MediaTime::seconds(10), MediaTime::seconds(main.duration.toSeconds() / 3));
    s.needsSourceAudio = true;
    // A new id on each call, so no two slow steps share an audio group.
    s.audioGroup = QUuid::createUuid();
    return s;
}

// Reduces problems to their kinds but keeps order and duplicates, so a comparison also catches a
// wrong order or a repeated finding.
std::vector<Case> kinds(const std::vector<V::Problem>& problems) {
    std::vector<Case> out;
    for (const auto& p : problems)
        out.push_back(p.kind);
    return out;
}

TEST(CompositionValidator, texts) {
    // Seconds are shown with up to three decimals and no trailing zeros. An invalid time has no
    // seconds to show, so its text gives the raw fields, among them a timescale of 0.
    EXPECT_EQ(V::timeText(MediaTime::seconds(1.5)), "1.5s");
    EXPECT_EQ(V::timeText(MediaTime::make(1, 3)), "0.333s");
    EXPECT_NE(V::timeText(MediaTime::invalid()).find("timescale: 0"), std::string::npos);
    EXPECT_EQ(V::rangeText(r(1, 2)), "[1s \u2026 3s] (2s)");
    EXPECT_EQ(V::clipName(step(ClipType::landingAndInterview, r(0, 1))), "landingAndInterview");
    EXPECT_EQ(V::stepText(2, slowStep(r(0, 3))), "step 2 freefall slowmo 1->3 main [0s \u2026 3s] (3s)");
}

TEST(CompositionValidator, stepProblems) {
    struct Row {
        const char* name;
        std::vector<CalculatedVideoStep> steps;
        std::vector<Case> expected;
    };
    // A step has to start where the previous main range ended, with 0 s as the end before the
    // first. Fades do not move that point: in the second row the fade runs to 2.5 s, yet the next
    // step rightly starts at 2 s. A step with an empty main range is accepted if its fade has
    // length. A fade has to start exactly at the end of its main range, so 241/120 s after an end
    // at 240/120 s is already reported.
    const Row rows[] = {
        {"no steps", {}, {Case::noVideoSteps}},
        {"continuous with a cross-fade", {step(ClipType::freefall, r(0, 2), r(2, 0.5)), step(ClipType::canopy, r(2, 3))}, {}},
        {"first step late", {step(ClipType::freefall, r(1, 2))}, {Case::stepDiscontinuity}},
        {"pure cross-fade step", {step(ClipType::freefall, r(0, 0), r(0, 1)), step(ClipType::canopy, r(0, 2))}, {}},
        {"empty step, no fade", {step(ClipType::freefall, r(0, 0)), step(ClipType::canopy, r(0, 2))}, {Case::nonPositiveStepDuration}},
        {"empty step, empty fade", {step(ClipType::freefall, r(0, 0), r(0, 0)), step(ClipType::canopy, r(0, 2))}, {Case::nonPositiveStepDuration}},
        {"fade a tick late", {step(ClipType::freefall, r(0, 2), MediaTimeRange::make(MediaTime::make(241, 120), MediaTime::seconds(0.5)))}, {Case::invalidStepFade}},
        {"invalid main range, next compared with the last good end",
         {step(ClipType::freefall, r(0, 2)), step(ClipType::canopy, MediaTimeRange::invalid()), step(ClipType::landing, r(2, 1))},
         {Case::invalidStepRange}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(kinds(V::stepProblems(row.steps)), row.expected);
    }
    const auto empty = V::stepProblems({step(ClipType::freefall, r(0, 0))});
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0].description(),
              "step 0 (freefall, slowmo 1->1) contributes no body and no fade: main [0s \u2026 0s] (0s), fade nil");
    const auto late = V::stepProblems({step(ClipType::exitInterview, r(1, 2))});
    EXPECT_EQ(late[0].description(), "step 0 (exitInterview) starts at 1s but the previous step ended at 0s");
}

TEST(CompositionValidator, runsOfTimeScaledAudio) {
    // Lays n slow steps of 3 s end to end: run(3, 0) covers 0 to 3 s, 3 to 6 s and 6 to 9 s.
    auto run = [](int n, double from) {
        std::vector<CalculatedVideoStep> steps;
        for (int i = 0; i < n; ++i)
            steps.push_back(slowStep(r(from + 3 * i, 3)));
        return steps;
    };
    // Two in a row are still accepted; the third makes it a problem.
    EXPECT_TRUE(V::retimedAudioProblems(run(2, 0)).empty());
    const auto three = V::retimedAudioProblems(run(3, 0));
    ASSERT_EQ(three.size(), 1u);
    EXPECT_EQ(three[0].description(),
              "3 time-scaled audio inserts run back to back over [0s \u2026 9s] (9s) - three or more wedges the "
              "export (see AudioInsert). Coalesce them, or leave a realtime insert between them: 0s+3s, 3s+3s, 6s+3s");
    // A longer run is one problem that counts all its inserts, not one for each group of three
    // inside it.
    const auto five = V::retimedAudioProblems(run(5, 0));
    ASSERT_EQ(five.size(), 1u);
    EXPECT_EQ(five[0].text.substr(0, 2), "5 ");
    // Two runs of three, broken by a real-time step with its own sound.
    auto steps = run(3, 0);
    // The real-time step fills 9 s to 11 s and the next run starts at 11 s. With no gap in the
    // timeline, the check through stepProblems() below yields just the two audio findings and no
    // discontinuity.
    CalculatedVideoStep plain = step(ClipType::canopy, r(9, 2));
    plain.needsSourceAudio = true;
    plain.audioGroup = QUuid::createUuid();
    steps.push_back(plain);
    for (auto& s : run(3, 11))
        steps.push_back(s);
    EXPECT_EQ(V::retimedAudioProblems(steps).size(), 2u);
    EXPECT_EQ(kinds(V::stepProblems(steps)), (std::vector{Case::adjacentRetimedAudio, Case::adjacentRetimedAudio}));
}

TEST(CompositionValidator, instructionProblems) {
    MediaComposition composition;
    // Gives ids 1, 2 and 5 to audio and 3 and 4 to video, so layer instructions for 3 and 4 name
    // real video tracks and 7 names none.
    for (int i = 0; i < 5; ++i)
        composition.addTrack(i < 2 || i == 4 ? MediaType::audio : MediaType::video);
    const std::vector steps{step(ClipType::freefall, r(0, 2), r(2, 1)), step(ClipType::canopy, r(2, 3))};
    VideoComposition video;
    EXPECT_EQ(kinds(V::instructionProblems(video, composition, steps)), std::vector{Case::noInstructions});

    // The first instruction is good and each later one breaks one rule: an unknown track, zero
    // length, an invalid range, and a start at 2 s inside the instruction that runs from 2 s to 5
    // s.
    video.addInstruction({VideoCompositionLayerInstruction(3)}, r(0, 2));
    video.addInstruction({VideoCompositionLayerInstruction(4), VideoCompositionLayerInstruction(7)}, r(2, 3));
    video.addInstruction({VideoCompositionLayerInstruction(3)}, r(2.5, 0));
    video.addInstruction({VideoCompositionLayerInstruction(3)}, MediaTimeRange::invalid());
    video.addInstruction({VideoCompositionLayerInstruction(3)}, r(2, 1));
    const auto problems = V::instructionProblems(video, composition, steps);
    ASSERT_EQ(kinds(problems), (std::vector{Case::layerInstructionUnknownTrack, Case::nonPositiveInstructionDuration,
                                           Case::invalidInstructionRange, Case::overlappingInstructions}));
    EXPECT_EQ(problems[0].description(), "instruction 1 references track 7 which is not in the composition [1, 2, 3, 4, 5]");
    // The steps named are those active at 2.5 s. Step 0 has a main range that ends at 2 s, but its
    // fade runs from 2 s to 3 s, so it is listed beside step 1.
    EXPECT_EQ(problems[1].description(),
              "instruction 2 has non-positive duration [2.5s \u2026 2.5s] (0s) - likely source: step 0 freefall main "
              "[0s \u2026 2s] (2s); step 1 canopy main [2s \u2026 5s] (3s)");
    // The number here is not the order of adding: the instruction from 2 s to 3 s was added fifth,
    // while the zero-length one, added third, is also called instruction 2 above.
    EXPECT_EQ(problems[3].description(), "instruction 2 starts at 2s but the previous instruction runs to 5s");
    EXPECT_EQ(V::likelySource(MediaTime::seconds(9), steps), "no plan step at 9s");
}

TEST(CompositionValidator, builderLogsTheFindingsAsOneErrorLine) {
    MediaComposition composition;
    // Nothing is built before validate() runs, so the builder holds no instructions and that
    // finding joins the late step.
    VideoCompositionBuilder builder(composition, {Resolution::_720p, false});
    const RenderPlan plan({step(ClipType::freefall, r(1, 2))}, std::nullopt, MediaTime::zero(), MediaTime::seconds(2),
                          std::nullopt, std::nullopt, {}, nullptr, {RenderKind::main, RenderSource::both});
    test::LogCapture log;
    builder.validate(plan);
    const auto errors = log.texts(log::Error);
    ASSERT_EQ(errors.size(), 1u);
    // Compares the summary alone; the dump of the plan steps that follows is checked just by its
    // opening words.
    EXPECT_EQ(errors[0].substr(0, errors[0].find("Plan steps:")),
              "Invalid render composition - 2 problem(s) before export (1 step(s), 0 instruction(s)):\n"
              "  - step 0 (freefall) starts at 1s but the previous step ended at 0s\n"
              "  - video composition has no instructions\n");
    EXPECT_NE(errors[0].find("Plan steps:\nCalculatedVideoStep(clip: file:///x/a.mp4"), std::string::npos);

    // A second capture keeps the error from the first builder out of the count below.
    test::LogCapture quiet;
    VideoCompositionBuilder good(composition, {Resolution::_720p, false});
    good.validate(RenderPlan({}, std::nullopt, MediaTime::zero(), MediaTime::seconds(2), std::nullopt, std::nullopt,
                             {}, nullptr, {RenderKind::main, RenderSource::both}));
    EXPECT_EQ(quiet.texts(log::Error).size(), 1u) << "a plan without steps is still reported";
}

} // namespace
} // namespace vlm
