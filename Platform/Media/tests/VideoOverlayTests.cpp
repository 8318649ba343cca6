/*
 * Checks the overlay code in three stages: the value of an animated property at a given time, the
 * flat list of pixel rectangles a layer tree turns into, and the luma and chroma bytes left in a
 * frame after drawing. Layer frames are set with y up, while expected rectangles and pixel rows
 * count from the top, so the expected positions include a flip. yuvFrame supplies the flat grey
 * pictures on which drawn pixels are measured.
 */
#include "Platform/Media/VideoOverlay.h"

#include "Platform/Media/FFmpegHandles.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/imgutils.h>
}

namespace vlm {
namespace {

// A 4:2:0 frame of one grey level, chroma neutral.
ff::Frame yuvFrame(int width, int height, int luma) {
    ff::Frame frame = ff::makeFrame();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width;
    frame->height = height;
    // The buffer is sized from format, width and height, so all three must be set before this
    // call. Alignment 0 leaves the choice to FFmpeg, which may pad each row.
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        throw std::bad_alloc();
    // Filled row by row because linesize can be larger than the visible width. Planes 1 and 2 have
    // half the size both ways: a 64 x 32 frame has 32 x 16 chroma samples, so sizes are expected
    // to be even.
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < (p ? height / 2 : height); ++y)
            memset(frame->data[p] + y * frame->linesize[p], p ? 128 : luma, p ? width / 2 : width);
    return frame;
}

// Each animation reads from, to, begin, duration. Before 2 s none has begun and the base value
// 0.25 shows; at 2 s the first takes over at its start value 0, and from 3 s it holds 1. At 9 s
// the second begins at 1, reaches 0 at 10 s and holds that, although the first is still holding 1.
TEST(VideoOverlay, animationsHoldTheirEndAndTheLastBegunWins) {
    const std::vector<OverlayAnimation> appearThenFade{{0, 1, 2, 1}, {1, 0, 9, 1}};
    struct Case {
        double t, expected;
    };
    const Case cases[] = {{0, 0.25}, {1.99, 0.25}, {2, 0}, {3, 1}, {5, 1}, {9, 1}, {10, 0}, {20, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        EXPECT_NEAR(animatedValue(0.25, appearThenFade, c.t), c.expected, 1e-9);
    }
    // Ease-in: slow at first, half-way at about 0.66 of the time, never past the end.
    const std::vector<OverlayAnimation> one{{0, 1, 0, 1}};
    // A linear ramp would give 0.5 here and a plain square 0.25; the two bounds keep the curve
    // between them.
    EXPECT_LT(animatedValue(0, one, 0.5), 0.35);
    EXPECT_GT(animatedValue(0, one, 0.5), 0.25);
    EXPECT_NEAR(animatedValue(0, one, 0.6575), 0.5, 0.01);
    EXPECT_EQ(animatedValue(0, {{0, 1, 4, 0}}, 4), 1) << "a zero duration jumps at its begin time";
}

TEST(VideoOverlay, flattenPlacesLayersInPixelsFromTheTop) {
    OverlayLayer root;
    root.frame = CGRect(0, 0, 200, 100);
    OverlayLayer card;
    card.frame = CGRect(0, 0, 200, 100);
    card.background = cv::Scalar(255, 255, 255);
    card.opacity = 0;
    card.opacityAnimations = {{0, 1, 5, 0}};
    OverlayLayer logo;
    logo.frame = CGRect(150, 10, 40, 20); // lower right, y up
    logo.contents = cv::Mat(10, 10, CV_8UC4, cv::Scalar(255, 0, 0, 255));
    logo.scaleAnimations = {{0.5, 1, 5, 2}};
    OverlayLayer text;
    text.frame = CGRect(20, 50, 100, 20);
    text.contents = cv::Mat(20, 100, CV_8UC4, cv::Scalar(0, 0, 0, 255));
    text.contentsFitAspect = false;
    text.revealFraction = 0;
    text.revealAnimations = {{0, 1, 5, 2}};
    card.sublayers = {logo, text};
    root.sublayers = {card};

    // The card's opacity is 0 until its zero-length animation begins at 5 s, so at 4.9 s the logo
    // and text vanish with it, though their own opacity is untouched.
    EXPECT_TRUE(flattenOverlay(root, 4.9, 100).empty()) << "an invisible parent hides its sublayers";
    const auto atStart = flattenOverlay(root, 5, 100);
    ASSERT_EQ(atStart.size(), 2u) << "card colour and logo; the text is masked away";
    EXPECT_TRUE(atStart[0].colourFill);
    EXPECT_EQ(atStart[0].rect, cv::Rect2d(0, 0, 200, 100));
    // Logo: half size about its centre (170, 20) y up, square contents fitted: 10 x 10 at (165, 75) from the top.
    EXPECT_EQ(atStart[1].rect, cv::Rect2d(165, 75, 10, 10));
    // By 8 s the animations that ran from 5 s to 7 s hold their end values: logo at full scale,
    // text fully revealed.
    const auto later = flattenOverlay(root, 8, 100);
    ASSERT_EQ(later.size(), 3u);
    // The logo's frame is now 40 x 20 and its square picture fits as 20 x 20 about the centre
    // (170, 80) from the top, hence the corner (160, 70).
    EXPECT_EQ(later[1].rect, cv::Rect2d(160, 70, 20, 20));
    // The text's top edge is 100 - 50 - 20 = 30 from the top.
    EXPECT_EQ(later[2].rect, cv::Rect2d(20, 30, 100, 20));
    EXPECT_EQ(later[2].clip.width, 100);
    const auto wiping = flattenOverlay(root, 6, 100);
    ASSERT_EQ(wiping.size(), 3u);
    // At 6 s half of the two-second wipe has passed. A linear wipe would show 50 of the 100
    // pixels; the ease-in shows fewer, but some.
    EXPECT_GT(wiping[2].clip.width, 0);
    EXPECT_LT(wiping[2].clip.width, 50);
}

TEST(VideoOverlay, drawerBlendsOntoThePlanes) {
    ff::Frame frame = yuvFrame(64, 32, 16);
    // Both lambdas capture the frame variable by reference, so luma reads the new buffer after
    // each refill.
    auto fill = [&] { frame = yuvFrame(64, 32, 16); };
    auto root = std::make_shared<OverlayLayer>();
    root->frame = CGRect(0, 0, 64, 32);
    OverlayLayer white;
    white.frame = CGRect(0, 0, 16, 8); // bottom-left corner
    white.contents = cv::Mat(8, 16, CV_8UC4, cv::Scalar(255, 255, 255, 255));
    OverlayLayer half;
    half.frame = CGRect(32, 16, 16, 16);
    half.contents = cv::Mat(16, 16, CV_8UC4, cv::Scalar(255, 255, 255, 255));
    half.opacity = 0.5;
    root->sublayers = {white, half};
    OverlayDrawer drawer(root);
    EXPECT_TRUE(drawer.drawsAt(0, 64, 32));
    drawer.draw(frame.get(), 0);
    auto luma = [&](int x, int y) { return int(frame->data[0][y * frame->linesize[0] + x]); };
    // The 8-high patch at the bottom of a 32-high frame covers rows 24 to 31, so row 28 is painted
    // and row 20 is not. White becomes 235, the top of limited-range luma.
    EXPECT_EQ(luma(4, 28), 235);
    EXPECT_EQ(luma(4, 20), 16);
    EXPECT_NEAR(luma(40, 8), (16 + 235) / 2, 1);
    EXPECT_EQ(luma(40, 20), 16);
    // Chroma sample (2, 14) lies under luma pixel (4, 28), inside the white patch: white must
    // leave it neutral.
    EXPECT_EQ(int(frame->data[1][14 * frame->linesize[1] + 2]), 128);
    // Drawing again at part opacity leaves the prepared pictures as they were.
    fill();
    // The refill matters: a second draw on the already blended 125 would give about 180, not 125.
    drawer.draw(frame.get(), 0);
    EXPECT_NEAR(luma(40, 8), (16 + 235) / 2, 1);
    fill();
    drawer.draw(frame.get(), 0);
    EXPECT_NEAR(luma(40, 8), (16 + 235) / 2, 1);
}

TEST(VideoOverlay, shadowFallsBesideTheContents) {
    ff::Frame frame = yuvFrame(64, 64, 235);
    auto root = std::make_shared<OverlayLayer>();
    root->frame = CGRect(0, 0, 64, 64);
    OverlayLayer logo;
    logo.frame = CGRect(16, 32, 16, 16); // rows 16...31 from the top
    logo.contents = cv::Mat(16, 16, CV_8UC4, cv::Scalar(255, 255, 255, 255));
    logo.shadow = OverlayShadow{cv::Scalar(0, 0, 0), 1.0, 0.5, 8, -8}; // right and down
    root->sublayers = {logo};
    OverlayDrawer(root).draw(frame.get(), 0);
    auto luma = [&](int x, int y) { return int(frame->data[0][y * frame->linesize[0] + x]); };
    EXPECT_EQ(luma(20, 20), 235) << "the contents stay on top";
    // The logo covers columns and rows 16 to 31, its shadow 24 to 39, so (36, 36) is under the
    // shadow alone. The white logo has the same luma as the background, so only the shadow can
    // darken a pixel.
    EXPECT_LT(luma(36, 36), 40) << "the shadow, moved 8 right and 8 down";
    EXPECT_EQ(luma(50, 10), 235);
}

} // namespace
} // namespace vlm
