// The file name of a finished photo is its only record: clip index, clip type, time, face score, camera and
// flags, joined by "_" (5_Freefall_000123_87_v_#c). Every reader of a photos folder learns them back from the
// name. Values; any thread.
#pragma once

#include "RenderTypes/CameraType.h"
#include "RenderTypes/ClipType.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vlm {

// The fields a record's photo is named by; the records that name photo files carry them.
struct ProvidesPhotoFilename {
    std::int64_t clipIndex = 0;
    ClipType clipType = ClipType::regular;
    double requestedSeconds = 0;
    float faceQuality = 0;
    StillsCameraType cameraType = StillsCameraType::videographer;
    bool featured = false;
    bool centered = false;
    bool merchStore = false;

    // The name without extension.
    std::string photoFilename() const;
    bool operator==(const ProvidesPhotoFilename&) const = default;
};

// The time field alone: tenths of the seconds (not finite or negative: 0), truncated, at least six digits.
std::string photoTimeField(double requestedSeconds);

struct PhotoFilenameInfo {
    StillsCameraType cameraType = StillsCameraType::videographer;
    std::int64_t clipIndex = 0;
    ClipType clipType = ClipType::regular;
    double requestedSeconds = 0;
    float faceQuality = 0;
    bool featured = false;
    bool centered = false;
    bool merchStore = false;

    // A name without extension; a full stop is logged and cut off. None when the name is not a photo's.
    static std::optional<PhotoFilenameInfo> parse(std::string_view name);
    bool operator==(const PhotoFilenameInfo&) const = default;
};

} // namespace vlm
