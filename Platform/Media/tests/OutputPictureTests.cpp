// Output pictures passed on by reference: the next picture is drawn into a buffer nobody holds, the held one
// keeps its pixels, and a buffer that comes back is used again instead of a new allocation.
#include "Platform/Media/ColourConversion.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vlm {
namespace {

void paint(AVFrame* frame, uint8_t luma) {
    for (int y = 0; y < frame->height; ++y)
        std::memset(frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0], luma, frame->width);
}

ff::Frame reference(const AVFrame* frame) {
    ff::Frame held(av_frame_clone(frame));
    if (!held)
        throw std::bad_alloc();
    return held;
}

TEST(OutputPicture, aHeldPictureKeepsItsPixelsAndItsBufferComesBackForLaterPictures) {
    media::PictureBuffers buffers;
    ff::Frame out;
    AVFrame* first = media::writableOutputFrame(out, buffers, 1918, 1080);
    ASSERT_EQ(first->format, AV_PIX_FMT_YUV420P);
    EXPECT_EQ(first->width, 1918);
    EXPECT_EQ(first->height, 1080);
    EXPECT_EQ(first->colorspace, AVCOL_SPC_BT709);
    EXPECT_EQ(first->color_range, AVCOL_RANGE_MPEG);
    for (int p = 0; p < 3; ++p)
        EXPECT_EQ(first->linesize[p] % 64, 0) << "plane " << p;
    paint(first, 10);
    const uint8_t* firstPixels = first->data[0];

    // Nobody else holds it: the same buffer again.
    EXPECT_EQ(media::writableOutputFrame(out, buffers, 1918, 1080)->data[0], firstPixels);

    ff::Frame queued = reference(out.get());
    AVFrame* second = media::writableOutputFrame(out, buffers, 1918, 1080);
    EXPECT_NE(second->data[0], firstPixels);
    paint(second, 200);
    EXPECT_EQ(queued->data[0][0], 10);
    EXPECT_EQ(queued->data[0][static_cast<ptrdiff_t>(1079) * queued->linesize[0] + 1917], 10);

    ff::Frame encoding = reference(out.get());
    queued.reset(); // the first picture is written
    EXPECT_EQ(media::writableOutputFrame(out, buffers, 1918, 1080)->data[0], firstPixels);
    EXPECT_EQ(encoding->data[0][0], 200);
}

TEST(OutputPicture, aNewSizeGetsBuffersOfItsSizeWhileOldPicturesStayValid) {
    ff::Frame held; // outlives the buffers, as a picture still in the encoder may
    media::PictureBuffers buffers;
    ff::Frame out;
    paint(media::writableOutputFrame(out, buffers, 640, 360), 30);
    held = reference(out.get());
    AVFrame* larger = media::writableOutputFrame(out, buffers, 1280, 720);
    EXPECT_EQ(larger->width, 1280);
    EXPECT_EQ(larger->height, 720);
    paint(larger, 40);
    EXPECT_EQ(held->data[0][static_cast<ptrdiff_t>(359) * held->linesize[0] + 639], 30);
}

} // namespace
} // namespace vlm
