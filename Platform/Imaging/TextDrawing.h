// Text and QR codes (libqrencode) as RGBA pictures for the render overlays. Text is set in DejaVu Sans (Debian's
// fonts-dejavu-core) through OpenCV's FreeType module, at one pixel per point; lines are centred, wrapped at
// blanks when wider than the block, with the extra line spacing given. Any thread (one FreeType instance per
// thread); a missing font file draws nothing and logs once.
#pragma once

#include "Platform/Imaging/Image.h"

#include <optional>
#include <string>
#include <vector>

namespace vlm {

enum class FontWeight { regular, bold };

struct TextStyle {
    double size = 12;              // pixels per em
    FontWeight weight = FontWeight::regular;
    cv::Scalar colour{0, 0, 0, 255}; // R, G, B, A
    double lineSpacing = 0;        // extra pixels between lines
    double shadowOpacity = 0;      // a soft black shadow under the text when above 0
    double shadowRadius = 0;
    double shadowOffsetX = 0;      // pixels right
    double shadowOffsetY = 0;      // pixels down
};

// The advance width of one line in the font, in pixels.
double textWidth(const std::string& line, double size, FontWeight weight);

// Height of the lines set in a block `width` pixels wide (after wrapping), whole pixels rounded up.
int textBlockHeight(const std::vector<std::string>& lines, const TextStyle& style, double width);

// The lines drawn centred into a transparent picture `width` x `height` pixels, from the top.
Image drawTextBlock(const std::vector<std::string>& lines, const TextStyle& style, int width, int height);

// A QR code of the text (UTF-8 bytes, correction level H) with one module of white around it, one pixel per
// module; absent when the text cannot be encoded.
std::optional<Image> qrCodeImage(const std::string& text);

} // namespace vlm
