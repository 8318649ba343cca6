// The camera information of the clip editor's sidebar: the model, the size and rate, and whether the footage is
// below what the dropzone is advised to film (narrower than 1920 or under 50 frames per second).
#pragma once

#include "Velmora/Models/Components/CameraInfo.h"

#include <QString>
#include <QVariantMap>

namespace vlm::cameraRecommendation {

inline constexpr double minimumWidth = 1920;
inline constexpr float minimumFps = 50;

// The advice of the line's tooltip, which the alert opens with.
inline constexpr const char* advice = "We recommend filming in 2.7k at 60fps";
inline constexpr const char* alertMessage =
    "We recommend filming in 2.7k at 60fps\n(or higher)\n\nThis enables high-quality screenshots, and a reasonable "
    "framerate for slow motion sections";

// An unknown value never counts against the footage; a rate that is not a number is not below 50.
bool isBelow(const CameraInfo& info);

// {model, display, below, advice, alertMessage} for the view; a field is empty where it is not known.
QVariantMap rows(const CameraInfo& info);

} // namespace vlm::cameraRecommendation
