// The Edit sidebar's measures: the column's width limits, the space between its source lists, and how the
// visible height is shared among the lists.
#pragma once

#include <vector>

namespace vlm::sidebarLayout {

inline constexpr double rowSpacing = 20;
inline constexpr double minListWidth = 180;
inline constexpr double idealListWidth = 200;
inline constexpr double maxListWidth = 300;

// The visible height cut into (count + 1) equal shares with `spacing` between shares: the first list spans two
// shares and the spacing between them, every other list one share, so one list fills the height and the lists
// with their spacings fill it exactly. No list is given less than nothing, however short the column.
std::vector<double> listHeights(int count, double visibleHeight, double spacing = rowSpacing);

} // namespace vlm::sidebarLayout
