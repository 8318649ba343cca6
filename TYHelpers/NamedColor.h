// One vocabulary of semantic interface colours, each with a light and a dark appearance. The greys are
// fixed values; the label, background, separator and link colours follow the desktop's usual values.
// QML reads them through the view layer; nothing here needs a GUI.
#pragma once

#include <string_view>

namespace vlm {

struct Rgba {
    double red = 0, green = 0, blue = 0, alpha = 1;
    bool operator==(const Rgba&) const = default;
};

enum class Appearance { light, dark };

enum class NamedColor {
    label,
    secondaryLabel,
    tertiaryLabel,
    quaternaryLabel,
    placeholderText,
    separator,
    link,
    systemBackground,
    secondarySystemBackground,
    systemGray,
    systemGray2,
    systemGray3,
    systemGray4,
    systemGray5,
    systemGray6,
};

// The concrete colour for an appearance.
Rgba resolve(NamedColor color, Appearance appearance);
std::string_view name(NamedColor color);

} // namespace vlm
