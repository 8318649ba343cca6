/*
 * Renders wrapped, centred text and QR codes into RGBA pictures. Measuring and drawing share the
 * same wrapping, rounded font size and per-thread font, so a block sized with textBlockHeight
 * matches what drawTextBlock sets at the same width and style. Drawing goes through a coverage
 * mask: the glyphs give the mask, the mask becomes the alpha of a plain coloured picture, and a
 * shifted, blurred copy of it becomes the shadow underneath. Without a usable font, widths are 0
 * and the picture stays as it was created.
 */
#include "Platform/Imaging/TextDrawing.h"

#include "Platform/Imaging/ImageFilters.h"
#include "Platform/Log/Log.h"

#include <opencv2/freetype.hpp>
#include <opencv2/imgproc.hpp>

#include <qrencode.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <sstream>

namespace vlm {

namespace {

// DejaVu Sans: ascender 1901 and descender 483 in 2048 units per em.
constexpr double ascent = 1901.0 / 2048, descent = 483.0 / 2048;

const char* fontFile(FontWeight weight) {
    return weight == FontWeight::bold ? "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
                                      : "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
}

cv::freetype::FreeType2* font(FontWeight weight) {
    // Two levels tell two states apart: a null unique_ptr means the font was not tried yet on this
    // thread, an empty cv::Ptr inside means it was tried and failed. A failure is therefore
    // remembered and not logged again for that thread and weight.
    thread_local std::unique_ptr<cv::Ptr<cv::freetype::FreeType2>> fonts[2];
    auto& slot = fonts[weight == FontWeight::bold ? 1 : 0];
    if (!slot) {
        slot = std::make_unique<cv::Ptr<cv::freetype::FreeType2>>();
        if (!std::filesystem::exists(fontFile(weight))) {
            VLM_LOGE(std::string("Font missing: ") + fontFile(weight));
            return nullptr;
        }
        try {
            *slot = cv::freetype::createFreeType2();
            (*slot)->loadFontData(fontFile(weight), 0);
        } catch (const cv::Exception& e) {
            VLM_LOGE(std::string("Font unreadable: ") + fontFile(weight) + ": " + e.what());
            // The object may already exist when loading its font data throws; dropping it keeps a
            // FreeType instance without a face from being handed out.
            slot->reset();
        }
    }
    return slot->get();
}

int pixelSize(double size) { return std::max(1, static_cast<int>(std::lround(size))); }

// Each line wrapped at blanks so that no piece is wider than `width` (a single word wider than that stays whole).
std::vector<std::string> wrapped(const std::vector<std::string>& lines, double size, FontWeight weight, double width) {
    std::vector<std::string> out;
    for (const auto& line : lines) {
        // A line that fits is kept as it is, with its inner blanks; one that is split has runs of
        // blanks reduced to single ones.
        if (textWidth(line, size, weight) <= width) {
            out.push_back(line);
            continue;
        }
        std::istringstream words(line);
        std::string word, current;
        while (words >> word) {
            const std::string candidate = current.empty() ? word : current + " " + word;
            // The check for an empty current lets an overlong word start a piece, and stops an
            // empty piece from being pushed before it.
            if (!current.empty() && textWidth(candidate, size, weight) > width) {
                out.push_back(current);
                current = word;
            } else {
                current = candidate;
            }
        }
        out.push_back(current);
    }
    return out;
}

double lineHeight(const TextStyle& s) { return (ascent + descent) * s.size; }

} // namespace

double textWidth(const std::string& line, double size, FontWeight weight) {
    if (line.empty())
        return 0;
    auto* f = font(weight);
    if (!f)
        return 0;
    int baseline = 0;
    return f->getTextSize(line, pixelSize(size), -1, &baseline).width;
}

int textBlockHeight(const std::vector<std::string>& lines, const TextStyle& style, double width) {
    const auto set = wrapped(lines, style.size, style.weight, width);
    if (set.empty())
        return 0;
    // n lines have n - 1 gaps; the unsigned subtraction relies on the empty case having returned
    // above. Two lines at size 12 with spacing 2 give 2 * 13.96875 + 2 = 29.9375, so 30 pixels.
    const double h = set.size() * lineHeight(style) + (set.size() - 1) * style.lineSpacing;
    // The small allowance keeps floating-point noise just above a whole number from adding a pixel
    // row.
    return static_cast<int>(std::ceil(h - 1e-9));
}

Image drawTextBlock(const std::vector<std::string>& lines, const TextStyle& style, int width, int height) {
    Image out(std::max(width, 0), std::max(height, 0));
    auto* f = font(style.weight);
    if (!f || out.isNull())
        return out;
    // Coverage drawn white on black (FreeType draws into three channels only), then used as alpha.
    cv::Mat coverage(height, width, CV_8UC3, cv::Scalar::all(0));
    double top = 0;
    for (const auto& line : wrapped(lines, style.size, style.weight, width)) {
        const double w = textWidth(line, style.size, style.weight);
        // The origin is the left end of the baseline, at size 12 about 11.14 pixels below the
        // line's top, rounded to 11. A word wider than the block gets a negative x and is cut at
        // both sides.
        const cv::Point origin(static_cast<int>(std::lround((width - w) / 2)),
                               static_cast<int>(std::lround(top + ascent * style.size)));
        if (!line.empty())
            f->putText(coverage, line, origin, pixelSize(style.size), cv::Scalar::all(255), -1, cv::LINE_AA, true);
        // An empty line still takes its height, and top stays fractional so that rounding does not
        // add up over many lines.
        top += lineHeight(style) + style.lineSpacing;
    }
    cv::Mat alpha;
    cv::extractChannel(coverage, alpha, 0);
    cv::Mat text(height, width, CV_8UC4, style.colour);
    cv::Mat textAlpha;
    // Coverage is scaled by the colour's own alpha: full coverage with alpha 128 gives 128.
    alpha.convertTo(textAlpha, CV_8U, style.colour[3] / 255.0);
    cv::insertChannel(textAlpha, text, 3);
    if (style.shadowOpacity > 0) {
        cv::Mat shadowAlpha;
        const cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, style.shadowOffsetX, 0, 1, style.shadowOffsetY);
        cv::warpAffine(alpha, shadowAlpha, shift, alpha.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
        // With an empty kernel size OpenCV derives the kernel from sigma, which must then be
        // positive.
        if (style.shadowRadius > 0)
            cv::GaussianBlur(shadowAlpha, shadowAlpha, cv::Size(), style.shadowRadius);
        shadowAlpha.convertTo(shadowAlpha, CV_8U, style.shadowOpacity);
        cv::Mat shadow(height, width, CV_8UC4, cv::Scalar(0, 0, 0, 0));
        cv::insertChannel(shadowAlpha, shadow, 3);
        out = Image(shadow);
        // The blend reaches out only through shared pixels: copying a cv::Mat copies its header,
        // not its data.
        cv::Mat all = out.mat();
        blendOver(all, text);
        return out;
    }
    return Image(text);
}

std::optional<Image> qrCodeImage(const std::string& text) {
    // Passing pointer and length keeps zero bytes in the text; version 0 lets libqrencode pick the
    // symbol size. A null result means that encoding failed.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()), 0,
                          QR_ECLEVEL_H),
        &QRcode_free);
    if (!code || code->width <= 0)
        return std::nullopt;
    const int n = code->width;
    // Bit 0 of each module byte is dark; one module of white around the code.
    cv::Mat modules(n, n, CV_8UC1, code->data);
    cv::Mat dark;
    cv::bitwise_and(modules, cv::Scalar(1), dark);
    // Dark modules (1) become 0 and light ones (0) become 255.
    cv::Mat grey = 255 - dark * 255;
    cv::Mat framed;
    cv::copyMakeBorder(grey, framed, 1, 1, 1, 1, cv::BORDER_CONSTANT, cv::Scalar(255));
    cv::Mat rgba;
    cv::cvtColor(framed, rgba, cv::COLOR_GRAY2RGBA);
    return Image(rgba);
}

} // namespace vlm
