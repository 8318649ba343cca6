/*
 * Exports short generated clips to MP4 and checks the finished file from outside, with ffprobe for
 * the stream facts and FrameGrabber for the pictures. The clips carry a number stamped into each
 * picture, so a test can tell which source frame was shown at an output time. AssetVideoSource and
 * AssetAudioSource pull from the clip, exportMovie drives them, and progress and cancellation run
 * through the request's callback and token. The tests also cover VideoFrameReader on its own,
 * refused requests and the rounding of the frame count.
 */
#include "Platform/Media/AssetSources.h"
#include "Platform/Media/FrameGrabber.h"
#include "Platform/Media/MediaAsset.h"
#include "Platform/Media/MovieExport.h"
#include "Platform/Media/VideoFrameReader.h"

#include "MediaTestFiles.h"
#include "tests/support/MediaFixtures/FFprobe.h"

#include <gtest/gtest.h>

namespace vlm {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

VideoEncoding encoding(int width, int height) {
    VideoEncoding v;
    v.width = width;
    v.height = height;
    v.averageBitRate = 2'000'000;
    v.level = 41;
    return v;
}

// 25 frames a second against the 30 of the export makes some source frames repeat, so a wrong
// choice of frame shows in the stamps. Two seconds give source frames 0 to 49.
fs::path fixture25fps() {
    test::MediaFixtureSpec spec;
    spec.width = 320;
    spec.height = 180;
    spec.frameRateNum = 25;
    spec.durationSeconds = 2.0;
    spec.audio = test::FixtureAudio{};
    return test::mediaFixture("export-25fps-tone", spec);
}

// An iterator on a folder with no entries equals the default-made end iterator. A hidden or
// temporary file counts as an entry too.
bool folderEmpty(const fs::path& folder) { return fs::directory_iterator(folder) == fs::directory_iterator(); }

// Key frames every second (25 frames): the jump from frame 5 to the last frame lands past the key frame at 1 s.
TEST(VideoFrameReader, GivesTheFrameShownAtEachTimeSeekingBackAndPastKeyFrames) {
    VideoFrameReader reader(fixture25fps());
    struct Case { const char* name; MediaTime at; MediaTime shown; };
    // One reader goes through the cases in this order, and the seek and decode counts below depend
    // on it. Frames are 40 ms apart: 39 ms still shows frame 0, and 7/30 s is 5.83 frames in, so
    // frame 5 is shown.
    const Case cases[] = {
        {"start", MediaTime::zero(), MediaTime::zero()},
        {"just before the second frame", MediaTime::make(39, 1000), MediaTime::zero()},
        {"exactly on a frame", MediaTime::make(2, 25), MediaTime::make(2, 25)},
        {"output frame 7 of 30 fps", MediaTime::make(7, 30), MediaTime::make(5, 25)},
        {"the last frame", MediaTime::make(49, 25), MediaTime::make(49, 25)},
        {"past the end", MediaTime::make(10, 1), MediaTime::make(49, 25)},
        {"back again", MediaTime::make(1, 25), MediaTime::make(1, 25)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AVFrame* frame = reader.frameAt(c.at);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(reader.frameTime(), c.shown) << reader.frameTime();
    }
    // The steps from frame 0 to 2 to 5 are decoded forward without a seek, and asking for 10 s
    // stays on the last frame and adds none.
    EXPECT_EQ(reader.seeks(), 2) << "the jump ahead past a key frame and the step back";
    // Frames 0-5 (and what frame threads read ahead), 25-49 after the jump, 0-1 after the step back.
    EXPECT_LE(reader.decodedFrames(), 6 + 25 + 2 + 10);
}

TEST(MovieExport, ExportsAFileAtThirtyFramesASecondWithItsSound) {
    TempDir dir;
    const fs::path out = dir / "export.mp4";
    const fs::path source = fixture25fps();
    AssetVideoSource video(source, 640, 360);
    AssetAudioSource audio(source, 48000, 2);
    std::vector<float> progress;
    // The request holds plain pointers to the two sources, so they must live until exportMovie
    // returns. The call returns when the file is finished, which is why the checks can read it
    // straight away.
    exportMovie({out, MediaTime::make(2, 1), &video, encoding(640, 360), &audio, AudioEncoding{},
                 [&](float p) { progress.push_back(p); }, {}});

    // Two seconds at 30 frames a second make 60 calls, one for each frame. This has to stop the
    // test on failure, as back() on an empty vector is undefined.
    ASSERT_EQ(progress.size(), 60u);
    EXPECT_FLOAT_EQ(progress.back(), 1.0f);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));

    const auto probe = test::ffprobe(out);
    const auto v = test::ffprobeStream(probe, "video");
    EXPECT_EQ(v["width"], 640);
    EXPECT_EQ(v["height"], 360);
    EXPECT_EQ(v["nb_frames"], "60");
    EXPECT_EQ(v["r_frame_rate"], "30/1");
    const auto a = test::ffprobeStream(probe, "audio");
    EXPECT_EQ(a["sample_rate"], "48000");
    EXPECT_EQ(a["channels"], 2);
    // AAC is coded in packets of 1024 samples, about 0.021 s at 48000 Hz, so the sound may miss
    // the exact length by part of a packet.
    EXPECT_NEAR(std::stod(a["duration"].get<std::string>()), 2.0, 0.03);

