// What a clip may know of the camera source that holds it. The clip keeps it weakly: a clip never keeps its
// source alive.
#pragma once

#include "RenderTypes/CameraType.h"
#include "Velmora/Models/Components/CameraInfo.h"

#include <cstdint>
#include <optional>

namespace vlm {

class VideoSourceInfoProvider {
public:
    virtual ~VideoSourceInfoProvider() = default;
    virtual CameraType cameraType() const = 0;
    // Clips of the source whose type is canopy.
    virtual std::int64_t canopyClipCount() const = 0;
    virtual std::optional<CameraInfo> cameraInfo() const = 0;
    // One of the source's clips was found missing after the source took it (and became skip), or its file
    // came back (and it got its type back).
    virtual void clipMissingChanged() {}
};

} // namespace vlm
