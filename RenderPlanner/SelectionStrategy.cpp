/*
 * Computes the part of a clip that a recipe step shows. Each kind first proposes a range, from
 * interest points, a selfie search or plain position, and most then bound it by the trimmed range
 * or a narrower window. When a selfie search finds nothing, the middle of the searched range takes
 * its place, so only a missing interest point leaves a valid kind without an answer.
 */
#include "RenderPlanner/SelectionStrategy.h"

#include "RenderPlanner/TimeRanges.h"
#include "RenderTypes/InterestPoint.h"

#include <algorithm>

namespace vlm {
namespace {

// May reach past the clip's ends (4 s around 1 s gives -1 s to 3 s), so callers clip the result.
MediaTimeRange centredOn(const MediaTime& x, const MediaTime& duration) {
    return {x - duration.multiplyByRatio(1, 2), duration};
}

MediaTime middle(const MediaTimeRange& r) { return r.start + r.duration.multiplyByRatio(1, 2); }

std::optional<MediaTime> pointTime(const Clipish& clip, InterestType type) {
    const auto point = clip.interestPoint(type);
    if (!point)
        return std::nullopt;
    return MediaTime::seconds(point->locationSeconds());
}

} // namespace

// The second number is a length, not an end: -1.5 with 5 ends at 3.5.
const MediaTimeRange& SelectionStrategy::exitRange() {
    static const MediaTimeRange r = MediaTimeRange::seconds(-1.5, 5);
    return r;
}

const MediaTimeRange& SelectionStrategy::openingRange() {
    static const MediaTimeRange r = MediaTimeRange::seconds(-2, 4);
    return r;
}

// Holds the clip by reference across its awaits, so the caller must keep the clip alive until the
// task is done.
QCoro::Task<std::optional<MediaTimeRange>> SelectionStrategy::selection(Clipish& clip, bool portrait) const {
    const MediaTimeRange trimmed = clip.trimmedRange();
    switch (kind) {
    case Kind::freefallExit:
    case Kind::freefallOpening: {
        const auto at = pointTime(clip, kind == Kind::freefallExit ? InterestType::exit : InterestType::opening);
        if (!at)
            co_return std::nullopt;
        // With the exit at 10 s, exitRange() gives 8.5 s to 13.5 s before clipping.
        co_return timeRanges::clipped(MediaTimeRange::fromTo(*at + withRange.start, *at + withRange.end()), trimmed);
    }
    case Kind::freefallSelfie: {
        const auto exit = pointTime(clip, InterestType::exit);
        const auto opening = pointTime(clip, InterestType::opening);
        if (!exit || !opening) {
            // A local in the coroutine frame, so it outlives the awaited task that runs on it.
            const SelectionStrategy fallback = bestAverageSelfie(duration);
            auto task = fallback.selection(clip, portrait);
            co_return co_await task;
        }
        // Leave a sixth of the freefall out at each end: the first seconds tumble, the last are the wave-off.
        const MediaTimeRange freefall = trimmed.intersection(MediaTimeRange::fromTo(*exit, *opening));
        const double d = freefall.duration.toSeconds();
        const double m = std::min(d / 6, d / 2);
        // A freefall from 10 s to 70 s has m = 10 and is searched from 20 s to 60 s.
        const MediaTimeRange search = MediaTimeRange::seconds(freefall.start.toSeconds() + m, d - 2 * m);
        const auto found = co_await clip.bestSelfieRange(search, duration, portrait);
        // Bounded by the freefall rather than the search range, so a cut centred near the edge of
        // the search may use some of the footage left out there.
        co_return timeRanges::clipped(found ? *found : centredOn(middle(search), duration), freefall);
    }
    case Kind::centre:
        co_return timeRanges::clipped(centredOn(middle(trimmed), duration), trimmed);
    case Kind::bestSelfie: {
        const auto best = co_await clip.bestSelfie(trimmed);
        // The search gives a moment, not a range, so the wanted length is laid around it.
        co_return timeRanges::clipped(centredOn(best ? *best : middle(trimmed), duration), trimmed);
    }
    case Kind::bestAverageSelfie: {
        const auto found = co_await clip.bestSelfieRange(trimmed, duration, portrait);
        co_return timeRanges::clipped(found ? *found : centredOn(middle(trimmed), duration), trimmed);
    }
    case Kind::bestLandingSelfie: {
        MediaTimeRange search = trimmed;
        if (clip.type() == ClipType::landingAndInterview) {
            // A landing at 100 s narrows the search to 90 s to 105 s, keeping the interview's
            // faces from winning; without the point the whole trimmed range is searched.
            if (const auto landing = pointTime(clip, InterestType::landing))
                search = timeRanges::clipped(MediaTimeRange::fromTo(*landing - 10.0, *landing + 5.0), trimmed);
        }
        const auto best = co_await clip.bestSelfie(search);
        co_return timeRanges::clipped(centredOn(best ? *best : middle(search), duration), search);
    }
    case Kind::last:
        co_return timeRanges::clipped({trimmed.end() - duration, duration}, trimmed);
    case Kind::skip:
        // RecipeClipStep::run() tests for skip beforehand; its shot() would refuse this empty
        // range as too short.
        co_return MediaTimeRange::zero();
    case Kind::full:
        co_return trimmed;
    case Kind::freefall: {
        const auto exit = pointTime(clip, InterestType::exit);
        const auto opening = pointTime(clip, InterestType::opening);
        if (!exit || !opening)
            co_return std::nullopt;
        // An exit at 12 s and an opening at 60 s give 10 s to 65 s.
        co_return timeRanges::clipped(MediaTimeRange::fromTo(*exit - 2.0, *opening + 5.0), trimmed);
    }
    }
    co_return std::nullopt;
}

} // namespace vlm
