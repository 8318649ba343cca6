// A moment in a jump's footage: which camera, the clip's position in its source and the time within it.
#pragma once

#include "RenderTypes/CameraType.h"

#include <nlohmann/json.hpp>

namespace vlm {

struct ClipTime {
    StillsCameraType cameraType = StillsCameraType::videographer;
    int index = 0;
    double seconds = 0;
    bool operator==(const ClipTime&) const = default;
};

// {"cameraType", "index", "seconds"}, all required.
void to_json(nlohmann::json& j, const ClipTime& v);
void from_json(const nlohmann::json& j, ClipTime& v);

} // namespace vlm
