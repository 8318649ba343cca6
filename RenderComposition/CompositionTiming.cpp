/*
 * Tests a plan's times against a grid of 1/120 s and turns the suspicious ones into text lines.
 * compositionTimingIssues walks the plan and passes its times to check, going through checkRange
 * for ranges and checkInstructions for audio instructions; the findings gather in one list, in
 * plan order. assertNoCompositionTimingDrift joins that list into a single log entry.
 */
#include "RenderComposition/CompositionTiming.h"

#include "Platform/Log/Log.h"

#include <cmath>
#include <cstdio>

namespace vlm {

namespace {

constexpr int32_t kEditGrid = 120;
constexpr double kNearMiss = 1e-6;

void check(std::vector<std::string>& issues, const std::string& label, const MediaTime& t) {
    // Must come first: a time that is not finite has no nearest grid point to compare with.
    if (!t.isNumeric()) {
        issues.push_back(label + " is not finite: " + timingText(t));
        return;
    }
    const MediaTime nearest = t.convertScale(kEditGrid, MediaTimeRounding::RoundHalfAwayFromZero);
    if (t == nearest)
        return;
    // The distance decides: 0.5000005 s is 5e-7 s from 60/120 and is reported, while 1/25 s lies
    // 4.8 grid steps in, about 0.0017 s from 5/120, and passes as a real off-grid time.
    const double drift = std::fabs(t.toSeconds() - nearest.toSeconds());
    if (drift < kNearMiss) {
        char text[64];
        std::snprintf(text, sizeof text, "%g", drift);
        issues.push_back(label + " is a near-miss on the 120Hz edit grid: " + timingText(t) + " nearest:" +
                         timingText(nearest) + " drift:" + text);
    }
}

void checkRange(std::vector<std::string>& issues, const std::string& label, const MediaTimeRange& r) {
    check(issues, label + ".start", r.start);
    // The end needs its own check: 0.004 s and 0.0043333 s are both far off the grid, yet their
    // sum lies about 3e-8 s from 1/120 s.
    check(issues, label + ".end", r.end());
    check(issues, label + ".duration", r.duration);
}

void checkInstructions(std::vector<std::string>& issues, const std::string& name,
                       const std::vector<AudioInstruction>& instructions) {
    for (size_t i = 0; i < instructions.size(); ++i) {
        const std::string label = name + "[" + std::to_string(i) + "]";
        const auto& instruction = instructions[i];
        // A ramp is judged by its whole range, the other kinds by their single time.
        if (instruction.kind == AudioInstruction::Kind::ramp)
            checkRange(issues, label + ".timeRange", instruction.timeRange);
        else
            check(issues, label + ".time", instruction.time);
    }
}

} // namespace

std::string timingText(const MediaTime& t) {
    char text[96];
    // Nine decimals keep a drift below 1e-6 s visible; 60/120 reads "0.500000000s[60/120]".
    std::snprintf(text, sizeof text, "%.9fs[%lld/%d]", t.toSeconds(), static_cast<long long>(t.value), t.timescale);
    return text;
}

std::vector<std::string> compositionTimingIssues(const RenderPlan& plan) {
    std::vector<std::string> issues;
    if (plan.creschendo())
        check(issues, "creschendo", *plan.creschendo());
    if (plan.musicRange())
        checkRange(issues, "musicRange", *plan.musicRange());
    const auto& steps = plan.videoSteps();
    for (size_t i = 0; i < steps.size(); ++i) {
        const std::string label = "videoSteps[" + std::to_string(i) + "]";
        checkRange(issues, label + ".destinationMainRange", steps[i].destinationMainRange);
        if (steps[i].destinationFadeRange)
            checkRange(issues, label + ".destinationFadeRange", *steps[i].destinationFadeRange);
    }
    if (plan.musicInstructions())
        checkInstructions(issues, "musicInstructions", *plan.musicInstructions());
    checkInstructions(issues, "sourceInstructions", plan.sourceInstructions());
    return issues;
}

void assertNoCompositionTimingDrift(const RenderPlan& plan, const char* file, int line) {
    const auto issues = compositionTimingIssues(plan);
    if (issues.empty())
        return;
    std::string text = "[CompositionTiming] RenderPlan contains near-miss composition timing.\n";
    for (size_t i = 0; i < issues.size(); ++i)
        text += (i ? "\n" : "") + issues[i];
    log::write(log::Error, text, file, "assertNoCompositionTimingDrift(file:line:)", line);
}

} // namespace vlm
