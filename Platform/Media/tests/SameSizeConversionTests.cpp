// Pictures read at their own size: libswscale's unscaled YUV to RGB path converts eight pixels at a time and,
// unless asked for accurate rounding, leaves the last columns of a row whose width is not a multiple of eight
// unwritten. Every column of a flat-coloured clip must come out in its colour.
#include "Platform/Media/FrameGrabber.h"

#include "tests/support/MediaFixtures/MediaFixtureWriter.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vlm {
namespace {

constexpr uint8_t red = 200, green = 90, blue = 40;

void paintFlat(std::vector<uint8_t>& rgba, int width, int height, int64_t) {
    rgba.assign(static_cast<size_t>(width) * height * 4, 0);
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
        rgba[i] = red;
        rgba[i + 1] = green;
        rgba[i + 2] = blue;
        rgba[i + 3] = 255;
    }
}

TEST(SameSizeConversion, everyColumnOfAnOddWidthFrameHasTheSourceColour) {
    test::TempDir dir;
    for (const int width : {854, 1918, 2706}) {
        SCOPED_TRACE(width);
        test::MediaFixtureSpec spec;
        spec.width = width;
        spec.height = 64;
        spec.durationSeconds = 0.2;
        spec.drawFrame = paintFlat;
        const auto path = dir / ("flat" + std::to_string(width) + ".mp4");
        test::writeMediaFixture(path, spec);

        FrameGrabber grabber(path);
        grabber.setTolerance(MediaTime::zero(), MediaTime::zero());
        const VideoImage image = grabber.image(MediaTime::zero());
        ASSERT_EQ(image.width, width);
        int wrongColumns = 0;
        for (int x = 0; x < image.width; ++x) {
            bool wrong = false;
            for (int y = 0; y < image.height; ++y) {
                const uint8_t* p = image.pixel(x, y);
                wrong = wrong || std::abs(p[0] - red) > 8 || std::abs(p[1] - green) > 8 ||
                        std::abs(p[2] - blue) > 8 || p[3] != 255;
            }
            wrongColumns += wrong;
        }
        EXPECT_EQ(wrongColumns, 0);

        const uint8_t* last = image.pixel(width - 1, image.height / 2);
        EXPECT_NEAR(last[0], red, 8);
        EXPECT_EQ(last[3], 255);
    }
}

} // namespace
} // namespace vlm
