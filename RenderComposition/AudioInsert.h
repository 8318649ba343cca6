// A continuous piece of a clip's own sound and its place in the output. The plan's steps are grouped into runs
// that share one stretch of source sound (same audio group, back to back); each run becomes one insert, which the
// video composition builder puts on the source audio tracks and the validator checks. Pure values.
#pragma once

#include "RenderTypes/RenderClip.h"

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace vlm {

struct AudioInsert {
    std::shared_ptr<RenderClip> clip; // the run's first step's clip
    MediaTimeRange sourceRange;       // on the clip's timeline
    MediaTime destinationStart;       // on the output timeline
    MediaTime destinationDuration;
    bool isScaled = false;            // retimed to destinationDuration (slow motion), from the first step

    // The insert of the run steps[first...last]; none when the run yields no positive source duration (the
    // last step's fade tail is left out). first <= last < steps.size().
    static std::optional<AudioInsert> make(const std::vector<CalculatedVideoStep>& steps, size_t first, size_t last);

    // Every run's insert, keyed by the index of the run's first step. A step without needsSourceAudio opens no
    // run; a step without an audio group is a run of its own.
    static std::map<size_t, AudioInsert> inserts(const std::vector<CalculatedVideoStep>& steps);
};

// The stretch of the output whose frames may be colour-adjusted: from the main-range start of the first step
// whose clip is not a pre-rendered intro or outro to the main-range end of the last such step (fades not
// added). None when no step shows footage.
std::optional<MediaTimeRange> colourProcessableRange(const std::vector<CalculatedVideoStep>& steps);

} // namespace vlm
