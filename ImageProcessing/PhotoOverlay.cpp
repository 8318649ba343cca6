/*
 * Places a logo by watermarkRect(), draws it on a copy of the photo and, if asked, cuts the same
 * area out of the untouched base. The rectangles count y from the bottom while drawing and
 * cropping count rows from the top, so y is flipped at both steps.
 */
#include "ImageProcessing/PhotoOverlay.h"

#include "Platform/Imaging/ImageFilters.h"
#include "RenderTypes/RenderConstants.h"

#include <algorithm>
#include <cmath>

namespace vlm {

CGRect PhotoOverlay::watermarkRect(CGSize base, CGSize overlay, double p, double m) {
    // The tighter side sets the scale: a 400 x 200 logo on 1920 x 1080 with m = 0.15 gives
    // min(0.72, 0.81) = 0.72, so 288 x 144.
    const double s = std::min(m * base.width / overlay.width, m * base.height / overlay.height);
    return CGRect(base.width - s * overlay.width - p * base.width, p * base.height, s * overlay.width,
                  s * overlay.height);
}

ImageWithUnderlay PhotoOverlay::overlay(const Image& base, const std::optional<Image>& logo, bool generateUnderlay) {
    // A logo without pixels would give an infinite scale: treated as no logo.
    if (!logo || logo->isNull() || base.isNull())
        return {base, std::nullopt, std::nullopt};
    const CGSize size = base.size();
    const CGRect r = watermarkRect(size, logo->size(), RenderConstants::logoPaddingPercent,
                                   RenderConstants::logoMaxDimensionPercent);
    const double s = r.width() / logo->width();
    Image marked = base.clone();
    // On a 3000-pixel-high photo a logo with maxY 450 starts at row 2550.
    drawOver(marked, *logo, r.x(), size.height - r.maxY(), s, s);
    if (!generateUnderlay)
        return {marked, std::nullopt, std::nullopt};

    // Rounding goes outwards: y from 150 to 450 becomes 144 to 456, a height of 312.
    const double minX = std::max(0.0, std::floor(r.minX() / 8) * 8), minY = std::max(0.0, std::floor(r.minY() / 8) * 8);
    const double maxX = std::min(size.width, std::ceil(r.maxX() / 8) * 8);
    const double maxY = std::min(size.height, std::ceil(r.maxY() / 8) * 8);
    const CGRect grid(minX, minY, maxX - minX, maxY - minY);
    if (!grid.isPositive())
        return {marked, std::nullopt, std::nullopt};
    // Top-left pixel coordinates for the crop.
    Image underlay = base.cropped(int(grid.x()), int(size.height - grid.maxY()), int(grid.width()), int(grid.height()))
                         .clone();
    return {marked, underlay, grid};
}

} // namespace vlm
