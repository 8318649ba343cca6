/*
 * Checks timing on two levels and returns the findings as lists. stepProblems walks the plan's
 * steps with a running expected start, then appends what retimedAudioProblems finds in the audio
 * inserts derived from the same steps. instructionProblems checks the built instructions one by
 * one, asks likelySource which steps may have caused an empty one, and then sorts the usable ones
 * to look for overlaps. The text helpers feed the messages, and no state outlives a call.
 */
#include "RenderComposition/CompositionValidator.h"

#include "RenderComposition/AudioInsert.h"
#include "VLMHelpers/PhotoHelpers.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace vlm {

namespace {

using Problem = CompositionValidator::Problem;
using Case = Problem::Case;

std::string fadeText(const std::optional<MediaTimeRange>& f) {
    return f ? CompositionValidator::rangeText(*f) : "nil";
}

// Guards the comparisons and sums that follow, which mean little on indefinite or infinite times.
bool numericRange(const MediaTimeRange& r) { return r.isValid() && r.start.isNumeric() && r.duration.isNumeric(); }

} // namespace

std::string CompositionValidator::timeText(const MediaTime& t) {
    if (t.isNumeric())
        return decimals(t.toSeconds(), 3) + "s";
    return fmt::format("CMTime(value: {}, timescale: {}, flags: {}, epoch: {})", t.value, t.timescale,
                       static_cast<unsigned>(t.flags), t.epoch);
}

std::string CompositionValidator::rangeText(const MediaTimeRange& r) {
    return '[' + timeText(r.start) + " \u2026 " + timeText(r.start + r.duration) + "] (" + timeText(r.duration) + ")";
}

// Looks the text up by the type's numeric value, so the table rows must follow the enum order from
// zero. Underscores are then dropped and the letter after each is capitalised:
// landing_and_interview becomes landingAndInterview.
std::string CompositionValidator::clipName(const CalculatedVideoStep& step) {
    if (!step.clip)
        return "nil";
    // The stored texts are the case names in snake case.
    const std::string raw(EnumTexts<ClipType>::table[static_cast<size_t>(step.clip->type())].second);
    std::string out;
    bool upper = false;
    for (char c : raw) {
        if (c == '_') {
            upper = true;
            continue;
        }
        out.push_back(upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c);
        upper = false;
    }
    return out;
}

std::string CompositionValidator::stepText(size_t index, const CalculatedVideoStep& step) {
    std::string s = "step " + std::to_string(index) + " " + clipName(step);
    if (step.isSlowmo)
        s += " slowmo " + step.slowMoFactor.description();
    return s + " main " + rangeText(step.destinationMainRange);
}

std::vector<Problem> CompositionValidator::stepProblems(const std::vector<CalculatedVideoStep>& steps) {
    if (steps.empty())
        return {{Case::noVideoSteps, "plan has no video steps"}};
    std::vector<Problem> out;
    MediaTime expected = MediaTime::zero();
    for (size_t i = 0; i < steps.size(); ++i) {
        const auto& step = steps[i];
        const MediaTimeRange& M = step.destinationMainRange;
        const auto& F = step.destinationFadeRange;
        const std::string head = "step " + std::to_string(i) + " (" + clipName(step);
        if (!numericRange(M)) {
            out.push_back({Case::invalidStepRange, head + ") has an invalid main range: " + rangeText(M)});
            // Leaves expected as it was, so the next step is compared with the end of the last
            // step whose range was usable.
            continue;
        }
        const MediaTime fadeDuration = F ? F->duration : MediaTime::zero();
        // An empty body is allowed as long as the fade has a positive length; a negative body is
        // reported whatever the fade.
        if (M.duration < MediaTime::zero() || (M.duration == MediaTime::zero() && !(MediaTime::zero() < fadeDuration)))
            out.push_back({Case::nonPositiveStepDuration, head + ", slowmo " + step.slowMoFactor.description() +
                                                              ") contributes no body and no fade: main " +
                                                              rangeText(M) + ", fade " + fadeText(F)});
        // Compared exactly, while the message shows three decimals: 2 s against 2.0001 s is a
        // finding although both read "2s".
        if (!(M.start == expected))
            out.push_back({Case::stepDiscontinuity, head + ") starts at " + timeText(M.start) +
                                                        " but the previous step ended at " + timeText(expected)});
        // A fade starts where its own body ends, so it lies over the start of the next step and is
        // left out of expected.
        if (F && (!F->isValid() || F->duration < MediaTime::zero() || !(F->start == M.end())))
            out.push_back({Case::invalidStepFade, head + ") has an invalid fade range: " + rangeText(*F)});
        // Follows the actual end even after a finding, so one gap is reported once: with steps at
        // 0-2, 2.5-4 and 4-5 s, the second alone is named.
        expected = M.end();
    }
    auto audio = retimedAudioProblems(steps);
    out.insert(out.end(), audio.begin(), audio.end());
    return out;
}

