/*
 * Fits and trims clip ranges by plain arithmetic, without shared state.
 */
#include "RenderPlanner/TimeRanges.h"

#include "Platform/Log/Log.h"
#include "TYHelpers/LogFatalError.h"
#include "VLMHelpers/PhotoHelpers.h"

#include <algorithm>

namespace vlm::timeRanges {

MediaTimeRange clipped(const MediaTimeRange& range, const MediaTimeRange& allowed) {
    if (!allowed.isValid()) {
        VLM_LOGE("AllowedRange is invalid");
        return range;
    }
    if (range.start >= allowed.start && range.end() <= allowed.end())
        return range;
    // Tested before the slides, because a range too long for `allowed` would stick out at the
    // other end after either one.
    if (allowed.duration < range.duration)
        return allowed;
    if (range.start < allowed.start)
        return {allowed.start, range.duration};
    // With 0 to 10 allowed, 8 to 12 becomes 6 to 10.
    if (range.end() > allowed.end())
        return {allowed.end() - range.duration, range.duration};
    logFatalError("this should be a logical impossibility!");
}

std::string secondsText(const MediaTimeRange& range) {
    return decimals(range.start.toSeconds(), 2) + "..." + decimals(range.end().toSeconds(), 2);
}

MediaTimeRange inset(const MediaTimeRange& range, double seconds) {
    // The cap keeps the length from going negative: 2 seconds off 10 to 13 takes 1.5 from each
    // end, leaving an empty range at 11.5.
    const double s = std::min(seconds, range.duration.toSeconds() / 2);
    return MediaTimeRange::seconds(range.start.toSeconds() + s, range.duration.toSeconds() - 2 * s);
}

} // namespace vlm::timeRanges
