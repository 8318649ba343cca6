// A finished photo with its optional underlay (the pixels the logo covers, unmarked), and the writing of a
// photo with its side files: "<photo>.underlay", "<photo>.thm" (longest side at most 600 pixels) and
// "<photo>.bh" (its blur hash). Value; any thread.
#pragma once

#include "Platform/Imaging/Image.h"
#include "VLMHelpers/PhotoFormat.h"

#include <filesystem>
#include <optional>

namespace vlm {

struct ImageWithUnderlay {
    Image image;
    std::optional<Image> underlay;
    std::optional<CGRect> underlayRect; // in the image, origin at the lower left

    // The photo (no metadata), then the underlay when both parts are present (with "UnderlayOriginX" and
    // "UnderlayOriginY" in its user comment), both at the format's quality (medium for AVIF, high for JPEG);
    // then, as far as they can be made, the thumbnail and the blur hash (4 x 3 components of a 32-pixel copy
    // of the thumbnail). Throws CIImageFail for the photo or the underlay; thumbnail and hash failures leave
    // their files absent.
    void writeParts(const std::filesystem::path& path, PhotoFormat format) const;
};

// The path's full last component (extension kept), a full stop and the extension, in the same folder.
std::filesystem::path adding(const std::filesystem::path& path, const std::string& extension);
std::filesystem::path underlayPath(const std::filesystem::path& photo);
std::filesystem::path thumbPath(const std::filesystem::path& photo);
std::filesystem::path blurhashPath(const std::filesystem::path& photo);

} // namespace vlm
