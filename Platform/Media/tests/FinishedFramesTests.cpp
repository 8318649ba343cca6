#include "Platform/Media/FinishedFrames.h"

#include "Platform/Media/FFmpegHandles.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
}

#include <atomic>
#include <thread>

namespace vlm {
namespace {

ff::Frame picture(int width, int height, uint8_t shade) {
    ff::Frame frame = ff::makeFrame();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width;
    frame->height = height;
    EXPECT_GE(av_frame_get_buffer(frame.get(), 0), 0);
    frame->data[0][0] = shade;
    return frame;
}

// Made frames are found by reference (the very pixels), the least recently used give way past the bound, the
// first of two keeps under one key stays, and a frame larger than the bound is not kept.
TEST(FinishedFrames, KeepsByReferenceWithinTheBoundLeastRecentlyUsedFirstOut) {
    const int64_t one = FinishedFrames::bytesOf(picture(64, 32, 0).get());
    FinishedFrames frames(3 * one);
    ff::Frame found = ff::makeFrame();
    ff::Frame a = picture(64, 32, 1), b = picture(64, 32, 2), c = picture(64, 32, 3), d = picture(64, 32, 4);
    for (const auto& [key, frame] : {std::pair{"a", &a}, {"b", &b}, {"c", &c}}) {
        ASSERT_FALSE(frames.findOrMake(key, found.get()));
        frames.keep(key, (*frame).get());
    }
    ASSERT_TRUE(frames.findOrMake("a", found.get())); // a is now the most recently used
    EXPECT_EQ(found->data[0], a->data[0]);
    ASSERT_FALSE(frames.findOrMake("d", found.get()));
    frames.keep("d", d.get()); // b gives way
    EXPECT_FALSE(frames.findOrMake("b", found.get()));
    EXPECT_EQ(found->buf[0], nullptr);
    frames.abandon("b");
    for (const auto& [key, frame] : {std::pair{"a", &a}, {"c", &c}, {"d", &d}}) {
        ASSERT_TRUE(frames.findOrMake(key, found.get())) << key;
        EXPECT_EQ(found->data[0], (*frame)->data[0]) << key;
    }
    ff::Frame other = picture(64, 32, 9);
    frames.keep("d", other.get());
    ASSERT_TRUE(frames.findOrMake("d", found.get()));
    EXPECT_EQ(found->data[0][0], 4);
    ff::Frame large = picture(256, 256, 5);
    ASSERT_FALSE(frames.findOrMake("large", found.get()));
    frames.keep("large", large.get());
    EXPECT_FALSE(frames.findOrMake("large", found.get()));
    frames.abandon("large");
    const auto stats = frames.stats();
    EXPECT_EQ(stats.made, 7);
    EXPECT_EQ(stats.found, 5);
    EXPECT_EQ(stats.bytes, 3 * one);
    // A kept frame outlives its owner's reference.
    const uint8_t* pixels = c->data[0];
    c.reset();
    ASSERT_TRUE(frames.findOrMake("c", found.get()));
    EXPECT_EQ(found->data[0], pixels);
    EXPECT_EQ(found->data[0][0], 3);
}

// One asking while another makes the frame waits and gets that frame; when the maker gives up, the waiting one
// makes it instead.
TEST(FinishedFrames, AskersWaitForTheOneMakingTheFrame) {
    FinishedFrames frames;
    ff::Frame mine = ff::makeFrame();
    ASSERT_FALSE(frames.findOrMake("k", mine.get()));
    ff::Frame theirs = ff::makeFrame();
    std::atomic<int> answer = -1;
    std::thread asker([&] { answer = frames.findOrMake("k", theirs.get()) ? 1 : 0; });
    ASSERT_TRUE(test::spinUntil([&] { return frames.stats().waited == 1; }));
    EXPECT_EQ(answer, -1);
    ff::Frame made = picture(64, 32, 7);
    frames.keep("k", made.get());
    asker.join();
    ASSERT_EQ(answer, 1);
    EXPECT_EQ(theirs->data[0], made->data[0]);

    ASSERT_FALSE(frames.findOrMake("j", mine.get()));
    answer = -1;
    std::thread second([&] { answer = frames.findOrMake("j", theirs.get()) ? 1 : 0; });
    ASSERT_TRUE(test::spinUntil([&] { return frames.stats().waited == 2; }));
    frames.abandon("j");
    second.join();
    EXPECT_EQ(answer, 0); // it makes the frame now
    EXPECT_EQ(frames.stats().made, 3);
}

} // namespace
} // namespace vlm
