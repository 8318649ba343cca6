/*
 * Wraps the application's shared detector as a predictor and gives null when there is no detector.
 */
#include "Velmora/Models/Clip/ExitOpeningPredictor.h"

#include "Telemetry/TelemetryAnalyser.h"

namespace vlm {

QCoro::Task<ExitOpeningDetector::Prediction> DetectorPredictor::predict(TelemetryAnalyser& analyser) {
    auto prediction = predictExitOpening(analyser, m_detector);
    co_return co_await std::move(prediction);
}

ExitOpeningModelKey::Value ExitOpeningModelKey::liveValue() {
    return []() -> std::shared_ptr<ExitOpeningPredictor> {
        // Looked up when the returned function is called, not when liveValue() runs, so asking for
        // the live value does not itself load the model.
        const ExitOpeningDetector* detector = ExitOpeningModel::shared();
        if (!detector)
            return nullptr;
        return std::make_shared<DetectorPredictor>(*detector);
    };
}

} // namespace vlm
