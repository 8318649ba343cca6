#include "Thumbnailer/FrameMemory.h"
#include "Thumbnailer/Thumbnailer.h"
#include "tests/support/MediaFixtures/MediaFixtureWriter.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace vlm;

namespace {

VideoImage frameAt(double seconds, int side = 10) {
    VideoImage image;
    image.width = side;
    image.height = side;
    image.pixels.assign(std::size_t(side) * side * 4, 7);
    image.time = MediaTime::seconds(seconds, 600);
    return image;
}

FrameMemory::Key key(const std::string& file) {
    FrameMemory::Key k;
    k.file = file;
    k.width = 177;
    k.height = 100;
    return k;
}

test::MediaFixtureSpec clipSpec(int rate) {
    test::MediaFixtureSpec spec;
    spec.frameRateNum = rate;
    spec.durationSeconds = 3;
    spec.steadyBFrames = true;
    return spec;
}

} // namespace

TEST(FrameMemory, NearestFrameWithinTheTolerance) {
    FrameMemory memory(1 << 20);
    const auto a = key("a.mp4");
    for (double t : {1.0, 1.1, 1.3})
        memory.keep(a, frameAt(t));
    struct Case {
        double seconds, tolerance;
        std::optional<double> found;
    };
    const Case cases[] = {
        {1.0, 0.1, 1.0},      {1.04, 0.1, 1.0},     {1.06, 0.1, 1.1},  {1.2, 0.1, 1.1}, // a tie: the earlier
        {1.45, 0.1, std::nullopt}, {0.85, 0.1, std::nullopt}, {1.2, 0.0, std::nullopt}, {1.3, 0.0, 1.3},
        {1.2, -1, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.seconds << " within " << c.tolerance);
        const auto got = memory.nearest(a, c.seconds, c.tolerance);
        ASSERT_EQ(got.has_value(), c.found.has_value());
        if (got) {
            EXPECT_NEAR(got->time.toSeconds(), *c.found, 1e-9);
        }
        EXPECT_EQ(memory.has(a, c.seconds, c.tolerance), c.found.has_value());
    }
    EXPECT_FALSE(memory.nearest(key("b.mp4"), 1.0, 0.1));
    auto other = a;
    other.width = 70; // another size is another set of frames
    EXPECT_FALSE(memory.nearest(other, 1.0, 0.1));
}

TEST(FrameMemory, StaysInItsBoundDroppingTheFileUsedLongestAgo) {
    const std::size_t frameBytes = 400 + sizeof(VideoImage);
    FrameMemory memory(frameBytes * 10);
    const auto a = key("a.mp4"), b = key("b.mp4"), c = key("c.mp4");
    for (int i = 0; i < 4; ++i) {
        memory.keep(a, frameAt(i));
        memory.keep(b, frameAt(i));
    }
    memory.keep(a, frameAt(0)); // again: nothing added
    EXPECT_EQ(memory.bytes(), frameBytes * 8);
    ASSERT_TRUE(memory.nearest(a, 1, 0.1)); // a is now the more recent
    for (int i = 0; i < 4; ++i)
        memory.keep(c, frameAt(i));
    EXPECT_LE(memory.bytes(), frameBytes * 10);
    EXPECT_EQ(memory.frames(b), 0u);
    EXPECT_EQ(memory.frames(a), 4u);
    EXPECT_EQ(memory.frames(c), 4u);
    // One file alone over the bound keeps as many of its frames as fit, those nearest the one kept last: a drag
    // to the right, then back to the left.
    for (int i = 0; i < 30; ++i)
        memory.keep(c, frameAt(10 + i));
    EXPECT_LE(memory.bytes(), frameBytes * 10);
    EXPECT_EQ(memory.frames(c), 10u);
    EXPECT_EQ(memory.frames(a), 0u);
    EXPECT_TRUE(memory.has(c, 30, 0) && memory.has(c, 39, 0));
    EXPECT_FALSE(memory.has(c, 29, 0));
    for (int i = 0; i < 3; ++i)
        memory.keep(c, frameAt(29 - i));
    EXPECT_TRUE(memory.has(c, 27, 0) && memory.has(c, 36, 0));
    EXPECT_FALSE(memory.has(c, 37, 0));
}

// A second request near a frame decoded before, by another thumbnailer of the same file, is answered from memory
// without decoding; a file written anew under the same name is not answered from what the old one gave.
TEST(FrameMemory, ThumbnailersShareFramesOfTheSameFileOnly) {
    test::TempDir dir;
    const auto clip = dir / "GX010002.MP4";
    test::writeMediaFixture(clip, clipSpec(30));
    FrameMemory memory(64 << 20);
    int64_t first = -1;
    {
        Thumbnailer thumbnailer(clip, CGSize{160, 90}, std::nullopt, false);
        thumbnailer.setTolerance(0.1);
        thumbnailer.setMemory(memory);
        const auto image = thumbnailer.image(MediaTime::seconds(1.8, 120));
        ASSERT_TRUE(image);
        first = test::readFrameStamp(*image);
        EXPECT_NEAR(double(first), 54, 3);
        ASSERT_GT(thumbnailer.grabberStats()->decodedFrames, 0);
    }
    {
        Thumbnailer thumbnailer(clip, CGSize{160, 90}, std::nullopt, false);
        thumbnailer.setTolerance(0.1);
        thumbnailer.setMemory(memory);
        for (double t : {1.8, 1.5, 1.25}) { // the answer, and two frames passed on the way to it
            SCOPED_TRACE(t);
            const auto image = thumbnailer.image(MediaTime::seconds(t, 120));
            ASSERT_TRUE(image);
            EXPECT_NEAR(double(test::readFrameStamp(*image)), t * 30, 3);
        }
        EXPECT_EQ(thumbnailer.grabberStats()->decodedFrames, 0);
        // Without a tolerance the frame shown at the time is decoded: memory cannot tell it.
        thumbnailer.setTolerance(0);
        ASSERT_TRUE(thumbnailer.image(MediaTime::seconds(1.5, 120)));
        EXPECT_GT(thumbnailer.grabberStats()->decodedFrames, 0);
    }
    std::filesystem::remove(clip);
    test::writeMediaFixture(clip, clipSpec(60));
    Thumbnailer thumbnailer(clip, CGSize{160, 90}, std::nullopt, false);
    thumbnailer.setTolerance(0.1);
    thumbnailer.setMemory(memory);
    const auto image = thumbnailer.image(MediaTime::seconds(1.8, 120));
    ASSERT_TRUE(image);
    EXPECT_NEAR(double(test::readFrameStamp(*image)), 108, 6);
}
