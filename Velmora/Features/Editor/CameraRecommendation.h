// The camera information of the clip editor's sidebar: the model, the size and rate, and whether the footage is
// below what the dropzone is advised to film (narrower than 1920 or under 50 frames per second).
#pragma once

#include "Velmora/Models/Components/CameraInfo.h"

#include <QString>
#include <QVariantMap>

namespace vlm::cameraRecommendation {

inline constexpr double minimumWidth = 1920;
inline constexpr float minimumFps = 50;

// An unknown value never counts against the footage; a rate that is not a number is not below 50.
bool isBelow(const CameraInfo& info);

// {model, display, below} for the view; a field is empty where it is not known.
QVariantMap rows(const CameraInfo& info);

} // namespace vlm::cameraRecommendation
