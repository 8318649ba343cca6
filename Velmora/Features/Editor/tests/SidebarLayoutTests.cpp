#include "Velmora/Features/Editor/SidebarLayout.h"

#include <gtest/gtest.h>

namespace vlm::test {
namespace {

// The visible height in (sources + 1) shares with the row spacing (20) between shares; the first list spans two
// shares and the spacing between them, so the lists and their spacings fill the height exactly.
TEST(SidebarLayout, TheFirstListTakesTwoSharesAndEveryOtherOne) {
    struct Case {
        int sources;
        double visible;
        std::vector<double> heights;
    };
    const Case cases[] = {
        {0, 600, {}},
        {1, 600, {600}},
        {1, 333, {333}},
        {2, 600, {2 * 560.0 / 3 + 20, 560.0 / 3}},
        {2, 820, {540, 260}},
        {3, 600, {290, 135, 135}},
        {3, 1000, {490, 235, 235}},
        // A column shorter than its spacings: nothing below nothing, and the first list no taller than the column.
        {2, 10, {10, 0}},
        {1, 0, {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.sources) + " sources in " + std::to_string(c.visible));
        const auto heights = sidebarLayout::listHeights(c.sources, c.visible);
        ASSERT_EQ(heights.size(), c.heights.size());
        for (std::size_t i = 0; i < heights.size(); ++i)
            EXPECT_NEAR(heights[i], c.heights[i], 1e-9) << "list " << i;
        if (c.sources > 0 && c.visible >= c.sources * sidebarLayout::rowSpacing) {
            double total = (c.sources - 1) * sidebarLayout::rowSpacing;
            for (double h : heights)
                total += h;
            EXPECT_NEAR(total, c.visible, 1e-9) << "the lists fill the visible height";
        }
    }
}

} // namespace
} // namespace vlm::test
