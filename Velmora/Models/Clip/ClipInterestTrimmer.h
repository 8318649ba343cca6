// Gives one clip its automatic edit: the interest points brought in line with the type, the initial trims of
// the type, the interest points placed from up to three estimates (telemetry thresholds, the exit/opening
// model, the vision analysis), trims around the points, a normalisation, and the automatic trims remembered.
// One run per trimmer; main thread.
#pragma once

#include "ExitOpening/ExitOpeningDetector.h"
#include "RenderTypes/CameraType.h"
#include "RenderTypes/InterestPoint.h"
#include "Velmora/Models/Clip/ClipTypeAdditions.h"

#include <QCoroTask>

#include <memory>
#include <optional>

namespace vlm {

class Clip;
class TelemetryAnalyser;

class ClipInterestTrimmer {
public:
    static constexpr double exitFallbackSeconds = 10.0;
    // The opening falls back to this long before the clip's end.
    static constexpr double openingFallbackBeforeEnd = 1.0;

    ClipInterestTrimmer(std::shared_ptr<Clip> clip, CameraType cameraType);
    ~ClipInterestTrimmer();

    // The whole run; never throws.
    QCoro::Task<void> trim();
    QCoro::Task<void> applyInitialTrims();
    QCoro::Task<void> positionInterestPoints();
    // The model's point for the type when it is accepted; throws ModelSilence otherwise.
    QCoro::Task<ExitOpeningDetector::Point> modelPoint(InterestType type);

    // Anchoring of the initial range by clip type.
    static TrimAnchoring anchoring(ClipType type);

private:
    QCoro::Task<void> positionExit(std::shared_ptr<InterestPoint> point);
    QCoro::Task<void> positionOpening(std::shared_ptr<InterestPoint> point, std::optional<double> exitTime);
    QCoro::Task<void> positionLanding(std::shared_ptr<InterestPoint> point);
    // Shared by the exit and the opening: the three estimates, the comparison line and the point's sources.
    QCoro::Task<void> positionFromEstimates(std::shared_ptr<InterestPoint> point, std::optional<double> heuristic,
                                            std::optional<double> ai, double fallbackSeconds);
    void trimAround(const InterestPoint& point);
    TelemetryAnalyser& telemetryAnalyser();
    // The model's prediction, computed once per run; none without a model or when it fails (logged).
    QCoro::Task<std::optional<ExitOpeningDetector::Prediction>> modelPoints();
    // The camera of the clip's source now (handcam without one).
    CameraType sourceCamera() const;

    std::shared_ptr<Clip> m_clip;
    CameraType m_cameraType;
    std::unique_ptr<TelemetryAnalyser> m_telemetryAnalyser;
    std::optional<std::optional<ExitOpeningDetector::Prediction>> m_modelPoints;
};

} // namespace vlm
