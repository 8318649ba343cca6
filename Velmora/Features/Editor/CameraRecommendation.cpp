/*
 * Compares a clip's rate and width with the two minimums and packs the result with the texts for
 * the view.
 */
#include "Velmora/Features/Editor/CameraRecommendation.h"

namespace vlm::cameraRecommendation {

bool isBelow(const CameraInfo& info) {
    // Both comparisons are strict: 1920 wide at exactly 50 is not below, 1919 wide is.
    const bool slow = info.fps && *info.fps < minimumFps;
    const bool narrow = info.resolution && info.resolution->width < minimumWidth;
    return slow || narrow;
}

QVariantMap rows(const CameraInfo& info) {
    const auto display = info.displayText();
    return {{QStringLiteral("model"), QString::fromStdString(info.model.value_or(""))},
            {QStringLiteral("display"), QString::fromStdString(display.value_or(""))},
            {QStringLiteral("below"), isBelow(info)},
            {QStringLiteral("advice"), QString::fromLatin1(advice)},
            {QStringLiteral("alertMessage"), QString::fromLatin1(alertMessage)}};
}

} // namespace vlm::cameraRecommendation
