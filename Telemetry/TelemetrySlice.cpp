/*
 * Turns a time into its bucket number, by which makeSlices groups samples, and writes slices out
 * as CSV text.
 */
#include "Telemetry/TelemetrySlice.h"

#include <fmt/format.h>

namespace vlm {

int64_t bucketIndex(double time, double rate) {
    const double v = time * rate;
    if (!std::isfinite(v))
        return 0;
    // The largest double below 2^63. Values from here on saturate, because casting an out-of-range
    // double to int64_t is undefined.
    constexpr double kLimit = 9223372036854774784.0;
    if (v >= kLimit)
        return std::numeric_limits<int64_t>::max();
    if (v <= -kLimit)
        return std::numeric_limits<int64_t>::min();
    // Rounding error can leave a boundary time just under its whole number, where floor alone
    // would pick the bucket before.
    const double nearest = std::round(v);
    if (std::fabs(v - nearest) < 0.000000001)
        return int64_t(nearest);
    return int64_t(std::floor(v));
}

std::string TelemetrySlice::csv(const std::vector<TelemetrySlice>& slices) {
    std::string text = "time_s,mean_mag,min_mag,max_mag,mean_x,mean_y,mean_z\n";
    for (const auto& s : slices)
        text += fmt::format("{:.3f},{:.5f},{:.5f},{:.5f},{:.5f},{:.5f},{:.5f}\n", s.time, s.meanMagnitude,
                            s.minMagnitude, s.maxMagnitude, s.meanX, s.meanY, s.meanZ);
    return text;
}

} // namespace vlm
