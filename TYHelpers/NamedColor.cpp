/*
 * Maps each semantic colour to its name and its light and dark values through one constant table.
 * Both lookups use the enumerator's number as the row index, so the rows must keep the order of
 * the enum.
 */
#include "TYHelpers/NamedColor.h"

namespace vlm {

namespace {

struct Entry {
    std::string_view name;
    Rgba light;
    Rgba dark;
};

// Dividing by a double keeps the fraction: a channel of 65 becomes 65 / 255.0, about 0.255. Alpha
// is fixed at 1.
constexpr Rgba rgb255(int r, int g, int b) { return {r / 255.0, g / 255.0, b / 255.0, 1.0}; }
constexpr Rgba grey(double white, double alpha) { return {white, white, white, alpha}; }

// Indexed by NamedColor.
constexpr Entry kEntries[] = {
    {"label", grey(0, 0.85), grey(1, 0.85)},
    {"secondaryLabel", grey(0, 0.5), grey(1, 0.55)},
    {"tertiaryLabel", grey(0, 0.26), grey(1, 0.25)},
    {"quaternaryLabel", grey(0, 0.1), grey(1, 0.1)},
    {"placeholderText", grey(0, 0.25), grey(1, 0.25)},
    {"separator", grey(0, 0.1), grey(1, 0.1)},
    {"link", rgb255(0, 104, 218), rgb255(65, 156, 255)},
    {"systemBackground", rgb255(255, 255, 255), rgb255(30, 30, 30)},
    {"secondarySystemBackground", rgb255(236, 236, 236), rgb255(50, 50, 50)},
    {"systemGray", rgb255(142, 142, 147), rgb255(152, 152, 157)},
    {"systemGray2", rgb255(174, 174, 178), rgb255(99, 99, 102)},
    {"systemGray3", rgb255(199, 199, 204), rgb255(72, 72, 74)},
    {"systemGray4", rgb255(209, 209, 214), rgb255(58, 58, 60)},
    {"systemGray5", rgb255(229, 229, 234), rgb255(44, 44, 46)},
    {"systemGray6", rgb255(242, 242, 247), rgb255(28, 28, 30)},
};

} // namespace

Rgba resolve(NamedColor color, Appearance appearance) {
    // The index is not range-checked. For example, link has the value 6 and reads row 6, so a new
    // enumerator needs its row at the same position.
    const Entry& e = kEntries[static_cast<int>(color)];
    return appearance == Appearance::dark ? e.dark : e.light;
}

std::string_view name(NamedColor color) { return kEntries[static_cast<int>(color)].name; }

} // namespace vlm
