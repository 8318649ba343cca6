// The threshold rules that find exit, canopy opening, landing and canopy load in a clip's slices: a 2 s
// smoothing of the acceleration vector, zones above or below a threshold, and a backwards search for the
// last movement before rest. Pure functions; the levels window uses the same ones to draw its zones.
#pragma once

#include "Telemetry/TelemetrySlice.h"

#include <optional>
#include <vector>

namespace vlm {

struct MagnitudeSample {
    double time = 0;
    double magnitude = 0;
    bool operator==(const MagnitudeSample&) const = default;
};

struct TelemetryZone {
    double start = 0;
    double end = 0;
    bool operator==(const TelemetryZone&) const = default;
};

std::vector<MagnitudeSample> smoothedMagnitudes(const std::vector<TelemetrySlice>& slices, double windowSeconds,
                                                double sliceRate);
std::vector<TelemetryZone> candidateZones(const std::vector<MagnitudeSample>& samples, bool above, double threshold,
                                          double minimumDuration);
std::optional<double> landingSearch(const std::vector<MagnitudeSample>& samples, double lower, double upper,
                                    double minimumRun, double tailSeconds);

// The four moments on smoothed samples (2 s window at 20 slices per second).
std::optional<double> exitFromSmoothed(const std::vector<MagnitudeSample>& samples);
std::optional<double> openingFromSmoothed(const std::vector<MagnitudeSample>& samples);
std::optional<double> landingFromSmoothed(const std::vector<MagnitudeSample>& samples);
std::optional<double> canopyGForceStartFromSmoothed(const std::vector<MagnitudeSample>& samples);

// The four moments on a slice series, as TelemetryAnalyser answers them: smoothed afresh, then the above.
std::optional<double> heuristicExit(const std::vector<TelemetrySlice>& slices);
std::optional<double> heuristicOpening(const std::vector<TelemetrySlice>& slices);
std::optional<double> heuristicLanding(const std::vector<TelemetrySlice>& slices);
std::optional<double> heuristicCanopyGForceStart(const std::vector<TelemetrySlice>& slices);

} // namespace vlm
