// Gives one clip its automatic edit: the interest points brought in line with the type, the initial trims of
// the type, the interest points positioned, a normalisation, and the automatic trims remembered.
#pragma once

#include "RenderTypes/CameraType.h"
#include "Velmora/Models/Clip/ClipTypeAdditions.h"

#include <QCoroTask>

#include <memory>

namespace vlm {

class Clip;

class ClipInterestTrimmer {
public:
    ClipInterestTrimmer(std::shared_ptr<Clip> clip, CameraType cameraType);

    QCoro::Task<void> trim();
    QCoro::Task<void> applyInitialTrims();
    QCoro::Task<void> positionInterestPoints();

    // Anchoring of the initial range by clip type.
    static TrimAnchoring anchoring(ClipType type);

private:
    std::shared_ptr<Clip> m_clip;
    CameraType m_cameraType;
};

} // namespace vlm
