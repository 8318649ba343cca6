#include "Platform/Imaging/ImageFilters.h"
#include "Platform/Imaging/ImageScaling.h"
#include "Platform/Imaging/TextDrawing.h"

#include <gtest/gtest.h>

namespace vlm {
namespace {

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
