// The flip finder of real footage: asks the telemetry of the handcam's file (GoPro and DJI orientation).
#pragma once

#include "RenderPlanner/VIPSteps.h"

namespace vlm {

class TelemetryFlipFinder final : public FlipFinder {
public:
    // Reads the file's telemetry afresh for each question; nothing when it has no orientation samples.
    QCoro::Task<std::optional<double>> firstFlipTime(std::filesystem::path file, double from, double to) override;
};

} // namespace vlm
