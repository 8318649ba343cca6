// The logo in the bottom-right corner of a photo, optionally with the unmarked pixels under it kept apart as
// the photo's underlay; and the same placement as a plain rectangle for the video watermark. Rectangles here
// are in Core Graphics' convention (origin at the lower left, y up). Stateless; any thread.
#pragma once

#include "ImageProcessing/ImageWithUnderlay.h"

#include <optional>

namespace vlm {

struct PhotoOverlay {
    PhotoOverlay() = delete;

    // The logo as large as fits in 15 % of the base's width and of its height, 5 % of the width from the right
    // edge and 5 % of the height from the bottom. With generateUnderlay, the logo's rectangle widened outwards
    // to a grid of 8 pixels (and cut to the image) gives the underlay: the base without the logo there.
    // No logo, or a logo with no pixels: the base unchanged, no underlay.
    static ImageWithUnderlay overlay(const Image& base, const std::optional<Image>& logo, bool generateUnderlay);

    // The placement rule with its fractions as parameters (fractions of 1, despite the names): scale
    // s = min(m W / w, m H / h), rectangle (W - s w - p W, p H, s w, s h).
    static CGRect watermarkRect(CGSize baseSize, CGSize overlaySize, double bottomRightPaddingPercent,
                                double maxDimensionPercent);
};

} // namespace vlm
