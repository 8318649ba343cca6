// The clip model's questions answered from a clip's cached vision analysis: best selfie, the moments to avoid,
// the focus centre and the camera-type guess from a source's freefall frames. Main thread: an analysis keeps
// caches (scene counts, focus curve) that fill on first use.
#pragma once

#include "Velmora/Models/Clip/ClipAnalysisQueries.h"

namespace vlm {

class AnalysisClipQueries final : public ClipAnalysisQueries {
public:
    std::optional<MediaTime> bestSelfie(const ClipAnalysis& analysis, MediaTimeRange range, bool isFreefall) const override;
    std::optional<MediaTimeRange> bestAverageSelfieRange(const ClipAnalysis& analysis, MediaTimeRange range,
                                                         MediaTime duration, bool portrait, bool isSkydive) const override;
    std::vector<double> nonGreatMoments(const ClipAnalysis& analysis) const override;
    std::optional<double> focusCenter(const ClipAnalysis& analysis, bool isSkydiving, MediaTime at) const override;
    // The allocator's guess from the clips' freefall frames.
    QCoro::Task<std::optional<CameraType>> probableCameraType(std::vector<std::shared_ptr<Clip>> clips) const override;
    std::optional<double> exit(const ClipAnalysis& analysis, CameraType camera) const override;
    std::optional<double> opening(const ClipAnalysis& analysis, CameraType camera,
                                  std::optional<double> exitTime) const override;
    std::optional<double> landing(const ClipAnalysis& analysis, CameraType camera) const override;
};

} // namespace vlm
