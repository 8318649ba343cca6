// How a stretch of source footage is retimed: at one constant scale, or eased from normal speed to a target
// scale and back along a smoothstep curve, in slices of whole destination units.
#pragma once

#include "Platform/Media/MediaTime.h"
#include "RenderTypes/DurationScale.h"

#include <vector>

namespace vlm {

struct RetimeSection {
    MediaTimeRange sourceRange;
    DurationScale scale;

    friend bool operator==(const RetimeSection& a, const RetimeSection& b) {
        return a.sourceRange == b.sourceRange && a.scale == b.scale;
    }
};

struct RetimeProfile {
    enum class Kind { constant, ramped };

    Kind kind = Kind::constant;
    // The constant scale, or the ramp's target.
    DurationScale scale;
    MediaTime rampSourceDuration;
    MediaTime minimumRampedSourceDuration;
    int32_t sectionsPerRamp = 0;
    int32_t scalePrecision = 0;

    static RetimeProfile constant(DurationScale scale);
    // The ramped profile with exactly these values; nothing is checked.
    static RetimeProfile smoothRamp(DurationScale target, MediaTime rampSourceDuration,
                                    MediaTime minimumRampedSourceDuration, int32_t sectionsPerRamp,
                                    int32_t scalePrecision);

    bool isRamped() const { return kind == Kind::ramped; }
    DurationScale targetScale() const { return scale; }
    // The sections that cover `range`, in time order.
    std::vector<RetimeSection> sections(const MediaTimeRange& range) const;

    friend bool operator==(const RetimeProfile& a, const RetimeProfile& b);
};

} // namespace vlm
