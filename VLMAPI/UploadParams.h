// The bodies that register an uploaded photo or video with a jump (written with APIRequest's encoder).
#pragma once

#include "RenderTypes/CameraType.h"
#include "RenderTypes/ClipType.h"
#include "RenderTypes/RenderType.h"
#include "VLMAPI/JsonCoding.h"

#include <QUuid>

#include <cstdint>
#include <optional>
#include <string>

namespace vlm {

// The wrapper's constructor fills these fields by position, so a field added, removed or moved
// here needs the same change there. Declaring no constructor keeps this an aggregate, which that
// way of filling relies on.
struct PhotoUploadParams {
    std::int64_t jumpId = 0;
    ClipType clipType = ClipType::regular;
    StillsCameraType camera = StillsCameraType::videographer;
    bool vip = false;
    std::string stableName;
    double seconds = 0;
    // Widened to double as it is, 0.9f would read 0.8999999761581421, which is why toJson goes
    // through the decimal text.
    float faceQuality = 0;
    bool featured = false;
    bool portrait = false; // width < height
    std::int64_t clipIndex = 0;
    std::string image;
    bool hasWatermark = false;
    std::optional<std::string> logoUnderlay;
    std::optional<std::int64_t> underlayX;
    std::optional<std::int64_t> underlayY;
    bool merchStoreExample = false;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::optional<std::string> blurhash;
    std::string imageType;

    nlohmann::json toJson(const JsonCoding& coding) const;
};

struct PhotoUploadParamsWrapper {
    PhotoUploadParams photo;

    // Named arguments for a photo. There is no portrait member because the constructor derives it
    // from width and height. Three names differ from the body's: requestedSeconds becomes seconds,
    // underlayImage becomes logoUnderlay and blurHash becomes blurhash.
    struct Arguments {
        std::int64_t jumpId = 0;
        ClipType clipType = ClipType::regular;
        StillsCameraType camera = StillsCameraType::videographer;
        bool vip = false;
        std::string stableName;
        double requestedSeconds = 0;
        float faceQuality = 0;
        bool featured = false;
        std::int64_t clipIndex = 0;
        std::string image;
        bool hasWatermark = false;
        std::optional<std::string> underlayImage;
        std::optional<std::int64_t> underlayX;
        std::optional<std::int64_t> underlayY;
        bool merchStoreExample = false;
        std::int64_t width = 0;
        std::int64_t height = 0;
        std::optional<std::string> blurHash;
        std::string imageType;
    };
    explicit PhotoUploadParamsWrapper(const Arguments& a);
    nlohmann::json toJson(const JsonCoding& coding) const;
};

// Also filled by position, from the initializer list of VideoEditParamsWrapper. The member names
// are the keys that toJson writes, including the underscore in render_source.
struct VideoEditParams {
    std::int64_t jumpId = 0;
    RenderKind kind = RenderKind::main;
    RenderSource render_source = RenderSource::videographer;
    std::optional<std::string> suggestedThumbnailStableName;
    bool portrait = false;
    QUuid renderId;
    std::string video;
    nlohmann::json toJson(const JsonCoding& coding) const;
};

struct VideoEditParamsWrapper {
    VideoEditParams videoEdit;
    // Takes kind and source together as one RenderType, so a caller hands over a pair instead of
    // two loose values.
    VideoEditParamsWrapper(std::int64_t jumpId, const RenderType& renderType,
                           std::optional<std::string> suggestedThumbnailStableName, bool portrait, QUuid renderId,
                           std::string video);
    nlohmann::json toJson(const JsonCoding& coding) const;
};

} // namespace vlm
