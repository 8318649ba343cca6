#include "Platform/Imaging/ImageFilters.h"
#include "Platform/Imaging/ImageScaling.h"
#include "Platform/Imaging/TextDrawing.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace vlm {
namespace {

// The colour adjustment worked out in double precision, pixel by pixel, from its definition.
cv::Vec4b adjustedByDefinition(cv::Vec4b p, const ColourAdjustment& a) {
    constexpr double kr = 0.2126, kb = 0.0722, kg = 1 - kr - kb;
    const double r = p[0] / 255.0, g = p[1] / 255.0, b = p[2] / 255.0;
    double y = kr * r + kg * g + kb * b;
    double cb = (b - y) / (2 * (1 - kb)), cr = (r - y) / (2 * (1 - kr));
    const double factor = 1 + a.vibrance * (1 - std::min(2 * std::hypot(cb, cr), 1.0));
    cb *= factor * a.saturation * a.contrast;
    cr *= factor * a.saturation * a.contrast;
    y = (y + a.brightness - 0.5) * a.contrast + 0.5;
    const double out[3] = {y + 2 * (1 - kr) * cr, y - 2 * (1 - kb) * kb / kg * cb - 2 * (1 - kr) * kr / kg * cr,
                           y + 2 * (1 - kb) * cb};
    cv::Vec4b result;
    for (int k = 0; k < 3; ++k)
        result[k] = static_cast<uchar>(std::clamp(std::lround(out[k] * 255), 0L, 255L));
    result[3] = p[3];
    return result;
}

TEST(ColourAdjustment, everyPixelFollowsTheDefinition) {
    // Odd sizes: no row is a whole number of any SIMD width.
    cv::Mat pixels(37, 211, CV_8UC4);
    cv::randu(pixels, cv::Scalar::all(0), cv::Scalar::all(256));
    const struct {
        const char* name;
        ColourAdjustment adjustment;
    } cases[] = {
        {"vibrance alone", {0.8, 0, 1, 1}},
        {"colour controls alone", {0, 0.06, 1.13, 1.45}},
        {"both", {0.8, 0.06, 1.13, 1.45}},
        {"dulled and darkened", {-0.5, -0.1, 0.8, 0.7}},
        {"pushed past the range", {2, 0.3, 1.5, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Mat out(pixels.size(), CV_8UC4, cv::Scalar::all(7));
        adjustInto(pixels, out, c.adjustment);
        int off = 0, worst = 0;
        for (int y = 0; y < pixels.rows; ++y)
            for (int x = 0; x < pixels.cols; ++x) {
                const cv::Vec4b expected = adjustedByDefinition(pixels.at<cv::Vec4b>(y, x), c.adjustment);
                const cv::Vec4b got = out.at<cv::Vec4b>(y, x);
                for (int k = 0; k < 4; ++k) {
                    const int d = std::abs(int(got[k]) - int(expected[k]));
                    worst = std::max(worst, d);
                    off += d > 0;
                }
            }
        // Float against double: a channel that lies on a rounding edge may land one step off, rarely.
        EXPECT_LE(worst, 1);
        EXPECT_LT(off, static_cast<int>(pixels.total()) / 100);
    }
}

TEST(ColourAdjustment, notANumberGivesBlackNotGarbage) {
    cv::Mat pixels(3, 5, CV_8UC4, cv::Scalar(200, 100, 50, 255));
    cv::Mat out(pixels.size(), CV_8UC4, cv::Scalar::all(7));
    adjustInto(pixels, out, {std::nan(""), 0, 1, 1});
    for (int y = 0; y < out.rows; ++y)
        for (int x = 0; x < out.cols; ++x)
            EXPECT_EQ(out.at<cv::Vec4b>(y, x), cv::Vec4b(0, 0, 0, 255));
}

// FNV-1a over every row of the planes, in order.
uint64_t checksum(std::initializer_list<const cv::Mat*> planes) {
    uint64_t h = 14695981039346656037ull;
    for (const cv::Mat* m : planes)
        for (int y = 0; y < m->rows; ++y) {
            const uchar* row = m->ptr<uchar>(y);
            for (size_t i = 0; i < m->cols * m->elemSize(); ++i)
                h = (h ^ row[i]) * 1099511628211ull;
        }
    return h;
}

// A frame like decoded footage: gradients of luma and chroma over the whole 8-bit range (so some pixels lie
// outside RGB), with grain from a fixed integer hash, the same on every machine.
YuvPlanes generatedFrame(int width, int height) {
    auto grain = [](uint32_t n) {
        n = (n ^ 61) ^ (n >> 16);
        n *= 9;
        n ^= n >> 4;
        n *= 0x27d4eb2d;
        return int((n ^ (n >> 15)) % 25) - 12;
    };
    auto byte = [](int v) { return uchar(std::clamp(v, 0, 255)); };
    YuvPlanes f = YuvPlanes::allocate(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            f.y.at<uchar>(y, x) = byte(8 + 240 * x / width + grain(y * width + x));
    for (int y = 0; y < f.u.rows; ++y)
        for (int x = 0; x < f.u.cols; ++x) {
            f.u.at<uchar>(y, x) = byte(255 * y / f.u.rows + grain(7 * y + 13 * x));
            f.v.at<uchar>(y, x) = byte(255 - 255 * x / f.u.cols + grain(11 * y + 5 * x + 1));
        }
    return f;
}

// The bytes of both forms of the adjustment, for settings over their whole range, as the scalar code made them:
// however the loops are built (SIMD width, optimisation level), the frames stay the same.
TEST(ColourAdjustment, outputBytesStayTheSame) {
    const struct {
        const char* name;
        ColourAdjustment adjustment;
        uint64_t frame, picture;
    } cases[] = {
        {"render default, vibrance alone", {0.8, 0, 1, 1}, 0x7e025ea7038dc39dull, 0xb17cf6235a0f6022ull},
        {"photo default, colour controls alone", {0, 0.06, 1.13, 1.45}, 0x22f4731beab48ec0ull, 0x0ef15bd397379f9eull},
        {"both", {0.8, 0.06, 1.13, 1.45}, 0xddfccf6b97a0b488ull, 0x8e9ae3c362149792ull},
        {"dulled and darkened", {-0.5, -0.1, 0.8, 0.7}, 0x15749870cfcc9437ull, 0x9c41b96d4dcd0024ull},
        {"pushed past the range", {2, 0.3, 1.5, 2}, 0xd8e5bdb287827140ull, 0x561d2a0f332f5d45ull},
    };
    // Odd sizes: no row is a whole number of any SIMD width, and the last chroma row and column cover one pixel.
    const YuvPlanes frame = generatedFrame(333, 187);
    // An RGBA picture from the same planes: luma as red, the chroma (spread to full size) as green and blue.
    cv::Mat green, blue, picture;
    cv::resize(frame.u, green, frame.y.size(), 0, 0, cv::INTER_NEAREST);
    cv::resize(frame.v, blue, frame.y.size(), 0, 0, cv::INTER_NEAREST);
    cv::merge(std::vector<cv::Mat>{frame.y, green, blue, 255 - frame.y}, picture);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        YuvPlanes out = YuvPlanes::allocate(frame.width(), frame.height());
        adjustFrameThroughRgb(frame, out, c.adjustment);
        cv::Mat adjustedPicture(picture.size(), CV_8UC4);
        adjustInto(picture, adjustedPicture, c.adjustment);
        EXPECT_EQ(checksum({&out.y, &out.u, &out.v}), c.frame);
        EXPECT_EQ(checksum({&adjustedPicture}), c.picture);
    }
}

TEST(ImageScaling, planesScaleIntoViews) {
    YuvPlanes from = YuvPlanes::allocate(64, 32);
    from.y.setTo(40);
    from.y(cv::Rect(32, 0, 32, 32)).setTo(200);
    from.u.setTo(100);
    from.v.setTo(150);
    YuvPlanes canvas = YuvPlanes::allocate(96, 96);
    canvas.y.setTo(16);
    canvas.u.setTo(128);
    canvas.v.setTo(128);
    // Into the middle rows only, through views of the canvas.
    YuvPlanes band{canvas.y(cv::Rect(0, 24, 96, 48)), canvas.u(cv::Rect(0, 12, 48, 24)), canvas.v(cv::Rect(0, 12, 48, 24))};
    for (auto scaling : {PlaneScaling::bilinear, PlaneScaling::bicubic, PlaneScaling::area}) {
        ASSERT_TRUE(scalePlanes(from, band, scaling));
        EXPECT_EQ(canvas.y.at<uchar>(48, 10), 40);
        EXPECT_EQ(canvas.y.at<uchar>(48, 85), 200);
        EXPECT_EQ(canvas.y.at<uchar>(10, 10), 16) << "rows outside the view are untouched";
        EXPECT_EQ(canvas.u.at<uchar>(24, 20), 100);
        EXPECT_EQ(canvas.v.at<uchar>(24, 20), 150);
        EXPECT_EQ(canvas.v.at<uchar>(4, 20), 128);
    }
}

TEST(TextDrawing, linesAreSetCentredAndWrapped) {
    TextStyle style;
    style.size = 20;
    style.colour = cv::Scalar(0, 0, 0, 255);
    const double wide = textWidth("jump@dropzone.example", 20, FontWeight::regular);
    EXPECT_GT(wide, 150);
    EXPECT_LT(wide, 300);
    EXPECT_GT(textWidth("WWW", 20, FontWeight::bold), textWidth("WWW", 20, FontWeight::regular));
    // A line is the font's ascent plus descent, (1901 + 483) / 2048 of the size: 23.28 pixels at 20.
    const int one = textBlockHeight({"a b"}, style, 400);
    EXPECT_EQ(one, 24);
    EXPECT_EQ(textBlockHeight({"a b", "c"}, style, 400), 47);
    style.lineSpacing = 7;
    EXPECT_EQ(textBlockHeight({"a b", "c"}, style, 400), 54);
    style.lineSpacing = 0;
    // Too wide for 120 pixels: the line breaks at its blanks.
    EXPECT_GT(textBlockHeight({"one two three four five"}, style, 120), one);
    const Image text = drawTextBlock({"Hi"}, style, 100, one);
    ASSERT_EQ(text.width(), 100);
    int left = 100, right = -1;
    for (int x = 0; x < 100; ++x)
        for (int y = 0; y < text.height(); ++y)
            if (text.pixel(x, y)[3] > 128) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    ASSERT_GE(right, left);
    EXPECT_NEAR((left + right) / 2.0, 50, 3) << "centred";
    EXPECT_EQ(text.pixel(0, 0)[3], 0) << "transparent around the letters";
}

TEST(TextDrawing, qrCodeHasOneModuleOfWhiteAround) {
    const auto code = qrCodeImage("https://dropzone.example/");
    ASSERT_TRUE(code);
    EXPECT_EQ(code->width(), code->height());
    EXPECT_EQ((code->width() - 2 - 21) % 4, 0) << "versions grow by four modules";
    EXPECT_EQ(code->pixel(0, 0)[0], 255);
    EXPECT_EQ(code->pixel(1, 1)[0], 0) << "the finder pattern's corner";
}

} // namespace
} // namespace vlm
