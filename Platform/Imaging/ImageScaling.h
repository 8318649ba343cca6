// Resampling of still images. Lanczos through libswscale (its filter widens with the scale factor, so large
// reductions do not alias); any thread.
#pragma once

#include "Platform/Imaging/Image.h"
#include "Platform/Imaging/ImageFilters.h"

#include <optional>

namespace vlm {

// The image scaled by the same factor on both axes with a Lanczos kernel; the result is
// round(width * scale) x round(height * scale), at least 1 x 1. Absent for a null image or a factor <= 0.
std::optional<Image> lanczosScaled(const Image& image, double scale);

// Scales to exactly width x height with a Lanczos kernel (the factors may differ per axis).
std::optional<Image> lanczosResized(const Image& image, int width, int height);

enum class PlaneScaling { bilinear, bicubic, area };

// Scales 4:2:0 planes (views, even sizes) into `to`, whatever its size, with libswscale: the frame path's
// resampling (SIMD, one pass over the three planes). The scaler is kept per thread. False when libswscale
// refuses the sizes.
bool scalePlanes(const YuvPlanes& from, YuvPlanes& to, PlaneScaling scaling);

} // namespace vlm
