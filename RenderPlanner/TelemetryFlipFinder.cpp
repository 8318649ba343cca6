/*
 * Passes a flip question to a TelemetryAnalyser created for that one call, suspends until the
 * answer arrives and returns it unchanged, so an empty answer stays empty.
 */
#include "RenderPlanner/TelemetryFlipFinder.h"

#include "Telemetry/TelemetryAnalyser.h"

#include <memory>

namespace vlm {

QCoro::Task<std::optional<double>> TelemetryFlipFinder::firstFlipTime(std::filesystem::path file, double from,
                                                                      double to) {
    // The analyser must outlive its answer.
    auto analyser = std::make_shared<TelemetryAnalyser>(std::move(file));
    auto asking = analyser->firstFlipTime(from, to);
    const std::optional<double> flip = co_await std::move(asking);
    co_return flip;
}

} // namespace vlm
