// What the clip model asks of a clip's vision analysis (best selfie, focus, the moments to avoid, the jump
// moments) and the camera-type guess from the analyses of a source's clips. The analysis types belong to the analysis client;
// it answers through this key. Until it does, the live value knows nothing: no selfie, no focus information,
// no guess, which the clip model already handles as "no analysis".
#pragma once

#include "Platform/Media/MediaTime.h"
#include "RenderTypes/CameraType.h"
#include "TYHelpers/NotInstalled.h"
#include "Velmora/Models/Importer/AnalysisProvider.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vlm {

class Clip;

class ClipAnalysisQueries {
public:
    virtual ~ClipAnalysisQueries() = default;
    virtual std::optional<MediaTime> bestSelfie(const ClipAnalysis& analysis, MediaTimeRange range,
                                                bool isFreefall) const = 0;
    virtual std::optional<MediaTimeRange> bestAverageSelfieRange(const ClipAnalysis& analysis, MediaTimeRange range,
                                                                 MediaTime duration, bool portrait,
                                                                 bool isSkydive) const = 0;
    virtual std::vector<double> nonGreatMoments(const ClipAnalysis& analysis) const = 0;
    // The horizontal focus centre at a moment; none when the analysis has no focus information.
    virtual std::optional<double> focusCenter(const ClipAnalysis& analysis, bool isSkydiving, MediaTime at) const = 0;
    // The camera that probably filmed these clips, from their analyses; none when it cannot tell.
    virtual QCoro::Task<std::optional<CameraType>> probableCameraType(std::vector<std::shared_ptr<Clip>> clips) const = 0;
    // The jump moments the frames show, seconds from the clip's start; none when the analysis cannot tell.
    virtual std::optional<double> exit(const ClipAnalysis& analysis, CameraType camera) const = 0;
    virtual std::optional<double> opening(const ClipAnalysis& analysis, CameraType camera,
                                          std::optional<double> exitTime) const = 0;
    virtual std::optional<double> landing(const ClipAnalysis& analysis, CameraType camera) const = 0;
};

// Answers nothing: the stand-in until the analysis client provides its answers.
class NoClipAnalysisQueries : public ClipAnalysisQueries {
public:
    std::optional<MediaTime> bestSelfie(const ClipAnalysis&, MediaTimeRange, bool) const override { return {}; }
    std::optional<MediaTimeRange> bestAverageSelfieRange(const ClipAnalysis&, MediaTimeRange, MediaTime, bool,
                                                         bool) const override {
        return {};
    }
    std::vector<double> nonGreatMoments(const ClipAnalysis&) const override { return {}; }
    std::optional<double> focusCenter(const ClipAnalysis&, bool, MediaTime) const override { return {}; }
    QCoro::Task<std::optional<CameraType>> probableCameraType(std::vector<std::shared_ptr<Clip>>) const override {
        co_return std::nullopt;
    }
    std::optional<double> exit(const ClipAnalysis&, CameraType) const override { return {}; }
    std::optional<double> opening(const ClipAnalysis&, CameraType, std::optional<double>) const override { return {}; }
    std::optional<double> landing(const ClipAnalysis&, CameraType) const override { return {}; }
};

// Live: the analysis file's queries, installed by LiveServices; tests and previews: no answers.
struct ClipAnalysisQueriesKey {
    using Value = std::shared_ptr<ClipAnalysisQueries>;
    static Value liveValue() {
        return notInstalled<Value>("ClipAnalysisQueriesKey", std::make_shared<NoClipAnalysisQueries>());
    }
    static Value previewValue() { return std::make_shared<NoClipAnalysisQueries>(); }
    static Value testValue() { return std::make_shared<NoClipAnalysisQueries>(); }
};

} // namespace vlm
