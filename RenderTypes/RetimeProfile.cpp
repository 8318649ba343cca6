/*
 * Splits a source range into consecutive sections that each carry one duration scale. A constant
 * profile, a range under the minimum length or a ramp of no length gives one section at the target
 * scale. Otherwise sections() builds an ease-in, an optional middle at the target and a mirrored
 * ease-out, and asks sliceScale for the scale of each ramp slice.
 */
#include "RenderTypes/RetimeProfile.h"

#include <algorithm>
#include <cmath>

namespace vlm {

RetimeProfile RetimeProfile::constant(DurationScale scale) {
    RetimeProfile p;
    p.kind = Kind::constant;
    p.scale = scale;
    return p;
}

RetimeProfile RetimeProfile::smoothRamp(DurationScale target, MediaTime rampSourceDuration,
                                        MediaTime minimumRampedSourceDuration, int32_t sectionsPerRamp,
                                        int32_t scalePrecision) {
    RetimeProfile p;
    p.kind = Kind::ramped;
    p.scale = target;
    p.rampSourceDuration = rampSourceDuration;
    p.minimumRampedSourceDuration = minimumRampedSourceDuration;
    p.sectionsPerRamp = sectionsPerRamp;
    p.scalePrecision = scalePrecision;
    return p;
}

bool operator==(const RetimeProfile& a, const RetimeProfile& b) {
    // The ramp fields count only for ramped profiles, since sections() does not read them for a
    // constant one.
    if (a.kind != b.kind || !(a.scale == b.scale))
        return false;
    if (a.kind == RetimeProfile::Kind::constant)
        return true;
    return a.rampSourceDuration == b.rampSourceDuration &&
           a.minimumRampedSourceDuration == b.minimumRampedSourceDuration &&
           a.sectionsPerRamp == b.sectionsPerRamp && a.scalePrecision == b.scalePrecision;
}

namespace {

// The slice's scale: speed 1 + e·k sampled at x, as P source units to whole destination units.
DurationScale sliceScale(double x, double k, int32_t precision) {
    x = std::clamp(x, 0.0, 1.0);
    // Smoothstep easing: at x = 0.5, e is 0.5, so with k = -0.5 (half speed) the speed is 0.75 and
    // a precision of 120 gives 120 source units to 160 destination units.
    const double e = x * x * (3.0 - 2.0 * x);
    const double u = 1.0 / (e * k + 1.0) * precision;
    auto units = static_cast<int32_t>(std::round(u));
    // Rounding can reach 0 at high speeds; the floor of 1 keeps the destination from collapsing to
    // no length.
    if (units < 2)
        units = 1;
    return DurationScale::unchecked(precision, units);
}

} // namespace

std::vector<RetimeSection> RetimeProfile::sections(const MediaTimeRange& range) const {
    if (kind == Kind::constant)
        return {{range, scale}};
    if (range.duration < minimumRampedSourceDuration)
        return {{range, scale}};

    // Counts below 2, including the default 0, become 1, which also keeps the divisions by n
    // valid.
    const int32_t n = sectionsPerRamp >= 2 ? sectionsPerRamp : 1;
    const int32_t precision = scalePrecision >= 2 ? scalePrecision : 1;
    const MediaTime half = range.duration.multiplyByRatio(1, 2);
    // Neither ramp may pass the middle of the range: 4 s of footage with 3 s ramps gets two 2 s
    // ramps and no middle.
    const MediaTime ramp = half < rampSourceDuration ? half : rampSourceDuration;
    if (!(ramp > MediaTime::zero()))
        return {{range, scale}};

    // Target speed minus 1, so the speed 1 + e·k runs from 1 at e = 0 to the target at e = 1.
    const double k = 1.0 / (static_cast<double>(scale.destinationUnits) / static_cast<double>(scale.sourceUnits)) - 1.0;
    std::vector<RetimeSection> all;
    // A slice's end is computed with the same expression as the next slice's start, so rounding
    // leaves no gap or overlap between them.
    const auto slice = [&](const MediaTime& base, int32_t i) {
        return MediaTimeRange::fromTo(base + ramp.multiplyByRatio(i, n), base + ramp.multiplyByRatio(i + 1, n));
    };
    for (int32_t i = 0; i < n; ++i)
        all.push_back({slice(range.start, i), sliceScale((i + 0.5) / n, k, precision)});

    const MediaTime end = range.end();
    const MediaTime middleStart = range.start + ramp;
    const MediaTime middleEnd = end - ramp;
    if (middleEnd > middleStart)
        all.push_back({MediaTimeRange::fromTo(middleStart, middleEnd), scale});

    // Sampling from 1 downwards mirrors the ease-in: with n = 4 the sample points are 0.875,
    // 0.625, 0.375 and 0.125.
    for (int32_t i = 0; i < n; ++i)
        all.push_back({slice(middleEnd, i), sliceScale(1.0 - (i + 0.5) / n, k, precision)});

    // A ramp shorter than n ticks yields empty slices; dropping them leaves the coverage
    // unchanged.
    std::erase_if(all, [](const RetimeSection& s) { return !(s.sourceRange.duration > MediaTime::zero()); });
    return all;
}

} // namespace vlm