    // Output frame k shows the source frame on screen at k/30 s: source frame floor(k * 25 / 30).
    FrameGrabber grabber(out);
    // With any tolerance the grabber could answer with a neighbouring frame, and the stamps would
    // prove nothing.
    grabber.setTolerance(MediaTime::zero(), MediaTime::zero());
    // Frames 0 and 1 both show source frame 0, and 6 and 7 both show 5 (175 / 30 rounds down to
    // 5). Frame 59 shows 49, the last one.
    for (int64_t k : {0, 1, 6, 7, 29, 59}) {
        SCOPED_TRACE(k);
        EXPECT_EQ(test::readFrameStamp(grabber.image(MediaTime::make(k, 30))), k * 25 / 30);
    }
}

TEST(MovieExport, FitsOtherShapesOnBlack) {
    test::MediaFixtureSpec spec;
    spec.width = 240;
    spec.height = 180; // 4:3 into 16:9: bars left and right
    spec.durationSeconds = 0.2;
    const fs::path source = test::mediaFixture("export-4x3", spec);
    TempDir dir;
    AssetVideoSource video(source, 640, 360);
    exportMovie({dir / "fit.mp4", MediaTime::make(1, 5), &video, encoding(640, 360), nullptr, std::nullopt, {}, {}});
    // The scale is the smaller of 640 / 240 and 360 / 180, so 2: the picture becomes 480 by 360
    // and (640 - 480) / 2 leaves 80 on each side.
    EXPECT_EQ(video.placement().x, 80);
    EXPECT_EQ(video.placement().width, 480);
    EXPECT_EQ(video.placement().height, 360);

    FrameGrabber grabber(dir / "fit.mp4");
    const VideoImage image = grabber.image(MediaTime::zero());
    // Weighs red, green and blue into one brightness from 0 to 255. The limits below leave room
    // for what lossy coding changes.
    auto luma = [&](int x, int y) {
        const uint8_t* p = image.pixel(x, y);
        return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
    };
    EXPECT_LT(luma(20, 300), 8) << "left bar";
    EXPECT_LT(luma(620, 300), 8) << "right bar";
    EXPECT_NEAR(luma(320, 320), 128, 10) << "the grey of the picture";
    // The first 80 columns are the left bar, so this is 20 pixels into the picture itself.
    const uint8_t* red = image.pixel(80 + 20, 20);
    EXPECT_GT(red[0], 160) << "the red corner block sits at the picture's own corner";
    EXPECT_FALSE(test::ffprobeStream(test::ffprobe(dir / "fit.mp4"), "audio").is_object());
}

// The callback cancels on the 30th of 60 frames, where progress is 0.5. One more frame would
// report 31 / 60, about 0.517, and the check on the last value would fail.
TEST(MovieExport, CancelStopsTheExportAndLeavesNoFile) {
    TempDir dir;
    const fs::path source = fixture25fps();
    AssetVideoSource video(source, 640, 360);
    AssetAudioSource audio(source, 48000, 2);
    CancellationSource cancel;
    float last = 0;
    EXPECT_THROW(exportMovie({dir / "cancelled.mp4", MediaTime::make(2, 1), &video, encoding(640, 360), &audio,
                              AudioEncoding{},
                              [&](float p) {
                                  last = p;
                                  if (p >= 0.5f)
                                      cancel.cancel();
                              },
                              cancel.token()}),
                 CancellationError);
    EXPECT_FLOAT_EQ(last, 0.5f) << "stopped at the next frame";
    EXPECT_TRUE(folderEmpty(dir.path()));
}

TEST(MovieExport, RefusesAtOnceWhatCannotBeExported) {
    TempDir dir;
    const fs::path source = fixture25fps();
    AssetVideoSource video(source, 640, 360);
    struct Case { const char* name; MovieExportRequest request; MovieWriter::Fail::Case expected; };
    const Case cases[] = {
        {"no video and no audio", {dir / "a.mp4", MediaTime::make(2, 1), nullptr, encoding(640, 360), nullptr, AudioEncoding{}, {}, {}},
         MovieWriter::Fail::Case::nothingToWrite},
        {"video without its settings", {dir / "a.mp4", MediaTime::make(2, 1), &video, std::nullopt, nullptr, std::nullopt, {}, {}},
         MovieWriter::Fail::Case::badSettings},
        {"zero length", {dir / "a.mp4", MediaTime::zero(), &video, encoding(640, 360), nullptr, std::nullopt, {}, {}},
         MovieWriter::Fail::Case::badSettings},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            exportMovie(c.request);
            // Without this line a request that is accepted would pass the test unnoticed.
            ADD_FAILURE() << "no error";
        } catch (const MovieWriter::Fail& e) {
            EXPECT_EQ(e.kind(), c.expected) << e.what();
        }
        // All cases share one folder, so a file left by one refusal would also show up in the
        // cases after it.
        EXPECT_TRUE(folderEmpty(dir.path()));
    }
}

TEST(MovieExport, FrameCountRoundsUp) {
    struct Case { MediaTime duration; int64_t frames; };
    // A part of a frame counts as a whole one: 241/120 s is 60.25 frames and gives 61, and
    // 60060/30000 s is 60.06 and gives 61 as well. Zero, invalid and negative lengths give 0.
    const Case cases[] = {{MediaTime::make(2, 1), 60},       {MediaTime::make(241, 120), 61},
                          {MediaTime::make(1, 30), 1},       {MediaTime::make(1, 120), 1},
                          {MediaTime::zero(), 0},            {MediaTime::invalid(), 0},
                          {MediaTime::make(-4, 120), 0},     {MediaTime::make(1001 * 60, 30000), 61}};
    for (const auto& c : cases)
        EXPECT_EQ(frameCount(c.duration, 30), c.frames) << c.duration;
}

} // namespace
} // namespace vlm
