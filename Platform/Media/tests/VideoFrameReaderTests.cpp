// The frame reader's skip modes: what each decodes and which frame it gives for a time, and that frames left out
// before an asked time never change the frame given.
#include "Platform/Media/FFmpegHandles.h"
#include "Platform/Media/VideoFrameReader.h"
#include "Platform/Media/tests/MediaTestFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>

namespace vlm {
namespace {

namespace fs = std::filesystem;
using Skip = VideoFrameReader::Skip;

// 25 fps, a key frame every second, B-frames.
fs::path clip() {
    test::MediaFixtureSpec spec;
    spec.width = 320;
    spec.height = 180;
    spec.durationSeconds = 4;
    spec.frameRateNum = 25;
    spec.drawFrame = test::drawFrameStamp;
    return test::mediaFixture("reader-skips", spec);
}

MediaTime frame(int n) { return MediaTime::make(n, 25); }
int frameNumber(const VideoFrameReader& reader) { return int(std::lround(reader.frameTime().toSeconds() * 25)); }

bool samePicture(const AVFrame* a, const AVFrame* b) {
    if (a->width != b->width || a->height != b->height)
        return false;
    for (int y = 0; y < a->height; ++y)
        if (std::memcmp(a->data[0] + y * a->linesize[0], b->data[0] + y * b->linesize[0], size_t(a->width)) != 0)
            return false;
    return true;
}

TEST(VideoFrameReader, EachSkipModeDecodesLessAndGivesTheLastFrameItDecoded) {
    struct Case {
        Skip skip;
        int64_t fewest, most; // frames decoded over the 100 asked in order
        bool everyFrame;      // each time gets its own frame
        bool keysOnly;        // each time gets the key frame of its second
    } cases[] = {
        {Skip::none, 100, 100, true, false},
        {Skip::nonReference, 30, 90, false, false},
        {Skip::nonKey, 4, 4, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.skip));
        VideoFrameReader reader(clip());
        reader.setSkip(c.skip);
        std::set<int> given;
        for (int n = 0; n < 100; ++n) {
            reader.frameAt(frame(n));
            const int got = frameNumber(reader);
            ASSERT_LE(got, n);
            if (c.everyFrame) {
                ASSERT_EQ(got, n);
            }
            if (c.keysOnly) {
                ASSERT_EQ(got, n / 25 * 25);
            }
            given.insert(got);
        }
        EXPECT_GE(reader.decodedFrames(), c.fewest);
        EXPECT_LE(reader.decodedFrames(), c.most);
        EXPECT_EQ(int64_t(given.size()), reader.decodedFrames());
        EXPECT_EQ(reader.seeks(), 0);
    }
}

// Frames before the asked time that nothing refers to are not decoded, and the frame given is exact: the same
// picture as from a reader that decoded every frame on the way.
TEST(VideoFrameReader, AJumpDecodesOnlyWhatTheAskedFrameNeeds) {
    VideoFrameReader everyFrame(clip());
    for (int n = 0; n <= 47; ++n)
        everyFrame.frameAt(frame(n));
    VideoFrameReader jump(clip());
    jump.frameAt(frame(0));
    const AVFrame* got = jump.frameAt(frame(47)); // a seek to the key frame at 1 s, then on to 1.88 s
    EXPECT_EQ(frameNumber(jump), 47);
    EXPECT_EQ(jump.seeks(), 1);
    EXPECT_LT(jump.decodedFrames(), 1 + 23);
    EXPECT_TRUE(samePicture(got, everyFrame.frameAt(frame(47))));
}

// Back to every frame after key frames only: the reader goes back to the key frame before the asked time, so
// the frame given is whole, not one drawn on references never decoded.
TEST(VideoFrameReader, EveryFrameAgainAfterKeyFramesResumesAtAKeyFrame) {
    VideoFrameReader reference(clip());
    VideoFrameReader reader(clip());
    reader.setSkip(Skip::nonKey);
    for (int n = 0; n <= 60; n += 3)
        reader.frameAt(frame(n));
    EXPECT_EQ(frameNumber(reader), 50);
    reader.setSkip(Skip::nonReference);
    for (int n = 61; n <= 70; ++n) {
        const AVFrame* got = reader.frameAt(frame(n));
        EXPECT_LE(frameNumber(reader), n);
        EXPECT_TRUE(samePicture(got, reference.frameAt(reader.frameTime()))) << n;
    }
    EXPECT_EQ(reader.seeks(), 1);
    // From frames others refer to, every frame follows on without a seek; the few the decoder was handed
    // already under the old mode stay left out.
    reader.setSkip(Skip::none);
    for (int n = 71; n <= 99; ++n) {
        const AVFrame* got = reader.frameAt(frame(n));
        EXPECT_LE(frameNumber(reader), n);
        EXPECT_GE(frameNumber(reader), n < 95 ? n - 3 : n);
        EXPECT_TRUE(samePicture(got, reference.frameAt(reader.frameTime()))) << n;
    }
    EXPECT_EQ(reader.seeks(), 1);
}

} // namespace
} // namespace vlm
