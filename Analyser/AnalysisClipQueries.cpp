/*
 * Passes the clip model's questions on to the analysis record it is given and returns the record's
 * answers unchanged. The class keeps no state of its own; whatever is remembered between calls
 * lives in the record. Two questions differ from plain forwarding: the focus centre needs a
 * mutable record, and the camera guess goes to the type allocator and is awaited.
 */
#include "Analyser/AnalysisClipQueries.h"

#include "AnalysisResults/ClipAnalysis.h"
#include "AnalysisResults/FocusInfo.h"
#include "Velmora/Models/Clip/Clip.h"
#include "Velmora/Models/Importer/ImportFile.h"
#include "Velmora/Models/TypeAllocator/MultiSourceTypeAllocator.h"

namespace vlm {

namespace {

// The analysis records are made mutable and handed out as const; their first-use caches are filled here, on
// the one thread that queries them.
ClipAnalysis& caching(const ClipAnalysis& analysis) {
    // Well defined only while the object behind the reference was not itself created const;
    // writing to a truly const record would be undefined behaviour.
    return const_cast<ClipAnalysis&>(analysis);
}

} // namespace

std::optional<MediaTime> AnalysisClipQueries::bestSelfie(const ClipAnalysis& analysis, MediaTimeRange range,
                                                         bool isFreefall) const {
    return analysis.bestSelfie(range, isFreefall);
}

std::optional<MediaTimeRange> AnalysisClipQueries::bestAverageSelfieRange(const ClipAnalysis& analysis, MediaTimeRange range,
                                                                          MediaTime duration, bool portrait,
                                                                          bool isSkydive) const {
    return analysis.bestAverageSelfieRange(range, duration, portrait, isSkydive);
}

std::vector<double> AnalysisClipQueries::nonGreatMoments(const ClipAnalysis& analysis) const {
    return analysis.nonGreatMoments();
}

std::optional<double> AnalysisClipQueries::focusCenter(const ClipAnalysis& analysis, bool isSkydiving, MediaTime at) const {
    auto info = caching(analysis).focusInfo(isSkydiving);
    // No focus information means no answer, which callers must keep apart from a centre of 0.
    if (!info)
        return std::nullopt;
    return info->focusCenter(at);
}

std::optional<double> AnalysisClipQueries::exit(const ClipAnalysis& analysis, CameraType camera) const {
    return analysis.exit(camera);
}

std::optional<double> AnalysisClipQueries::opening(const ClipAnalysis& analysis, CameraType camera,
                                                   std::optional<double> exitTime) const {
    return analysis.opening(camera, exitTime);
}

std::optional<double> AnalysisClipQueries::landing(const ClipAnalysis& analysis, CameraType camera) const {
    return analysis.landing(camera);
}

// The clips are taken by value and moved on, so the caller's vector may go away while the guess is
// pending.
QCoro::Task<std::optional<CameraType>> AnalysisClipQueries::probableCameraType(std::vector<std::shared_ptr<Clip>> clips) const {
    auto guess = MultiSourceTypeAllocator::probableCameraType(std::move(clips));
    co_return co_await std::move(guess);
}

} // namespace vlm
