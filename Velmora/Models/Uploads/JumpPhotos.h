// The finished photos of a photos folder as the jump uploader sends them: everything a photo record carries
// is read back from the file name ("<clip index>_<clip type>_<tenths>_<face %>_<camera letter>[_<flags>]"
// plus ".jpg" or ".avif"), the blur hash from the "<file>.bh" side file, the underlay from "<file>.underlay"
// and its "UnderlayOriginX"/"UnderlayOriginY" pairs in the EXIF user comment.
#pragma once

#include "RenderTypes/CameraType.h"
#include "RenderTypes/ClipType.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vlm {

struct JumpPhoto {
    struct Underlay {
        std::filesystem::path path;
        double x = 0;
        double y = 0;
    };
    std::filesystem::path imagePath;
    std::int64_t clipIndex = 0;
    ClipType clipType = ClipType::regular;
    double requestedSeconds = 0;
    float faceQuality = 0;
    StillsCameraType camera = StillsCameraType::videographer;
    bool featured = false;
    bool centered = false;
    bool merchStore = false;
    std::optional<Underlay> underlay;

    // The file name without its extension: the photo's identity here, in the deleted set and on the service.
    std::string stableName() const { return imagePath.stem().string(); }
    // "jpg" or "avif".
    std::string extension() const;
    // Pixel width and height from the file's header; 1 by 1 when unreadable.
    std::pair<std::int64_t, std::int64_t> pixelSize() const;
    // The side file's text, or none.
    std::optional<std::string> blurHash() const;
};

// The record of a photo file name, or none when the name does not parse.
std::optional<JumpPhoto> parsePhotoFileName(const std::filesystem::path& imagePath);

// The photos of a folder in name order, with their underlays. Throws std::filesystem::filesystem_error when
// the folder cannot be listed: an unreadable folder must never read as a folder without photos.
std::vector<JumpPhoto> jumpPhotos(const std::filesystem::path& folder);

} // namespace vlm
