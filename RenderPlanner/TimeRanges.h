// Fitting wanted ranges of a clip into allowed ones, and the small range helpers of the planner.
#pragma once

#include "Platform/Media/MediaTime.h"

#include <string>
#include <vector>

namespace vlm::timeRanges {

// The range slid into `allowed`, keeping its duration; a range longer than `allowed` becomes `allowed`. An
// invalid allowed range is logged and the range comes back unchanged.
MediaTimeRange clipped(const MediaTimeRange& range, const MediaTimeRange& allowed);

// "1.5...3" (seconds, at most two decimals).
std::string secondsText(const MediaTimeRange& range);

// The range with min(seconds, half its length) taken off each end, at timescale 120.
MediaTimeRange inset(const MediaTimeRange& range, double seconds);

// The first (n + 1) / 2 and the last n / 2 elements; all of them when n covers the list, none when n < 1.
template <typename T>
std::vector<T> keepingEnds(const std::vector<T>& items, int n) {
    if (n < 1)
        return {};
    if (std::size_t(n) >= items.size())
        return items;
    std::vector<T> out(items.begin(), items.begin() + (n + 1) / 2);
    out.insert(out.end(), items.end() - n / 2, items.end());
    return out;
}

} // namespace vlm::timeRanges
