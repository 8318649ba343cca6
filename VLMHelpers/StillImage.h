// Finished photos: read an image file, shrink it to a longest side with Lanczos, and write it as JPEG or AVIF
// with the photo's metadata in the EXIF user comment ("Velmora:" then key=value items joined by ";"). The
// render service's image processing and the application's photo code both write through here, and the photo
// code reads the metadata back. Stateless; any thread.
#pragma once

#include "Platform/Imaging/Image.h"
#include "VLMHelpers/PhotoFormat.h"

#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

namespace vlm {

using PhotoMetadata = std::map<std::string, std::string>;

// A failed photo write; every failure of writing is failedToCreateJPEGData, whatever the format.
class CIImageFail : public std::runtime_error {
public:
    enum class Case { failedToConvertToCGImage, failedToCreateJPEGData };
    CIImageFail(Case c, const std::string& detail, int code = 0)
        : std::runtime_error(detail), m_case(c), m_code(code) {}
    Case failCase() const { return m_case; }
    int code() const { return m_code; } // errno or codec result underneath, 0 when none
    static constexpr const char* domain = "VLMHelpers.CIImageFail";

private:
    Case m_case;
    int m_code;
};

inline constexpr std::string_view photoCommentPrefix = "Velmora:";

// The image in the file as stored (no orientation applied); absent when it cannot be read as an image.
std::optional<Image> readImage(const std::filesystem::path& path);

// Shrinks so the longer side is `longestSide`; an image already that small comes back unchanged (the same
// pixels): this never enlarges. Absent when the image is null or the side is not positive.
std::optional<Image> resize(const Image& image, double longestSide);

// Writes with the format's compression for the quality. AVIF sides are made even first (the last column and
// the top row go when odd). No metadata: no EXIF at all; empty metadata: the prefix alone. Throws CIImageFail.
void writePhoto(const Image& image, const std::filesystem::path& path, PhotoFormat format, PhotoQuality quality,
                const std::optional<PhotoMetadata>& metadata = std::nullopt);
// A JPEG at exactly the given quality (0 to 1). Throws CIImageFail.
void writeJpg(const Image& image, const std::filesystem::path& path, double quality,
              const std::optional<PhotoMetadata>& metadata = std::nullopt);

// "Velmora:" followed by key=value items joined by ";", unescaped.
std::string photoComment(const PhotoMetadata& metadata);
// Back from a comment; absent when the text does not start with the prefix. Items without "=" are skipped.
std::optional<PhotoMetadata> parsePhotoComment(const std::string& comment);
// The metadata in a photo file's user comment; absent when there is none.
std::optional<PhotoMetadata> readPhotoMetadata(const std::filesystem::path& path);

} // namespace vlm
