/*
 * Checks how a render plan's times are compared with a 120 Hz edit grid. Times on the grid pass,
 * and so do times clearly off it; a time that misses a grid point by nanoseconds, or is not
 * finite, becomes an issue. The helpers build plans whose times are clean by default, so each test
 * plants its own bad values. compositionTimingIssues() returns the issues as text in plan order,
 * and assertNoCompositionTimingDrift() logs the same texts as an error.
 */
#include "RenderComposition/CompositionTiming.h"

#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace vlm {
namespace {

// Counts in grid units of 1/120 s, so t120(60) is half a second and every result lies exactly on
// the grid.
MediaTime t120(int64_t units) { return MediaTime::make(units, 120); }

std::shared_ptr<RenderClip> clip(ClipType type = ClipType::freefall) {
    return std::make_shared<RenderClip>(QUrl::fromLocalFile("/footage/clip.mp4"), type, t120(12000), std::nullopt,
                                        std::nullopt, std::nullopt, std::nullopt);
}

// The source range starts at zero and copies the main duration, so an off-grid main duration would
// also put the source range off the grid. An off-grid main start does not.
CalculatedVideoStep step(MediaTimeRange main, std::optional<MediaTimeRange> fade = std::nullopt) {
    CalculatedVideoStep s;
    s.clip = clip();
    s.sourceRange = MediaTimeRange::make(t120(0), main.duration);
    s.destinationMainRange = main;
    s.destinationFadeRange = fade;
    return s;
}

RenderPlan plan(std::vector<CalculatedVideoStep> steps, std::vector<AudioInstruction> source = {},
                std::optional<std::vector<AudioInstruction>> music = std::nullopt,
                std::optional<MediaTime> creschendo = std::nullopt) {
    return RenderPlan(std::move(steps), creschendo, MediaTime::zero(), MediaTime::zero(), std::nullopt,
                      std::move(music), std::move(source), nullptr, {RenderKind::main, RenderSource::both});
}

TEST(CompositionTiming, TimesOnTheGridOrWellOffItPass) {
    // Other timescales pass when their value lands on the grid: 1/30 s equals 4/120 and
    // 90000/90000 s equals 120/120.
    const RenderPlan p = plan({step(MediaTimeRange::make(t120(0), t120(600)), MediaTimeRange::make(t120(540), t120(60))),
                               // 1 ms off the grid is a deliberate time, not drift.
                               step(MediaTimeRange::make(MediaTime::make(5001, 1000), t120(240)))},
                              {AudioInstruction::fixed(1, MediaTime::make(1, 30)),
                               AudioInstruction::ramp(1, 0, MediaTimeRange::make(t120(120), t120(60)))},
                              std::vector{AudioInstruction::fixed(0.5f, MediaTime::make(90000, 90000))}, t120(300));
    EXPECT_TRUE(compositionTimingIssues(p).empty());
    test::LogCapture log;
    assertNoCompositionTimingDrift(p);
    EXPECT_TRUE(log.texts(log::Error).empty());
}

TEST(CompositionTiming, NearMissesAndNonFiniteTimesAreListedInPlanOrder) {
    const MediaTime hairAfterOne = MediaTime::make(120000001, 120000000); // 1 s + 8.3 ns
    const RenderPlan p = plan({step(MediaTimeRange::make(t120(0), t120(120))),
                               step(MediaTimeRange::make(hairAfterOne, t120(120)))},
                              {AudioInstruction::fixed(1, t120(0)), AudioInstruction::fixed(1, MediaTime::invalid()),
                               AudioInstruction::fixed(1, MediaTime::positiveInfinity())},
                              std::nullopt, hairAfterOne);
    const auto issues = compositionTimingIssues(p);
    // A negative drift marks a row whose whole text must match. For the others the text up to
    // "drift:" must match exactly and the number after it is parsed and compared with a tolerance,
    // so its printed digits may vary.
    struct Expected { std::string prefix; double drift; };
    const Expected expected[] = {
        {"creschendo is a near-miss on the 120Hz edit grid: 1.000000008s[120000001/120000000] nearest:1.000000000s[120/120] drift:", 1.0 / 120000000},
        {"videoSteps[1].destinationMainRange.start is a near-miss on the 120Hz edit grid: 1.000000008s[120000001/120000000] nearest:1.000000000s[120/120] drift:", 1.0 / 120000000},
        {"videoSteps[1].destinationMainRange.end is a near-miss on the 120Hz edit grid: 2.000000008s[240000001/120000000] nearest:2.000000000s[240/120] drift:", 1.0 / 120000000},
        {"sourceInstructions[1].time is not finite: nans[0/0]", -1},
        {"sourceInstructions[2].time is not finite: infs[0/0]", -1},
    };
    // Stops the test on a count mismatch, since the loop indexes expected with the position in
    // issues.
    ASSERT_EQ(issues.size(), std::size(expected));
    for (size_t i = 0; i < issues.size(); ++i) {
        SCOPED_TRACE(issues[i]);
        if (expected[i].drift < 0) {
            EXPECT_EQ(issues[i], expected[i].prefix);
            continue;
        }
        ASSERT_EQ(issues[i].substr(0, expected[i].prefix.size()), expected[i].prefix);
        EXPECT_NEAR(std::stod(issues[i].substr(expected[i].prefix.size())), expected[i].drift, 1e-13);
    }

    test::LogCapture log;
    // The call returns normally even with issues present; its effect is seen in the log, where
    // five issues make one error with one issue per row.
    assertNoCompositionTimingDrift(p);
    const auto errors = log.texts(log::Error);
    ASSERT_EQ(errors.size(), 1u);
    std::string joined;
    for (size_t i = 0; i < issues.size(); ++i)
        joined += (i ? "\n" : "") + issues[i];
    EXPECT_EQ(errors[0], "[CompositionTiming] RenderPlan contains near-miss composition timing.\n" + joined);
}

TEST(CompositionTiming, RampsAndFadesAreCheckedAsRanges) {
    // 1 ns is a near miss of grid point zero when used as a duration. Added to a start on the grid
    // it also makes the end a near miss, so each range below yields an end and a duration issue
    // but none for its start.
    const MediaTime hair = MediaTime::make(1, 1000000000); // 1 ns
    const RenderPlan p = plan({step(MediaTimeRange::make(t120(0), t120(240)), MediaTimeRange::make(t120(180), hair))},
                              {}, std::vector{AudioInstruction::ramp(0, 1, MediaTimeRange::make(t120(0), hair))});
    std::vector<std::string> labels;
    // Keeps the text before the first space, which is the path of the offending field.
    for (const auto& issue : compositionTimingIssues(p))
        labels.push_back(issue.substr(0, issue.find(' ')));
    // The ramp's 1 ns shows up twice, first through the plan's musicRange and again under the
    // instruction itself.
    const std::vector<std::string> expected = {
        "musicRange.end", "musicRange.duration", "videoSteps[0].destinationFadeRange.end",
        "videoSteps[0].destinationFadeRange.duration", "musicInstructions[0].timeRange.end",
        "musicInstructions[0].timeRange.duration"};
    EXPECT_EQ(labels, expected);
}

} // namespace
} // namespace vlm
