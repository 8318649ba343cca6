#include "Mirelet/TelemetryCue.h"

#include "Platform/Log/Log.h"
#include "Telemetry/TelemetryAnalyser.h"
#include "Telemetry/TelemetryHeuristics.h"

#include <fmt/format.h>

namespace vlm {

std::optional<TelemetryMoments> telemetryMoments(const std::vector<TelemetrySlice>& slices) {
    const auto exit = heuristicExit(slices);
    const auto opening = heuristicOpening(slices);
    if (!exit || !opening || !(*opening > *exit))
        return std::nullopt;
    TelemetryMoments moments{*exit, *opening, std::nullopt};
    // Under a steady canopy the accelerometer reads 1 g as at rest, so in a clip that ends under canopy the
    // landing rule finds the end of the opening shock; a canopy flight from opening height lasts minutes.
    if (const auto landing = heuristicLanding(slices); landing && *landing >= *opening + shortestCanopyFlightSeconds)
        moments.landing = landing;
    return moments;
}

std::optional<TelemetryMoments> readTelemetryMoments(const std::filesystem::path& video) {
    try {
        const auto data = TelemetryAnalyser::readFile(video);
        auto moments = telemetryMoments(data.slices);
        if (moments)
            VLM_LOGI(fmt::format("Telemetry cue of {}: exit {:.1f} s, opening {:.1f} s, landing {}", video.filename().string(),
                                 moments->exit, moments->opening,
                                 moments->landing ? fmt::format("{:.1f} s", *moments->landing) : "none"));
        return moments;
    } catch (const std::exception& e) {
        VLM_LOGE("Telemetry cue of " + video.filename().string() + " unread: " + e.what());
        return std::nullopt;
    }
}

TelemetryPhase telemetryPhase(const std::optional<TelemetryMoments>& moments, double seconds) {
    if (!moments)
        return TelemetryPhase::unknown;
    if (seconds < moments->exit)
        return TelemetryPhase::aircraft;
    if (seconds < moments->opening)
        return TelemetryPhase::freefall;
    if (!moments->landing || seconds < *moments->landing)
        return TelemetryPhase::canopy;
    return TelemetryPhase::landed;
}

} // namespace vlm
