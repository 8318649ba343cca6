// The picture settings that go with every render and batch of photos: logo watermarks and four colour values
// each for video and photos.
#pragma once

#include "RenderTypes/ModelJSON.h"

namespace vlm {

struct ImageRenderConfig {
    bool showLogoWatermarkOnEdit = true;
    bool showLogoWatermarkOnPhotos = true;
    double vidVibrance = 0;
    double vidBrightness = 0;
    double vidContrast = 1;
    double vidSaturation = 1;
    double picVibrance = 0;
    double picBrightness = 0;
    double picContrast = 1;
    double picSaturation = 1;

    // Standard values: more vibrant video; brighter, more contrasted, more saturated photos.
    static ImageRenderConfig defaults() { return {true, true, 0.8, 0, 1, 1, 0, 0.06, 1.13, 1.45}; }
    // Pictures unchanged, watermarks on.
    static ImageRenderConfig neutral() { return {true, true, 0, 0, 1, 1, 0, 0, 1, 1}; }

    // Field by field; a NaN never equals.
    friend bool operator==(const ImageRenderConfig&, const ImageRenderConfig&) = default;
};

void to_json(nlohmann::json& j, const ImageRenderConfig& v);
void from_json(const nlohmann::json& j, ImageRenderConfig& v);

} // namespace vlm
