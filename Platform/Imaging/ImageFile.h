// Reading and writing still-image files: JPEG (libjpeg-turbo), PNG and other OpenCV formats, AVIF (libavif),
// with the EXIF orientation and user comment (exiv2). Files are written whole: a temporary file in the same
// folder is renamed over the target, and removed when anything fails. Stateless; any thread.
#pragma once

#include "Platform/Imaging/Image.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace vlm {

enum class ImageCodec { jpeg, png, avif };

struct ImageFileInfo {
    std::string typeIdentifier; // "public.jpeg", "public.png", "public.avif", "public.heic", ... ; empty if unknown
    int width = 0;              // as stored, before any orientation
    int height = 0;
    std::optional<std::uint32_t> orientation; // the EXIF orientation tag, unchecked
    std::optional<std::string> userComment;   // the EXIF user comment, without its character-set header
    std::optional<std::string> dateTimeOriginal; // the EXIF capture time as written ("2024:05:11 08:39:00")
};

struct ImageReadOptions {
    // Longest side of the result in pixels; never enlarges. Absent: full size.
    std::optional<double> maxPixelSize;
    // Turn the image upright by its EXIF orientation.
    bool applyOrientation = false;
};

class ImageFile {
public:
    class Fail : public std::runtime_error {
    public:
        enum class Case { cannotEncode, cannotWrite };
        Fail(Case c, const std::string& text, int code = 0) : std::runtime_error(text), m_case(c), m_code(code) {}
        Case failCase() const { return m_case; }
        // errno of a failed write, or the codec's own result code.
        int code() const { return m_code; }

    private:
        Case m_case;
        int m_code;
    };

    // Absent when the file cannot be read or decoded (including formats without a decoder here, e.g. HEIC).
    static std::optional<Image> read(const std::filesystem::path& path, const ImageReadOptions& options = {});
    static std::optional<Image> decode(std::span<const std::uint8_t> bytes, const ImageReadOptions& options = {});
    // Type, size and metadata without decoding the pixels; absent when the file is no readable image.
    static std::optional<ImageFileInfo> info(const std::filesystem::path& path);
    static std::optional<ImageFileInfo> info(std::span<const std::uint8_t> bytes);

    // quality: 0 to 1, higher is better (ignored for PNG). userComment: absent writes no EXIF data at all.
    static std::vector<std::uint8_t> encode(const Image& image, ImageCodec codec, double quality,
                                            const std::optional<std::string>& userComment = std::nullopt);
    static void write(const Image& image, const std::filesystem::path& path, ImageCodec codec, double quality,
                      const std::optional<std::string>& userComment = std::nullopt);

    // Whether this build can write the codec.
    static bool canEncode(ImageCodec codec);

private:
    static std::optional<Image> decodeUnchecked(std::span<const std::uint8_t> bytes, const ImageReadOptions& options);
};

// Writes bytes whole: temporary file beside the target, flushed, renamed over it; throws ImageFile::Fail.
void writeFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

} // namespace vlm
