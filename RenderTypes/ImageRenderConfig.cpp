/*
 * Writes and reads the picture settings as one flat JSON object with ten keys. Both directions
 * spell out the same keys, so a new field has to be added to each of them. The two watermark
 * switches are stored directly, while the colour values pass through json::number together with
 * their key.
 */
#include "RenderTypes/ImageRenderConfig.h"

namespace vlm {

void to_json(nlohmann::json& j, const ImageRenderConfig& v) {
    j = nlohmann::json::object();
    j["showLogoWatermarkOnEdit"] = v.showLogoWatermarkOnEdit;
    j["showLogoWatermarkOnPhotos"] = v.showLogoWatermarkOnPhotos;
    j["vidVibrance"] = json::number(v.vidVibrance, "vidVibrance");
    j["vidBrightness"] = json::number(v.vidBrightness, "vidBrightness");
    j["vidContrast"] = json::number(v.vidContrast, "vidContrast");
    j["vidSaturation"] = json::number(v.vidSaturation, "vidSaturation");
    j["picVibrance"] = json::number(v.picVibrance, "picVibrance");
    j["picBrightness"] = json::number(v.picBrightness, "picBrightness");
    j["picContrast"] = json::number(v.picContrast, "picContrast");
    j["picSaturation"] = json::number(v.picSaturation, "picSaturation");
}

void from_json(const nlohmann::json& j, ImageRenderConfig& v) {
    json::requireObject(j, "ImageRenderConfig");
    // Decoding fills a local object and assigns it at the end, so an exception halfway leaves v as
    // it was.
    ImageRenderConfig out;
    // Every field is read as required, so the struct's initial values do not stand in for a
    // missing key. Those values equal neutral(), not defaults(): vidVibrance, for one, would be 0
    // instead of 0.8.
    out.showLogoWatermarkOnEdit = json::required(j, "showLogoWatermarkOnEdit", json::toBool);
    out.showLogoWatermarkOnPhotos = json::required(j, "showLogoWatermarkOnPhotos", json::toBool);
    out.vidVibrance = json::required(j, "vidVibrance", json::toDouble);
    out.vidBrightness = json::required(j, "vidBrightness", json::toDouble);
    out.vidContrast = json::required(j, "vidContrast", json::toDouble);
    out.vidSaturation = json::required(j, "vidSaturation", json::toDouble);
    out.picVibrance = json::required(j, "picVibrance", json::toDouble);
    out.picBrightness = json::required(j, "picBrightness", json::toDouble);
    out.picContrast = json::required(j, "picContrast", json::toDouble);
    out.picSaturation = json::required(j, "picSaturation", json::toDouble);
    v = out;
}

} // namespace vlm
