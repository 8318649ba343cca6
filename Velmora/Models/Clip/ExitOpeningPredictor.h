// The exit/opening model as the interest-point trimmer uses it: a prediction over one clip's telemetry. The
// live value wraps the application's one detector (loaded on first use) and is none when the model could not
// be loaded; tests put a predictor of known answers, or none, in its place.
#pragma once

#include "ExitOpening/ExitOpeningDetector.h"

#include <QCoroTask>

#include <functional>
#include <memory>

namespace vlm {

class TelemetryAnalyser;

class ExitOpeningPredictor {
public:
    virtual ~ExitOpeningPredictor() = default;
    // Throws when the telemetry is missing, too short or damaged, or the model fails.
    virtual QCoro::Task<ExitOpeningDetector::Prediction> predict(TelemetryAnalyser& analyser) = 0;
};

// A detector's prediction over the analyser's slices. The detector must outlive the predictor.
class DetectorPredictor final : public ExitOpeningPredictor {
public:
    explicit DetectorPredictor(const ExitOpeningDetector& detector) : m_detector(detector) {}
    QCoro::Task<ExitOpeningDetector::Prediction> predict(TelemetryAnalyser& analyser) override;

private:
    const ExitOpeningDetector& m_detector;
};

struct ExitOpeningModelKey {
    // The model's predictor, or none without a model.
    using Value = std::function<std::shared_ptr<ExitOpeningPredictor>()>;
    static Value liveValue();
    static Value previewValue() { return liveValue(); }
    // No model: tests that want one install it.
    static Value testValue() {
        return [] { return std::shared_ptr<ExitOpeningPredictor>(); };
    }
};

} // namespace vlm