std::vector<Problem> CompositionValidator::retimedAudioProblems(const std::vector<CalculatedVideoStep>& steps) {
    // Filled completely before pointers into it are taken below; a later push_back could move the
    // elements.
    std::vector<AudioInsert> scaled;
    for (const auto& [index, insert] : AudioInsert::inserts(steps)) // in step order
        if (insert.isScaled)
            scaled.push_back(insert);
    std::vector<Problem> out;
    if (scaled.size() < 3)
        return out;
    std::vector<const AudioInsert*> run;
    // Reports the current run if it has three or more inserts, and empties it in either case. Four
    // touching inserts give one finding of four, not two of three.
    auto close = [&] {
        if (run.size() >= 3) {
            std::string detail;
            for (size_t k = 0; k < run.size(); ++k)
                detail += (k ? ", " : "") + timeText(run[k]->destinationStart) + "+" +
                          timeText(run[k]->destinationDuration);
            const MediaTimeRange range = MediaTimeRange::fromTo(
                run.front()->destinationStart, run.back()->destinationStart + run.back()->destinationDuration);
            out.push_back({Case::adjacentRetimedAudio,
                           std::to_string(run.size()) + " time-scaled audio inserts run back to back over " +
                               rangeText(range) +
                               " - three or more wedges the export (see AudioInsert). Coalesce them, or leave a "
                               "realtime insert between them: " +
                               detail});
        }
        run.clear();
    };
    for (const auto& insert : scaled) {
        // Real-time inserts were filtered out above, but the time they take remains as a gap:
        // scaled audio at 2-4 s and 6-8 s with a real-time insert between does not touch, so the
        // run ends.
        if (!run.empty() && !(run.back()->destinationStart + run.back()->destinationDuration == insert.destinationStart))
            close();
        run.push_back(&insert);
    }
    // The last run has no following gap to close it.
    close();
    return out;
}

std::string CompositionValidator::likelySource(const MediaTime& t, const std::vector<CalculatedVideoStep>& steps) {
    std::string out;
    for (size_t i = 0; i < steps.size(); ++i) {
        const auto& step = steps[i];
        const MediaTime end =
            step.destinationFadeRange ? step.destinationFadeRange->end() : step.destinationMainRange.end();
        // Both ends count, so a time on a cut names both neighbours: 2 s matches steps at 0-2 s
        // and 2-5 s.
        if (!(t < step.destinationMainRange.start) && !(end < t))
            out += (out.empty() ? "" : "; ") + stepText(i, step);
    }
    return out.empty() ? "no plan step at " + timeText(t) : out;
}

std::vector<Problem> CompositionValidator::instructionProblems(const VideoComposition& video,
                                                               const MediaComposition& composition,
                                                               const std::vector<CalculatedVideoStep>& steps) {
    if (video.instructions.empty())
        return {{Case::noInstructions, "video composition has no instructions"}};
    std::vector<int> known;
    for (const auto& track : composition.tracks())
        known.push_back(track.trackId());
    std::vector<Problem> out;
    for (size_t i = 0; i < video.instructions.size(); ++i) {
        const auto& instruction = video.instructions[i];
        const MediaTimeRange& R = instruction.timeRange;
        if (!numericRange(R)) {
            out.push_back({Case::invalidInstructionRange,
                           "instruction " + std::to_string(i) + " has an invalid time range: " + rangeText(R)});
            continue;
        }
        if (!(MediaTime::zero() < R.duration))
            out.push_back({Case::nonPositiveInstructionDuration,
                           "instruction " + std::to_string(i) + " has non-positive duration " + rangeText(R) +
                               " - likely source: " + likelySource(R.start, steps)});
        for (const auto& layer : instruction.layers)
            if (std::find(known.begin(), known.end(), layer.trackId()) == known.end())
                out.push_back({Case::layerInstructionUnknownTrack,
                               "instruction " + std::to_string(i) + " references track " +
                                   std::to_string(layer.trackId()) + " which is not in the composition [" +
                                   fmt::format("{}", fmt::join(known, ", ")) + "]"});
    }
    std::vector<const VideoCompositionInstruction*> sorted;
    // Empty instructions were reported above and could otherwise show up again as overlaps: one of
    // no length at 2 s lies inside another at 0-4 s.
    for (const auto& instruction : video.instructions)
        if (instruction.timeRange.isValid() && MediaTime::zero() < instruction.timeRange.duration)
            sorted.push_back(&instruction);
    // The overlap check compares neighbours, so the order must be by start; equal starts keep
    // their list order.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) {
        return a->timeRange.start < b->timeRange.start;
    });
    for (size_t k = 1; k < sorted.size(); ++k) {
        const MediaTime previousEnd = sorted[k - 1]->timeRange.end();
        // Touching is fine and a gap is not reported: after 0-2 s, a start at 1.9 s is a finding,
        // one at 2 s or 3 s is not.
        if (sorted[k]->timeRange.start < previousEnd)
            out.push_back({Case::overlappingInstructions, "instruction " + std::to_string(k) + " starts at " +
                                                              timeText(sorted[k]->timeRange.start) +
                                                              " but the previous instruction runs to " +
                                                              timeText(previousEnd)});
    }
    return out;
}

} // namespace vlm
