/*
 * Splits the visible height among the lists by one share formula, the first list's height replaced
 * afterwards.
 */
#include "Velmora/Features/Editor/SidebarLayout.h"

#include <algorithm>

namespace vlm::sidebarLayout {

std::vector<double> listHeights(int count, double visibleHeight, double spacing) {
    if (count <= 0)
        return {};
    const double share = std::max(0.0, (visibleHeight - count * spacing) / (count + 1));
    std::vector<double> heights(std::size_t(count), share);
    // Height 460, three lists: share 100, heights 220, 100, 100.
    heights.front() = std::min(2 * share + spacing, std::max(0.0, visibleHeight));
    return heights;
}

} // namespace vlm::sidebarLayout
