#include "Platform/Imaging/BlurHash.h"

#include <gtest/gtest.h>

namespace vlm {
namespace {

constexpr std::string_view alphabet =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz#$%*+,-.:;=?@[]^_{|}~";

int digits(const std::string& s, size_t from, size_t count) {
    int v = 0;
    for (size_t i = from; i < from + count; ++i)
        v = v * 83 + int(alphabet.find(s[i]));
    return v;
}

Image solid(int w, int h) { return Image::filled(w, h, cv::Scalar(200, 100, 50, 255)); }

TEST(BlurHash, limitsGiveNoHash) {
    struct Case {
        const char* name;
        Image image;
        int cx, cy;
    };
    const Case cases[] = {
        {"no components across", solid(8, 8), 0, 3},
        {"ten components down", solid(8, 8), 4, 10},
        {"33 pixels wide", solid(33, 20), 4, 3},
        {"empty image", Image(), 4, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(blurHash(c.image, c.cx, c.cy), std::nullopt);
    }
    EXPECT_TRUE(blurHash(solid(32, 20), 9, 9));
}

TEST(BlurHash, shapeOfTheText) {
    const auto one = blurHash(solid(16, 9), 1, 1);
    ASSERT_TRUE(one);
    // Size flag 0, maximum 0, then the colour itself: (200 << 16) + (100 << 8) + 50 in four digits.
    EXPECT_EQ(*one, "00M|T9");
    const auto hash = blurHash(solid(32, 18), 4, 3);
    ASSERT_TRUE(hash);
    EXPECT_EQ(hash->size(), 28u);
    EXPECT_EQ(hash->front(), 'L');
    EXPECT_EQ(hash->substr(2, 4), "M|T9");
}

TEST(BlurHash, horizontalGradientGoesIntoTheFirstComponent) {
    cv::Mat m(18, 32, CV_8UC4);
    for (int x = 0; x < 32; ++x)
        m.col(x).setTo(cv::Scalar(x * 8, x * 8, x * 8, 255));
    const auto hash = blurHash(Image(m), 4, 3);
    ASSERT_TRUE(hash);
    // AC (1, 0): its cosine is positive on the left, where the picture is dark: a negative weight, the same
    // in every channel.
    const int first = digits(*hash, 6, 2);
    EXPECT_LT(first / 361, 9);
    EXPECT_EQ(first / 361, (first / 19) % 19);
    EXPECT_EQ(first / 361, first % 19);
    const int vertical = digits(*hash, 6 + 2 * 3, 2); // component (0, 1) follows the three AC of row 0
    // Mirrored picture, mirrored sign.
    cv::Mat flipped;
    cv::flip(m, flipped, 1);
    const auto other = blurHash(Image(flipped), 4, 3);
    ASSERT_TRUE(other);
    EXPECT_GT(digits(*other, 6, 2) / 361, 9);
    // Mirroring across does not change what happens down the picture.
    EXPECT_EQ(digits(*other, 6 + 2 * 3, 2), vertical);
}

TEST(BlurHash, cacheKeepsOneTablePerShape) {
    auto& cache = BasisCache::shared();
    const size_t before = cache.size();
    ASSERT_TRUE(blurHash(solid(31, 17), 4, 3));
    ASSERT_TRUE(blurHash(solid(31, 17), 4, 3));
    EXPECT_EQ(cache.size(), before + 1);
    ASSERT_TRUE(blurHash(solid(17, 31), 4, 3));
    EXPECT_EQ(cache.size(), before + 2);
    const auto& table = cache.table({31, 17, 4, 3});
    EXPECT_EQ(table.size(), size_t(31 * 17 * 4 * 3));
    EXPECT_FLOAT_EQ(table[0], 1.0f);                 // component (0, 0) is all ones
    EXPECT_FLOAT_EQ(table[31 * 17], 2.0f);           // (1, 0) at pixel (0, 0): cos 0 times 2
}

TEST(BlurHash, largerImagesAreShrunkFirst) {
    const auto hash = blurHashOfAnySize(solid(400, 300), 4, 3);
    ASSERT_TRUE(hash);
    EXPECT_EQ(hash->substr(0, 1), "L");
    EXPECT_EQ(hash->substr(2, 4), "M|T9");
}

} // namespace
} // namespace vlm
