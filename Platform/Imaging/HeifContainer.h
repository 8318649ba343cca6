// The image count of a HEIF/HEIC file from its box structure alone (no HEVC decoder is needed to count): the
// items that are images of their own, not tiles of a grid, thumbnails or auxiliary (alpha, depth) images.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace vlm {

struct HeifSummary {
    std::string majorBrand;
    int imageCount = 0;
};

// Absent when the bytes are no ISO base media file with a readable item list.
std::optional<HeifSummary> summarizeHeif(std::span<const std::uint8_t> bytes);

// True exactly for a HEIC file holding more than one image (a dynamic, multi-image picture).
bool isDynamicHeic(std::span<const std::uint8_t> bytes);

} // namespace vlm
