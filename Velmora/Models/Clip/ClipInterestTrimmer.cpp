#include "Velmora/Models/Clip/ClipInterestTrimmer.h"

#include "Platform/Log/Log.h"
#include "Velmora/Models/Clip/Clip.h"

#include <algorithm>

namespace vlm {

ClipInterestTrimmer::ClipInterestTrimmer(std::shared_ptr<Clip> clip, CameraType cameraType)
    : m_clip(std::move(clip)), m_cameraType(cameraType) {}

TrimAnchoring ClipInterestTrimmer::anchoring(ClipType type) {
    switch (type) {
    case ClipType::introClip:
    case ClipType::freefall:
    case ClipType::landing: return TrimAnchoring::wholeClip;
    case ClipType::canopy: return TrimAnchoring::canopy;
    default: return TrimAnchoring::bestSelfie;
    }
}

QCoro::Task<void> ClipInterestTrimmer::trim() {
    m_clip->syncInterestPoints();
    co_await applyInitialTrims();
    co_await positionInterestPoints();
    m_clip->normalise(nullptr, false);
    m_clip->rememberAutomaticTrims();
}

QCoro::Task<void> ClipInterestTrimmer::applyInitialTrims() {
    const MediaTimeRange range = co_await clipType::initialRange(m_clip, anchoring(m_clip->type()));
    m_clip->setLeftTrimSeconds(range.start.toSeconds());
    m_clip->setRightTrimSeconds(m_clip->duration().toSeconds() - range.end().toSeconds());
}

QCoro::Task<void> ClipInterestTrimmer::positionInterestPoints() {
    auto points = m_clip->interestPoints();
    std::stable_sort(points.begin(), points.end(),
                     [](const auto& a, const auto& b) { return a->interestType() < b->interestType(); });
    const ClipAnalysisRef analysis = m_clip->file()->clipAnalysis();
    if (!analysis && !points.empty()) {
        VLM_LOGE("Can't position interest points without analysis");
        co_return;
    }
    // Placing the points from telemetry, the exit-opening model and the analysis comes with the trimmer's
    // estimates; until then the points keep their places.
    co_return;
}

} // namespace vlm
