// EXIF through exiv2, kept behind this small interface so the rest of the layer never sees exiv2's headers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vlm::exif {

struct Fields {
    std::optional<std::uint32_t> orientation;
    std::optional<std::string> userComment;
    std::optional<std::string> dateTimeOriginal; // "yyyy:MM:dd HH:mm:ss" as the camera wrote it
};

// A little-endian TIFF block (starting "II*\0") holding the fields that are present.
std::vector<std::uint8_t> tiff(const Fields& fields);
inline std::vector<std::uint8_t> tiffWithUserComment(const std::string& comment) {
    return tiff(Fields{std::nullopt, comment, std::nullopt});
}
// From a whole image file in memory (JPEG, PNG, ...).
Fields readFromFile(std::span<const std::uint8_t> bytes);
// From a TIFF block, possibly preceded by other bytes (AVIF's Exif item).
Fields readFromTiff(std::span<const std::uint8_t> bytes);

} // namespace vlm::exif
