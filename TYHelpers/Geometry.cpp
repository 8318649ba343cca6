/*
 * Joins rectangles by their outer edges, boundingRect folding united over the list.
 */
#include "TYHelpers/Geometry.h"

#include <algorithm>

namespace vlm {

CGRect CGRect::united(const CGRect& other) const {
    if (isNull())
        return other;
    if (other.isNull())
        return *this;
    // Edges, not origins, so negative sizes work: (10, 0, -4, 2) with (0, 0, 1, 1) gives (0, 0,
    // 10, 2).
    const CGFloat x0 = std::min(minX(), other.minX());
    const CGFloat y0 = std::min(minY(), other.minY());
    const CGFloat x1 = std::max(maxX(), other.maxX());
    const CGFloat y1 = std::max(maxY(), other.maxY());
    return CGRect(x0, y0, x1 - x0, y1 - y0);
}

CGRect boundingRect(const std::vector<CGRect>& rects) {
    if (rects.empty())
        return CGRect();
    CGRect out = rects.front();
    for (std::size_t i = 1; i < rects.size(); ++i)
        out = out.united(rects[i]);
    return out;
}

} // namespace vlm
