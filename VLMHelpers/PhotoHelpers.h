// Small conveniences of the photo and file code: the 9:16 portrait crop share, file-name cleaning, a random
// colour and decimal formatting in the application's fixed English locale.
#pragma once

#include "TYHelpers/Geometry.h"

#include <QColor>

#include <string>

namespace vlm {

// The share of a frame's width that a full-height 9:16 crop takes: height * 9 / (width * 16).
struct PortraitWidth {
    PortraitWidth() = delete;
    static double portion(CGSize frame);
};

// Every code point outside [a-zA-Z0-9._-] becomes one "_"; nothing else changes.
std::string safeFilename(const std::string& text);

// An opaque sRGB colour with uniformly random components.
QColor randomColor();

// The value as a 32-bit float, with at most `maxFractionDigits` digits, no trailing zeros, English grouping.
std::string decimals(double value, int maxFractionDigits);

} // namespace vlm
