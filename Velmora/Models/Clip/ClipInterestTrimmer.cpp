/*
 * Chooses the automatic trims of one clip and places its exit, opening and landing moments. trim()
 * sets a starting range by clip type, then goes through the interest points sorted by type, and a
 * point placed from an estimate moves the trims around itself. Exit and opening prefer a confident
 * model prediction, then the telemetry and analysis estimates, then a fallback position; landing
 * does without the model. The telemetry analyser and the model's prediction are kept in the
 * object, so the points share them.
 */
#include "Velmora/Models/Clip/ClipInterestTrimmer.h"

#include "ExitOpening/ExitOpeningComparison.h"
#include "Platform/Log/Log.h"
#include "RenderTypes/InterestType.h"
#include "TYHelpers/Dependencies.h"
#include "Telemetry/TelemetryAnalyser.h"
#include "Velmora/Models/Clip/Clip.h"
#include "Velmora/Models/Clip/ClipAnalysisQueries.h"
#include "Velmora/Models/Clip/ExitOpeningPredictor.h"

#include <algorithm>

namespace vlm {

ClipInterestTrimmer::ClipInterestTrimmer(std::shared_ptr<Clip> clip, CameraType cameraType)
    : m_clip(std::move(clip)), m_cameraType(cameraType) {}

ClipInterestTrimmer::~ClipInterestTrimmer() = default;

TrimAnchoring ClipInterestTrimmer::anchoring(ClipType type) {
    switch (type) {
    case ClipType::introClip:
    case ClipType::freefall:
    case ClipType::landing: return TrimAnchoring::wholeClip;
    case ClipType::canopy: return TrimAnchoring::canopy;
    default: return TrimAnchoring::bestSelfie;
    }
}

// Read from the clip's source at each call, so it can differ from m_cameraType, the type given to
// the constructor and passed to the analysis queries.
CameraType ClipInterestTrimmer::sourceCamera() const {
    return m_clip->sourceCameraType();
}

// Created on first use with the file's path at that moment, then reused by the threshold estimates
// and the model.
TelemetryAnalyser& ClipInterestTrimmer::telemetryAnalyser() {
    if (!m_telemetryAnalyser)
        m_telemetryAnalyser = std::make_unique<TelemetryAnalyser>(m_clip->file()->path());
    return *m_telemetryAnalyser;
}

// The order matters: points are synced before they are placed, and the automatic trims are
// remembered after normalise, so the remembered values are the final ones. An exception is logged
// and goes no further; changes made before it stay on the clip, but the trims are not remembered.
QCoro::Task<void> ClipInterestTrimmer::trim() {
    try {
        m_clip->syncInterestPoints();
        co_await applyInitialTrims();
        co_await positionInterestPoints();
        m_clip->normalise(nullptr, false);
        m_clip->rememberAutomaticTrims();
    } catch (const std::exception& e) {
        VLM_LOGE(std::string("Trimming failed for ") + m_clip->file()->fileName() + ": " + e.what());
    }
}

QCoro::Task<void> ClipInterestTrimmer::applyInitialTrims() {
    auto initial = clipType::initialRange(m_clip, anchoring(m_clip->type()));
    const MediaTimeRange range = co_await std::move(initial);
    m_clip->setLeftTrimSeconds(range.start.toSeconds());
    // The right trim counts back from the end of the clip: a range of 10 s to 45 s in a 60 s clip
    // gives a left trim of 10 and a right trim of 15.
    m_clip->setRightTrimSeconds(m_clip->duration().toSeconds() - range.end().toSeconds());
}

QCoro::Task<void> ClipInterestTrimmer::positionInterestPoints() {
    // A copy, so the sort does not reorder the clip's own list, and the loop is not disturbed if
    // that list changes during a wait.
    auto points = m_clip->interestPoints();
    std::stable_sort(points.begin(), points.end(),
                     [](const auto& a, const auto& b) { return a->interestType() < b->interestType(); });
    const ClipAnalysisRef analysis = m_clip->file()->clipAnalysis();
    // The points and the trims from applyInitialTrims stay as they are, and trim() carries on with
    // normalise.
    if (!analysis && !points.empty()) {
        VLM_LOGE("Can't position interest points without analysis");
        co_return;
    }
    std::optional<double> exitTime;
    for (const auto& point : points) {
        // A location set by hand is dropped before the new estimates go in.
        point->setManualLocationSeconds(std::nullopt);
        switch (point->interestType()) {
        // Named tasks: the argument copies must not live in the co_await expression (GCC 12).
        case InterestType::exit: {
            auto place = positionExit(point);
            co_await std::move(place);
            // Passed to the opening's analysis query. It holds the fallback location if the exit
            // had no estimate, and stays none if the clip has no exit point before the opening.
            exitTime = point->locationSeconds();
            break;
        }
        case InterestType::opening: {
            auto place = positionOpening(point, exitTime);
            co_await std::move(place);
            break;
        }
        case InterestType::landing: {
            auto place = positionLanding(point);
            co_await std::move(place);
            break;
        }
        }
    }
}

QCoro::Task<void> ClipInterestTrimmer::positionExit(std::shared_ptr<InterestPoint> point) {
    auto load = telemetryAnalyser().exit();
    const std::optional<double> heuristic = co_await std::move(load);
    // The analysis is read after the waits: the file may have been analysed again meanwhile.
    const ClipAnalysisRef analysis = m_clip->file()->clipAnalysis();
    const std::optional<double> ai =
        analysis ? Dependencies::get<ClipAnalysisQueriesKey>()->exit(*analysis, m_cameraType) : std::nullopt;
    auto place = positionFromEstimates(point, heuristic, ai, exitFallbackSeconds);
    co_await std::move(place);
}

QCoro::Task<void> ClipInterestTrimmer::positionOpening(std::shared_ptr<InterestPoint> point,
                                                       std::optional<double> exitTime) {
    std::optional<double> heuristic;
    // For a videographer source the telemetry is not asked, so without a usable model prediction
    // the analysis alone decides.
    if (sourceCamera() != CameraType::videographer) {
        auto load = telemetryAnalyser().opening();
        heuristic = co_await std::move(load);
    }
    const ClipAnalysisRef analysis = m_clip->file()->clipAnalysis();
    const std::optional<double> ai =
        analysis ? Dependencies::get<ClipAnalysisQueriesKey>()->opening(*analysis, m_cameraType, exitTime)
                 : std::nullopt;
    auto place = positionFromEstimates(point, heuristic, ai,
                                       m_clip->duration().toSeconds() - openingFallbackBeforeEnd);
    co_await std::move(place);
}

QCoro::Task<void> ClipInterestTrimmer::positionFromEstimates(std::shared_ptr<InterestPoint> point,
                                                             std::optional<double> heuristic,
                                                             std::optional<double> ai, double fallbackSeconds) {
    std::optional<ExitOpeningDetector::Point> model;
    std::optional<ModelSilence> silence;
    // The await belongs inside the try, because a coroutine's exception surfaces there. Only
    // ModelSilence is handled, as a normal "no answer"; other exceptions go up to trim().
    try {
        auto ask = modelPoint(point->interestType());
        model = co_await std::move(ask);
    } catch (const ModelSilence& s) {
        silence = s;
    }
    ExitOpeningComparison{m_clip->file()->folderName(), m_clip->file()->fileName(), sourceCamera(),
                          point->interestType(), model, silence, heuristic, ai}
        .log();
    // A model answer takes the place of the telemetry estimate, which is then only logged; the
    // analysis estimate is stored either way. Both are set before trimAround, which reads the
    // resulting location.
    if (model) {
        point->setAccelerometerLocationSeconds(model->seconds);
        point->setAiLocationSeconds(ai);
        trimAround(*point);
    } else if (!heuristic && !ai) {
        point->setLocationSeconds(fallbackSeconds);
        point->setUnableToPosition(true);
    } else {
        point->setAccelerometerLocationSeconds(heuristic);
        point->setAiLocationSeconds(ai);
        trimAround(*point);
    }
}

QCoro::Task<void> ClipInterestTrimmer::positionLanding(std::shared_ptr<InterestPoint> point) {
    std::optional<double> heuristic;
    const bool videographer = sourceCamera() == CameraType::videographer;
    if (!videographer) {
        auto load = telemetryAnalyser().landing();
        heuristic = co_await std::move(load);
    }
    const ClipAnalysisRef analysis = m_clip->file()->clipAnalysis();
    const std::optional<double> ai =
        analysis ? Dependencies::get<ClipAnalysisQueriesKey>()->landing(*analysis, m_cameraType) : std::nullopt;
    if (!heuristic && !ai) {
        const double left = m_clip->leftTrimSeconds();
        const double right = m_clip->rightTrimSeconds();
        // The middle of what the trims leave: with 60 s, a left trim of 10 and a right trim of 20,
        // 30 s remain and the point goes to 10 + 15 = 25 s.
        point->setLocationSeconds(left + 0.5 * (m_clip->duration().toSeconds() - right - left));
        point->setUnableToPosition(true);
        co_return;
    }
    point->setAccelerometerLocationSeconds(heuristic);
    point->setAiLocationSeconds(ai);
    trimAround(*point);
}

// A prediction covers exit and opening together, so it is kept and the second point does not run
// the model again. Without a predictor, or when it fails, the result is none and the thresholds
// take over.
QCoro::Task<std::optional<ExitOpeningDetector::Prediction>> ClipInterestTrimmer::modelPoints() {
    if (m_modelPoints)
        co_return *m_modelPoints;
    std::optional<ExitOpeningDetector::Prediction> result;
    if (auto predictor = Dependencies::get<ExitOpeningModelKey>()()) {
        try {
            auto predict = predictor->predict(telemetryAnalyser());
            result = co_await std::move(predict);
        } catch (const std::exception& e) {
            VLM_LOGE("ExitOpening: " + m_clip->file()->fileName() + " failed, using thresholds: " + e.what());
        }
    }
    m_modelPoints = result;
    co_return result;
}

// Either returns a point that can be used or throws ModelSilence with the reason, which
// positionFromEstimates catches and logs with the other estimates.
QCoro::Task<ExitOpeningDetector::Point> ClipInterestTrimmer::modelPoint(InterestType type) {
    auto load = modelPoints();
    const std::optional<ExitOpeningDetector::Prediction> prediction = co_await std::move(load);
    if (!prediction)
        throw ModelSilence(ModelSilence::noPrediction);
    ExitOpeningDetector::Point point;
    switch (type) {
    case InterestType::exit:
        point = prediction->exit;
        break;
    case InterestType::opening: {
        const auto source = m_clip->videoSourceInfoProvider();
        // The opening prediction is used for a handcam source, or when the clip has no source to
        // ask; another camera type declines it.
        if (source && source->cameraType() != CameraType::handcam)
            throw ModelSilence(ModelSilence::untrainedHead);
        point = prediction->opening;
        break;
    }
    case InterestType::landing:
        throw ModelSilence(ModelSilence::notPlaced);
    }
    // The floor itself still counts as confident enough.
    if (point.confidence >= ModelSilence::confidenceFloor)
        co_return point;
    const ModelSilence declined = ModelSilence::belowFloor(point.confidence);
    VLM_LOGI(std::string("ExitOpening: ") + (type == InterestType::exit ? "exit" : "opening") + " declined - " +
             declined.what());
    throw declined;
}

// For a 60 s clip, a point at 20 s and paddings of 5 s and 10 s, the left trim is 15 and the right
// trim 60 - 20 - 10 = 30. A side with no padding keeps its present trim.
void ClipInterestTrimmer::trimAround(const InterestPoint& point) {
    const double location = point.locationSeconds();
    if (const auto left = interestType::leftPaddingSeconds(point.interestType(), m_cameraType))
        m_clip->setLeftTrimSeconds(location - *left);
    if (const auto right = interestType::rightPaddingSeconds(point.interestType(), sourceCamera(), m_clip->type()))
        m_clip->setRightTrimSeconds(m_clip->duration().toSeconds() - location - *right);
}

} // namespace vlm
