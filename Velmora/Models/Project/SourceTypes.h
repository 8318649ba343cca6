// What kinds of footage a project has: the camera types of its video sources and whether it has a still
// camera; and the booked product's parts that this footage fails to deliver.
#pragma once

#include "RenderTypes/CameraType.h"
#include "VLMAPI/Booking.h"
#include "Velmora/Models/Project/ProjectError.h"

#include <set>
#include <vector>

namespace vlm {

struct SourceTypes {
    std::set<CameraType> cameraTypes;
    bool hasManualStills = false;
    bool operator==(const SourceTypes&) const = default;
};

// One missingProductPart problem per part the product expects and the footage lacks, in the order either
// video, combo (or selfie, videographer), manual stills.
std::vector<ProjectError> missingProductPartErrors(const SourceTypes& sourceTypes, const Product& expectations);

} // namespace vlm
