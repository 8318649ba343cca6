/*
 * Smooths acceleration slices into a curve of magnitudes and reads moments of the jump from it by
 * thresholds. Each heuristic function smooths and hands the curve to its FromSmoothed counterpart,
 * which also works on a curve made elsewhere. A smoothed sample carries the time of the last slice
 * in its window, so the curve reacts late; exit, opening and landing take a fixed number of
 * seconds off the time they find.
 */
#include "Telemetry/TelemetryHeuristics.h"

#include "Telemetry/TelemetryAnalyser.h"

#include <cmath>

namespace vlm {

// Averages each axis over the window before taking the length, so shaking in opposite directions
// cancels. A window of 2 s at 20 slices per second is w = 40: 100 slices give 61 samples, the
// first at the time of slice 39.
std::vector<MagnitudeSample> smoothedMagnitudes(const std::vector<TelemetrySlice>& slices, double windowSeconds,
                                                double sliceRate) {
    std::vector<MagnitudeSample> out;
    const double product = windowSeconds * sliceRate;
    // llround has no defined result beyond the int64_t range, which ends near 9.22e18; NaN and
    // infinity are refused as well.
    if (!std::isfinite(product) || std::fabs(product) > 9.0e18)
        return out;
    int64_t w = std::llround(product);
    // A zero, negative or very short window means no smoothing: one magnitude per slice.
    if (w < 2)
        w = 1;
    // Has to come before reserve(), whose unsigned subtraction would wrap for fewer than w slices.
    if (slices.size() < uint64_t(w))
        return out;
    out.reserve(slices.size() - size_t(w) + 1);
    double sx = 0, sy = 0, sz = 0;
    for (size_t i = 0; i < slices.size(); ++i) {
        sx += slices[i].meanX;
        sy += slices[i].meanY;
        sz += slices[i].meanZ;
        // Keeps the sums at w slices: with w = 40, slice 0 leaves when slice 40 enters.
        if (i >= size_t(w)) {
            const auto& leaving = slices[i - size_t(w)];
            sx -= leaving.meanX;
            sy -= leaving.meanY;
            sz -= leaving.meanZ;
        }
        if (i + 1 >= size_t(w)) {
            const double mx = sx / double(w), my = sy / double(w), mz = sz / double(w);
            out.push_back({slices[i].time, std::sqrt(mx * mx + my * my + mz * mz)});
        }
    }
    return out;
}

// A zone runs from its first sample beyond the threshold to the first one back, and both
// comparisons are strict. With a minimum of 4 s, a zone from 10 to 14 is dropped and one from 10
// to 14.5 is kept.
std::vector<TelemetryZone> candidateZones(const std::vector<MagnitudeSample>& samples, bool above, double threshold,
                                          double minimumDuration) {
    std::vector<TelemetryZone> zones;
    bool open = false;
    double start = 0;
    for (const auto& s : samples) {
        const bool in = above ? s.magnitude > threshold : s.magnitude < threshold;
        if (in && !open) {
            open = true;
            start = s.time;
        } else if (!in && open) {
            open = false;
            if (s.time - start > minimumDuration)
                zones.push_back({start, s.time});
        }
    }
    // A zone still open at the end closes at the last sample. open implies that there is one, so
    // back() is valid.
    if (open && samples.back().time - start > minimumDuration)
        zones.push_back({start, samples.back().time});
    return zones;
}

// Walks backwards for the latest long enough run outside the band and returns that run's last
// moment. With the final sample at 100 and a tail of 3, only times before 97 count; a run from 95
// to 96 with rest before it returns 96.
std::optional<double> landingSearch(const std::vector<MagnitudeSample>& samples, double lower, double upper,
                                    double minimumRun, double tailSeconds) {
    if (samples.empty())
        return std::nullopt;
    const double limit = samples.back().time - tailSeconds;
    bool open = false;
    double runStart = 0, runEnd = 0;
    for (size_t i = samples.size(); i-- > 0;) {
        const auto& s = samples[i];
        if (!(s.time < limit))
            continue;
        const bool atRest = lower <= s.magnitude && s.magnitude <= upper;
        if (!atRest) {
            if (!open) {
                open = true;
                runEnd = s.time;
            }
            runStart = s.time;
        } else if (open) {
            // Only an at-rest sample completes a run, so one that reaches back to the first sample
            // is not reported. Short runs are dropped and the search goes on.
            if (runEnd - runStart > minimumRun)
                return runEnd;
            open = false;
        }
    }
    return std::nullopt;
}

namespace {
std::vector<MagnitudeSample> smoothed(const std::vector<TelemetrySlice>& slices) {
    return smoothedMagnitudes(slices, TelemetryAnalyser::smoothingWindowSeconds, kTelemetrySliceRate);
}
} // namespace

std::optional<double> exitFromSmoothed(const std::vector<MagnitudeSample>& samples) {
    const auto zones = candidateZones(samples, false, TelemetryAnalyser::exitThreshold,
                                      TelemetryAnalyser::exitMinimumDuration);
    // Several zones leave open which one is meant, so there is an answer only for exactly one.
    if (zones.size() != 1)
        return std::nullopt;
    return zones.front().start - 0.6;
}

std::optional<double> openingFromSmoothed(const std::vector<MagnitudeSample>& samples) {
    auto zones = candidateZones(samples, true, TelemetryAnalyser::openingThreshold,
                                TelemetryAnalyser::openingMinimumDuration);
    // The shorter minimum is tried only when the first pass finds nothing: a lone zone of 2.5 s is
    // accepted here, while two zones over 3 s end without an answer.
    if (zones.empty())
        zones = candidateZones(samples, true, TelemetryAnalyser::openingThreshold,
                               TelemetryAnalyser::openingRetryMinimumDuration);
    if (zones.size() != 1)
        return std::nullopt;
    return zones.front().start - 2.0;
}

std::optional<double> landingFromSmoothed(const std::vector<MagnitudeSample>& samples) {
    const auto time = landingSearch(samples, 9.0, 11.0, 0.3, 3.0);
    if (!time)
        return std::nullopt;
    return *time - 2.0;
}

// A single sample above the threshold is enough; unlike the others, this search asks for no
// minimum duration and shifts nothing.
std::optional<double> canopyGForceStartFromSmoothed(const std::vector<MagnitudeSample>& samples) {
    for (const auto& s : samples)
        if (s.magnitude > TelemetryAnalyser::canopyGForceThreshold)
            return s.time;
    return std::nullopt;
}

std::optional<double> heuristicExit(const std::vector<TelemetrySlice>& slices) { return exitFromSmoothed(smoothed(slices)); }

std::optional<double> heuristicOpening(const std::vector<TelemetrySlice>& slices) {
    return openingFromSmoothed(smoothed(slices));
}

std::optional<double> heuristicLanding(const std::vector<TelemetrySlice>& slices) {
    return landingFromSmoothed(smoothed(slices));
}

std::optional<double> heuristicCanopyGForceStart(const std::vector<TelemetrySlice>& slices) {
    return canopyGForceStartFromSmoothed(smoothed(slices));
}

} // namespace vlm
