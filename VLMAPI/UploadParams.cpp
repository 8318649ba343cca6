/*
 * Turns the upload parameter structs into JSON bodies for a photo or a video edit. Each wrapper
 * fills its inner struct when constructed, and its toJson puts that struct's object under a single
 * key, "photo" or "videoEdit". The same JsonCoding is handed to both levels, so the inner and the
 * outer object follow one set of coding rules.
 */
#include "VLMAPI/UploadParams.h"

#include "VLMAPI/WebEnum.h"

#include <fmt/format.h>

#include <string>

namespace vlm {

nlohmann::json PhotoUploadParams::toJson(const JsonCoding& coding) const {
    JsonWriter w(coding);
    w.set("jumpId", jumpId);
    w.set("clipType", enumString(clipType));
    w.set("camera", enumString(camera));
    w.set("vip", vip);
    w.set("stableName", stableName);
    w.set("seconds", seconds);
    // The shortest decimal of the single-precision value (0.9f goes out as 0.9).
    w.set("faceQuality", std::stod(fmt::format("{}", faceQuality)));
    w.set("featured", featured);
    w.set("portrait", portrait);
    w.set("clipIndex", clipIndex);
    w.set("image", image);
    w.set("hasWatermark", hasWatermark);
    w.setOptional("logoUnderlay", logoUnderlay);
    w.setOptional("underlayX", underlayX);
    w.setOptional("underlayY", underlayY);
    w.set("merchStoreExample", merchStoreExample);
    w.set("width", width);
    w.set("height", height);
    w.setOptional("blurhash", blurhash);
    w.set("imageType", imageType);
    return w.take();
}

PhotoUploadParamsWrapper::PhotoUploadParamsWrapper(const Arguments& a) {
    // The values are matched to the fields of PhotoUploadParams by position, so this order must
    // follow the declaration. Neighbours of one type, such as underlayX and underlayY or width and
    // height, would change places without a compile error. Portrait is worked out here: 1080 by
    // 1920 gives true, while 1920 by 1080 and a square 1000 by 1000 give false.
    photo = PhotoUploadParams{a.jumpId,        a.clipType,     a.camera,       a.vip,
                              a.stableName,    a.requestedSeconds, a.faceQuality, a.featured,
                              a.width < a.height, a.clipIndex, a.image,        a.hasWatermark,
                              a.underlayImage, a.underlayX,    a.underlayY,    a.merchStoreExample,
                              a.width,         a.height,       a.blurHash,     a.imageType};
}

nlohmann::json PhotoUploadParamsWrapper::toJson(const JsonCoding& coding) const {
    JsonWriter w(coding);
    w.set("photo", photo.toJson(coding));
    return w.take();
}

nlohmann::json VideoEditParams::toJson(const JsonCoding& coding) const {
    JsonWriter w(coding);
    w.set("jumpId", jumpId);
    w.set("kind", enumString(kind));
    w.set("render_source", enumString(render_source));
    w.setOptional("suggestedThumbnailStableName", suggestedThumbnailStableName);
    w.set("portrait", portrait);
    w.set("renderId", uuidText(renderId));
    w.set("video", video);
    return w.take();
}

// Splits the render type into its kind and source, which the body sends as two members. This list
// is positional too and must keep the field order of VideoEditParams.
VideoEditParamsWrapper::VideoEditParamsWrapper(std::int64_t jumpId, const RenderType& renderType,
                                               std::optional<std::string> suggestedThumbnailStableName, bool portrait,
                                               QUuid renderId, std::string video)
    : videoEdit{jumpId, renderType.kind, renderType.source, std::move(suggestedThumbnailStableName), portrait, renderId,
                std::move(video)} {}

nlohmann::json VideoEditParamsWrapper::toJson(const JsonCoding& coding) const {
    JsonWriter w(coding);
    w.set("videoEdit", videoEdit.toJson(coding));
    return w.take();
}

} // namespace vlm
