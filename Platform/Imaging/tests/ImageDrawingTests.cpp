/*
 * Checks makeImage for size, region, orientation of the region and alpha, and the PNG round trip
 * through memory and disk. The pictures have flat colour areas, so a single pixel read away from
 * an edge shows which part of the source landed there.
 */
#include "Platform/Imaging/ImageDrawing.h"
#include "Platform/Imaging/ImageFile.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace vlm;

namespace {
// Left half red, right half blue.
Image halves(int w, int h) {
    Image image = Image::filled(w, h, cv::Scalar(255, 0, 0, 255));
    // The width w - w / 2 gives the odd column to the blue half, so no column is left red by
    // rounding.
    image.mat()(cv::Rect(w / 2, 0, w - w / 2, h)).setTo(cv::Scalar(0, 0, 255, 255));
    return image;
}
} // namespace

TEST(ImageDrawing, WholeImageOrARegionScaledToTheSize) {
    const Image image = halves(200, 100);
    const auto whole = makeImage(image, {100, 50}, std::nullopt, true);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->width(), 100);
    EXPECT_EQ(whole->height(), 50);
    // Both samples lie far from the seam at x = 50, where resampling may mix the colours.
    EXPECT_EQ(whole->pixel(10, 25)[0], 255);
    EXPECT_EQ(whole->pixel(90, 25)[2], 255);

    // The region starts exactly at the seam. Pure blue even at the corners shows that no red from
    // outside the region was blended in.
    const auto right = makeImage(image, {50, 50}, CGRect(100, 0, 100, 100), true);
    ASSERT_TRUE(right);
    EXPECT_EQ(right->width(), 50);
    for (const auto& p : {right->pixel(0, 0), right->pixel(49, 49), right->pixel(25, 25)})
        EXPECT_EQ(p, cv::Vec4b(0, 0, 255, 255));

    // Sizes are cut to whole pixels, not rounded: 10.9 gives 10. By the same rule 0.5 gives 0,
    // which is refused, as is an infinite size.
    const auto truncated = makeImage(image, {10.9, 5.2}, std::nullopt, true);
    EXPECT_EQ(truncated->width(), 10);
    EXPECT_EQ(truncated->height(), 5);
    EXPECT_FALSE(makeImage(image, {0.5, 10}, std::nullopt, true));
    EXPECT_FALSE(makeImage(image, {INFINITY, 10}, std::nullopt, true));
}

TEST(ImageDrawing, RectanglesCountFromTheLowerLeft) {
    // Top half green, bottom half black: the rectangle at y 0 is the bottom.
    Image image = Image::filled(10, 10, cv::Scalar(0, 255, 0, 255));
    image.mat()(cv::Rect(0, 5, 10, 5)).setTo(cv::Scalar(0, 0, 0, 255));
    // Height 5 from y = 0 upwards covers the stored rows 5 to 9, the black half.
    const auto bottom = makeImage(image, {5, 5}, CGRect(0, 0, 10, 5), false);
    EXPECT_EQ(bottom->pixel(2, 2), cv::Vec4b(0, 0, 0, 255));
}

TEST(ImageDrawing, TransparentAreasTakeTheBackgroundWithoutAlpha) {
    Image image = Image::filled(10, 10, cv::Scalar(0, 0, 0, 0));
    const auto opaque = makeImage(image, {10, 10}, std::nullopt, false, cv::Scalar(10, 20, 30, 255));
    EXPECT_EQ(opaque->pixel(5, 5), cv::Vec4b(10, 20, 30, 255));
    const auto clear = makeImage(image, {10, 10}, std::nullopt, true, cv::Scalar(10, 20, 30, 255));
    EXPECT_EQ(clear->pixel(5, 5)[3], 0);
}

TEST(ImageDrawing, PngInAndOut) {
    test::TempDir dir;
    const Image image = halves(12, 7);
    const auto data = pngData(image);
    ASSERT_TRUE(data);
    const auto back = ImageFile::decode(*data);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width(), 12);
    EXPECT_EQ(back->height(), 7);
    // PNG is lossless, so the colour must match exactly, unlike in the JPEG tests.
    EXPECT_EQ(back->pixel(11, 0), cv::Vec4b(0, 0, 255, 255));
    EXPECT_TRUE(writePNG(image, dir / "a.png"));
    EXPECT_EQ(ImageFile::read(dir / "a.png")->width(), 12);
    EXPECT_FALSE(writePNG(image, dir / "missing" / "a.png"));
}
