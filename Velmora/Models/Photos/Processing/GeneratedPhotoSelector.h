// Picks the moments of one analysed clip that become photos, and labels each (face score, centred, featured,
// merch-store example): best faces of short groups of frames, gaps filled, dense candidates around the clip's
// interest points, too-close and censored moments dropped. Never reads pixels. One selector per clip and run;
// main thread (the clip and its file are main-thread objects).
#pragma once

#include "AnalysisResults/ClipAnalysis.h"
#include "Velmora/Models/Clip/Clip.h"
#include "Velmora/Models/Photos/PhotoExtractionRequest.h"

#include <QCoroTask>

#include <memory>
#include <optional>
#include <vector>

namespace vlm {

class GeneratedPhotoSelector {
public:
    struct PhotoSelection {
        double time = 0; // seconds in the source file
        bool allowExtraClose = false;
        float fq = 0;
        std::optional<std::int64_t> headCount;
        bool centered = false;
        bool merchStore = false;
        bool featured = false;
        bool tooClose = false;
    };
    // Shared so the marking stages change the selections in place.
    using Selections = std::vector<std::shared_ptr<PhotoSelection>>;

    GeneratedPhotoSelector(ClipRef clip, ClipAnalysisRef clipAnalysis, std::int64_t clipIndex, CameraType cameraType);

    // Loads the clip's analysis, runs every stage and returns the requests in ascending time. Never throws.
    QCoro::Task<std::vector<PhotoExtractionRequest>> photoRequests();

    // Seconds between candidates: 1 for freefall and canopy, 2 for landing, 3 otherwise.
    static double spacing(ClipType type);

    // The stages, in the order photoRequests() runs them, over the analysis the selector holds.
    Selections initialSelections(double spacing) const;
    Selections fillInFrames(Selections selections, double spacing) const;
    Selections addInterestPointSelections(Selections selections) const;
    static Selections removeTooClose(Selections selections);
    Selections removeCensored(Selections selections) const;
    void markFeatured(const Selections& selections) const;
    void markMerchStore(const Selections& selections) const;
    std::vector<PhotoExtractionRequest> requests(const Selections& selections) const;

    std::shared_ptr<PhotoSelection> makeSelection(double time, bool allowExtraClose) const;

private:
    std::shared_ptr<PhotoSelection> scored(const FrameAnalysis& frame, double time, bool allowExtraClose) const;

    ClipRef m_clip;
    ClipAnalysisRef m_clipAnalysis;
    std::int64_t m_clipIndex;
    CameraType m_cameraType;
};

} // namespace vlm
