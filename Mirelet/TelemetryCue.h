// The clip's own telemetry as a cue of the scene model: the exit, the opening and the landing that the
// accelerometer shows (the application's threshold rules), and where a frame's time lies among them. Physics
// tells freefall from canopy where the picture cannot (the horizon behind the jumpers, a grey sky).
#pragma once

#include "AnalysisResults/ClipAnalysis.h"
#include "Platform/Vision/Vision.h"
#include "Telemetry/TelemetrySlice.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace vlm {

using TelemetryMoments = ClipAnalysis::TelemetryMoments;

// A landing the accelerometer shows sooner than this after the opening is not taken.
inline constexpr double shortestCanopyFlightSeconds = 60;

// The moments of a slice series; none unless it has an exit and an opening after it.
std::optional<TelemetryMoments> telemetryMoments(const std::vector<TelemetrySlice>& slices);
// The moments of a clip file's telemetry (GoPro, DJI, Insta360); none for a file without telemetry. Never throws.
std::optional<TelemetryMoments> readTelemetryMoments(const std::filesystem::path& video);
// Where `seconds` lies: before the exit the aircraft, then freefall up to the opening, then canopy up to the
// landing, then landed; unknown without moments.
TelemetryPhase telemetryPhase(const std::optional<TelemetryMoments>& moments, double seconds);

} // namespace vlm
