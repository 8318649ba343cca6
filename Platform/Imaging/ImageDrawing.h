// Cutting and scaling bitmaps in one step, and PNG in and out: the image helpers that vision, thumbnails and
// the media server share. Rectangles here are in Core Graphics' convention: origin at the image's lower left.
#pragma once

#include "Platform/Imaging/Image.h"
#include "TYHelpers/Geometry.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace vlm {

// Cuts fromRect (the whole image when absent) out of the image and scales it to exactly `size` (truncated to
// whole pixels). With hasAlpha the result keeps transparency; without, it is opaque over `background`
// (R, G, B, A 0-255). Absent when the size is not finite or below one pixel, or the image is null.
std::optional<Image> makeImage(const Image& image, CGSize size, std::optional<CGRect> fromRect, bool hasAlpha,
                               cv::Scalar background = cv::Scalar(0, 0, 0, 255));

// PNG without properties; false (or absent) on any failure, such as a missing folder.
bool writePNG(const Image& image, const std::filesystem::path& path);
std::optional<std::vector<std::uint8_t>> pngData(const Image& image);

} // namespace vlm
