/*
 * Finds a heat map's highest cell in one pass and converts its column and row to a point in the
 * unit square.
 */
#include "Platform/Log/Log.h"
#include "Platform/Vision/Vision.h"

#include <cstring>
#include <limits>

namespace vlm {

std::optional<CGPoint> HeatMap::hottestPoint() const {
    if (format != PixelFormat::oneComponent32Float) {
        VLM_LOGE("Unsupported pixel format");
        return std::nullopt;
    }
    // The last row may lack its padding: 3 x 2 cells at 16 bytes per row need 16 + 12 = 28 bytes.
    if (bytes.empty() || width <= 0 || height <= 0 || bytes.size() < bytesPerRow * std::size_t(height - 1) + std::size_t(width) * 4)
        return std::nullopt;
    const std::size_t stride = bytesPerRow / 4;
    // Comparisons with NaN are false, so a map of nothing but NaN keeps cell (0, 0) and gives the
    // point (0, 1).
    float best = -std::numeric_limits<float>::infinity();
    int bestColumn = 0, bestRow = 0;
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column) {
            float value;
            std::memcpy(&value, bytes.data() + (std::size_t(row) * stride + std::size_t(column)) * 4, 4);
            if (value > best) {
                best = value;
                bestColumn = column;
                bestRow = row;
            }
        }
    // A one-cell side has no spread; its single cell sits at 0 (columns) or 1 (rows).
    const double x = width > 1 ? double(bestColumn) / double(width - 1) : 0.0;
    const double y = height > 1 ? 1.0 - double(bestRow) / double(height - 1) : 1.0;
    return CGPoint{x, y};
}

} // namespace vlm
