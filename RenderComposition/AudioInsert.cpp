/*
 * Merges neighbouring plan steps that share source sound into single inserts, and finds the span
 * of the output that shows footage. inserts walks the steps once, finds where each run ends and
 * lets make build one source range and one destination range from the run's first and last step.
 * make does not look at the steps between, so a run has to be continuous in the source.
 */
#include "RenderComposition/AudioInsert.h"

namespace vlm {

std::optional<AudioInsert> AudioInsert::make(const std::vector<CalculatedVideoStep>& steps, size_t first,
                                             size_t last) {
    const auto& head = steps.at(first);
    const auto& tail = steps.at(last);
    const MediaTime fade = tail.destinationFadeRange ? tail.destinationFadeRange->duration : MediaTime::zero();
    // The tail's fade is taken off the source length: a head starting at 2 s and a tail ending at
    // 10 s with a 1 s fade give 7 s.
    const MediaTime sourceDuration = tail.sourceRange.end() - head.sourceRange.start - fade;
    if (!(MediaTime::zero() < sourceDuration))
        return std::nullopt;
    AudioInsert insert;
    insert.clip = head.clip;
    insert.sourceRange = MediaTimeRange::make(head.sourceRange.start, sourceDuration);
    insert.destinationStart = head.destinationMainRange.start;
    insert.destinationDuration = tail.destinationMainRange.end() - head.destinationMainRange.start;
    insert.isScaled = head.isSlowmo;
    return insert;
}

std::map<size_t, AudioInsert> AudioInsert::inserts(const std::vector<CalculatedVideoStep>& steps) {
    std::map<size_t, AudioInsert> out;
    size_t index = 0;
    while (index < steps.size()) {
        if (!steps[index].needsSourceAudio) {
            ++index;
            continue;
        }
        const size_t first = index;
        size_t last = index;
        // The test for a group comes first because two absent groups compare equal; without it,
        // neighbouring ungrouped steps would merge.
        while (steps[last].audioGroup && last + 1 < steps.size() && steps[last + 1].audioGroup == steps[last].audioGroup &&
               steps[last + 1].needsSourceAudio)
            ++last;
        if (auto insert = make(steps, first, last))
            out.emplace(first, std::move(*insert));
        // Moves past the whole run even when make gave nothing, so no step lands in two runs.
        index = last + 1;
    }
    return out;
}

std::optional<MediaTimeRange> colourProcessableRange(const std::vector<CalculatedVideoStep>& steps) {
    const CalculatedVideoStep* first = nullptr;
    const CalculatedVideoStep* last = nullptr;
    for (const auto& step : steps) {
        if (!step.clip || clipType::isPrerendered(step.clip->type()))
            continue;
        if (!first)
            first = &step;
        last = &step;
    }
    if (!first)
        return std::nullopt;
    // Only the two ends are chosen, so a pre-rendered step between two footage steps falls inside
    // the range.
    return MediaTimeRange::fromTo(first->destinationMainRange.start, last->destinationMainRange.end());
}

} // namespace vlm
