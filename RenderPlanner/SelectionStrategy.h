// Which part of a clip a recipe step shows, and the range of a concrete clip that a choice gives.
#pragma once

#include "Platform/Media/MediaTime.h"
#include "RenderTypes/Clipish.h"

#include <QCoroTask>

#include <optional>

namespace vlm {

struct SelectionStrategy {
    enum class Kind {
        freefallExit,
        freefallOpening,
        freefallSelfie,
        centre,
        bestSelfie,
        bestAverageSelfie,
        bestLandingSelfie,
        last,
        skip,
        full,
        freefall,
    };

    Kind kind = Kind::full;
    // Relative to the interest point (freefallExit, freefallOpening).
    MediaTimeRange withRange = MediaTimeRange::zero();
    // The wanted length (freefallSelfie to last).
    MediaTime duration = MediaTime::zero();

    static SelectionStrategy freefallExit(MediaTimeRange r) { return {Kind::freefallExit, r, MediaTime::zero()}; }
    static SelectionStrategy freefallOpening(MediaTimeRange r) { return {Kind::freefallOpening, r, MediaTime::zero()}; }
    static SelectionStrategy freefallSelfie(MediaTime d) { return {Kind::freefallSelfie, MediaTimeRange::zero(), d}; }
    static SelectionStrategy centre(MediaTime d) { return {Kind::centre, MediaTimeRange::zero(), d}; }
    static SelectionStrategy bestSelfie(MediaTime d) { return {Kind::bestSelfie, MediaTimeRange::zero(), d}; }
    static SelectionStrategy bestAverageSelfie(MediaTime d) {
        return {Kind::bestAverageSelfie, MediaTimeRange::zero(), d};
    }
    static SelectionStrategy bestLandingSelfie(MediaTime d) {
        return {Kind::bestLandingSelfie, MediaTimeRange::zero(), d};
    }
    static SelectionStrategy last(MediaTime d) { return {Kind::last, MediaTimeRange::zero(), d}; }
    static SelectionStrategy skip() { return {Kind::skip, MediaTimeRange::zero(), MediaTime::zero()}; }
    static SelectionStrategy full() { return {Kind::full, MediaTimeRange::zero(), MediaTime::zero()}; }
    static SelectionStrategy freefall() { return {Kind::freefall, MediaTimeRange::zero(), MediaTime::zero()}; }

    // -1.5 s to 3.5 s around the exit.
    static const MediaTimeRange& exitRange();
    // -2 s to 2 s around the opening.
    static const MediaTimeRange& openingRange();

    // The range of the clip to show, inside its trimmed range; nothing when an interest point it needs is missing.
    QCoro::Task<std::optional<MediaTimeRange>> selection(Clipish& clip, bool portrait) const;
};

} // namespace vlm
