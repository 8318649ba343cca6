/*
 * Writes a photo and its side files in a fixed order: photo, underlay, thumbnail, then a hash of
 * the thumbnail. An error from the first two leaves the function and stops the rest, while later
 * failures are swallowed or end the work quietly.
 */
#include "ImageProcessing/ImageWithUnderlay.h"

#include "Platform/Imaging/BlurHash.h"
#include "Platform/Imaging/ImageFile.h"
#include "VLMHelpers/StillImage.h"

#include <cmath>
#include <string>

namespace vlm {

namespace fs = std::filesystem;

fs::path adding(const fs::path& path, const std::string& extension) {
    // Appends rather than replaces, so photos that differ only in extension keep separate side
    // files.
    return path.parent_path() / (path.filename().string() + "." + extension);
}

fs::path underlayPath(const fs::path& photo) { return adding(photo, "underlay"); }
fs::path thumbPath(const fs::path& photo) { return adding(photo, "thm"); }
fs::path blurhashPath(const fs::path& photo) { return adding(photo, "bh"); }

void ImageWithUnderlay::writeParts(const fs::path& path, PhotoFormat format) const {
    const PhotoQuality quality = format == PhotoFormat::avif ? PhotoQuality::medium : PhotoQuality::high;
    writePhoto(image, path, format, quality);
    if (underlay && underlayRect) {
        // Whole pixels, truncated toward zero, as the readers expect.
        const PhotoMetadata metadata{
            {"UnderlayOriginX", std::to_string(static_cast<long long>(std::trunc(underlayRect->x())))},
            {"UnderlayOriginY", std::to_string(static_cast<long long>(std::trunc(underlayRect->y())))}};
        writePhoto(*underlay, underlayPath(path), format, quality, metadata);
    }
    const auto thumbnail = resize(image, 600);
    if (!thumbnail)
        return;
    // A failed thumbnail write does not stop the hash, which is made from the picture in memory.
    try {
        writePhoto(*thumbnail, thumbPath(path), format, quality);
    } catch (const CIImageFail&) {
    }
    const auto tiny = resize(*thumbnail, 32);
    if (!tiny)
        return;
    const auto hash = blurHash(*tiny, 4, 3);
    if (!hash)
        return;
    try {
        // The hash goes out as bare characters, with no terminator or line end.
        writeFileAtomically(blurhashPath(path),
                            std::span(reinterpret_cast<const std::uint8_t*>(hash->data()), hash->size()));
    } catch (const ImageFile::Fail&) {
    }
}

} // namespace vlm
