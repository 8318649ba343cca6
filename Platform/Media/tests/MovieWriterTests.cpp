/*
 * Feeds MovieWriter numbered pictures and a steady tone by hand, then checks the file, the folder
 * around it and the errors. A writer works on a temporary file next to the destination; finish()
 * puts the movie in place, while a cancel, a failure or plain destruction removes the temporary
 * file. The folder listing is therefore checked as closely as the movie. Once a writer has failed
 * or been cancelled it stays unusable, and the tests fix which error its later calls give.
 */
#include "Platform/Media/FrameGrabber.h"
#include "Platform/Media/MediaAsset.h"
#include "Platform/Media/MovieWriter.h"

#include "tests/support/FileSizeLimit.h"
#include "tests/support/MediaFixtures/FFprobe.h"
#include "tests/support/MediaFixtures/MediaFixtureWriter.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include <sys/stat.h>

namespace vlm {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// The number drawn into the picture is read back from the finished movie with readFrameStamp,
// which shows that frames were neither lost nor swapped.
VideoImage stamped(int width, int height, int64_t number) {
    VideoImage image;
    image.width = width;
    image.height = height;
    test::drawFrameStamp(image.pixels, width, height, number);
    return image;
}

// The phase follows from startFrame, so blocks made one after another join without a jump. A block
// of 1600 samples holds 14.67 periods of 440 Hz, and starting each one at phase zero would click
// at the seams.
AudioBuffer tone(int64_t frames, int64_t startFrame, double hz = 440) {
    AudioBuffer buffer;
    buffer.sampleRate = 48000;
    buffer.channels.assign(2, std::vector<float>(static_cast<size_t>(frames)));
    for (int64_t i = 0; i < frames; ++i) {
        const float v = 0.4f * static_cast<float>(std::sin(2 * M_PI * hz * double(startFrame + i) / 48000));
        buffer.channels[0][i] = v;
        buffer.channels[1][i] = v;
    }
    return buffer;
}

// Gives bare names, not paths. The order of a folder listing is unspecified, so compare the result
// only with lists of one name or none.
std::vector<fs::path> filesIn(const fs::path& folder) {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(folder))
        out.push_back(entry.path().filename());
    return out;
}

VideoEncoding smallVideo() {
    VideoEncoding v;
    v.width = 640;
    v.height = 360;
    v.averageBitRate = 5'000'000;
    // Level 4.1 is written as 41, the same form in which ffprobe reports it.
    v.level = 41;
    return v;
}

TEST(MovieWriter, WritesH264AndAacAsAskedWithTheIndexFirst) {
    TempDir dir;
    const fs::path out = dir / "render.mp4";
    {
        MovieWriter writer(out, smallVideo(), AudioEncoding{});
        // In the destination's own folder the temporary file is on the same file system, where a
        // rename can put it in place without copying.
        EXPECT_EQ(writer.temporaryPath().parent_path(), dir.path());
        EXPECT_TRUE(fs::exists(writer.temporaryPath()));
        // 75 frames at 30 a second last 2.5 s. Each picture comes with 1600 samples, which is
        // 48000 / 30, so both streams end together.
        for (int64_t n = 0; n < 75; ++n) {
            writer.appendVideo(stamped(640, 360, n));
            writer.appendAudio(tone(1600, n * 1600));
        }
        EXPECT_FALSE(fs::exists(out)) << "nothing at the destination before finish";
        writer.finish();
        EXPECT_EQ(writer.videoFramesWritten(), 75);
    }
    EXPECT_EQ(filesIn(dir.path()), std::vector<fs::path>{"render.mp4"}) << "no temporary file left behind";

    const auto asset = MediaAsset::load(out);
    const auto video = asset.firstTrack(MediaType::video);
    const auto audio = asset.firstTrack(MediaType::audio);
    // The optionals are dereferenced below, so a missing track has to end the test here.
    ASSERT_TRUE(video && audio);
    EXPECT_EQ(video->codecName, "h264");
    EXPECT_EQ(video->naturalSize->width, 640);
    EXPECT_NEAR(*video->nominalFrameRate, 30.0, 1e-6);
    EXPECT_EQ(audio->sampleRate, 48000);
    EXPECT_EQ(audio->channelCount, 2);
    EXPECT_NEAR(asset.duration().toSeconds(), 2.5, 0.05);

    const auto probe = test::ffprobe(out);
    const auto v = test::ffprobeStream(probe, "video");
    EXPECT_EQ(v["profile"], "High");
    EXPECT_EQ(v["level"], 41);
    EXPECT_EQ(v["pix_fmt"], "yuv420p");
    EXPECT_EQ(v["color_range"], "tv");
    EXPECT_EQ(v["color_space"], "bt709");
    EXPECT_EQ(v["color_primaries"], "bt709");
    EXPECT_EQ(v["color_transfer"], "bt709");
    const auto a = test::ffprobeStream(probe, "audio");
    EXPECT_EQ(a["codec_name"], "aac");
    EXPECT_EQ(a["profile"], "LC");
    EXPECT_EQ(a["sample_rate"], "48000");
    EXPECT_EQ(a["channels"], 2);

    const auto settings = test::x264Settings(out);
    // x264 counts in kilobits, so 5,000,000 becomes 5000. The spaces on both sides keep a longer
    // number, such as 50000, from matching.
    EXPECT_NE(settings.find(" bitrate=5000 "), std::string::npos) << settings;
    EXPECT_NE(settings.find(" keyint=30 "), std::string::npos) << settings;
    EXPECT_NE(settings.find("8x8dct=1"), std::string::npos) << settings;

    const auto keys = test::ffprobeKeyFrames(out);
    ASSERT_EQ(keys.size(), 75u);
    int sinceKey = 0;
    for (size_t i = 0; i < keys.size(); ++i) {
        // Counts the frames since the last key frame. With keys at 0 and 30 the count reaches 29
        // at frame 29 and falls back to 0, just inside the limit.
        sinceKey = keys[i] ? 0 : sinceKey + 1;
        EXPECT_LT(sinceKey, 30) << "frame " << i << " is more than 30 frames after a key frame";
    }
    EXPECT_TRUE(keys[0]);

    const auto boxes = test::topLevelBoxes(out);
    const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
    const auto mdat = std::find(boxes.begin(), boxes.end(), "mdat");
    ASSERT_TRUE(moov != boxes.end() && mdat != boxes.end());
    // Both iterators point into the same vector, so comparing them compares places in the file.
    // With moov in front, a player can start before it has the whole file.
    EXPECT_LT(moov, mdat) << "the index must come before the media";

    FrameGrabber grabber(out);
    grabber.setTolerance(MediaTime::zero(), MediaTime::zero());
    // Frame 31 lies beyond the longest key frame distance, so it depends on a later key frame than
    // 0 and 1 do. Frame 74 is the last.
    for (int64_t n : {0, 1, 31, 74}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(test::readFrameStamp(grabber.image(MediaTime::make(n, 30))), n);
    }
}

// A finished movie is the user's like any file they make: the mode their umask gives (0666 less the mask), also
// over a movie made before.
TEST(MovieWriter, AFinishedMovieTakesTheModeTheUmaskGives) {
    TempDir dir;
    const fs::path out = dir / "render.mp4";
    // The masks give 0644 and then 0640. The second round writes over the first movie, so a mode
    // taken over from the old file would be caught.
    for (const mode_t umask : {mode_t(022), mode_t(027)}) {
        SCOPED_TRACE(umask);
        // The mask belongs to the whole process and the call returns the earlier one. It is put
        // back after the writer is gone, so creating and finishing the file both happen under the
        // mask being tested.
        const mode_t before = ::umask(umask);
        {
            MovieWriter writer(out, smallVideo(), std::nullopt);
            for (int64_t n = 0; n < 3; ++n)
                writer.appendVideo(stamped(640, 360, n));
            writer.finish();
        }
        ::umask(before);
        struct stat st {};
        ASSERT_EQ(::stat(out.c_str(), &st), 0);
        // st_mode also holds the file type, which the 0777 takes away.
        EXPECT_EQ(st.st_mode & 0777, 0666u & ~umask);
    }
}

TEST(MovieWriter, CancellingRemovesTheFileAndLeavesTheDestinationAlone) {
    TempDir dir;
    const fs::path out = dir / "render.mp4";
    // The unnamed stream closes at the end of this statement, so the text is in the file before
    // the writer starts.
    std::ofstream(out) << "an earlier render";
    CancellationSource source;
    MovieWriter writer(out, smallVideo(), std::nullopt, source.token());
    writer.appendVideo(stamped(640, 360, 0));
    source.cancel();
    // cancel() only sets the token; the writer notices at its next call, which throws and cleans
    // up.
    EXPECT_THROW(writer.appendVideo(stamped(640, 360, 1)), CancellationError);
    // The writer is still alive here, so the file was removed by the failed call and not by the
    // destructor.
    EXPECT_FALSE(fs::exists(writer.temporaryPath()));
    EXPECT_THROW(writer.finish(), MovieWriter::Fail) << "a cancelled writer stays closed";
    EXPECT_EQ(test::readText(out), "an earlier render");
    EXPECT_EQ(filesIn(dir.path()), std::vector<fs::path>{"render.mp4"});
}

// Leaving the inner block without finish() runs the destructor on a half-written movie with both
// streams open, and that must take the temporary file along.
TEST(MovieWriter, AnUnfinishedWriterLeavesNothing) {
    TempDir dir;
    {
        MovieWriter writer(dir / "render.mp4", smallVideo(), AudioEncoding{});
        writer.appendVideo(stamped(640, 360, 0));
        writer.appendAudio(tone(4800, 0));
    }
    EXPECT_TRUE(filesIn(dir.path()).empty());
}

TEST(MovieWriter, RefusesWhatItCannotWrite) {
    TempDir dir;
    struct Case {
        const char* name;
        fs::path destination;
        std::optional<VideoEncoding> video;
        std::optional<AudioEncoding> audio;
        MovieWriter::Fail::Case expected;
    };
    VideoEncoding odd = smallVideo();
    // The movie is yuv420p, where colour is stored at half the width and height, so an odd width
    // does not divide.
    odd.width = 641;
    const Case cases[] = {
        {"neither video nor audio", dir / "a.mp4", std::nullopt, std::nullopt, MovieWriter::Fail::Case::nothingToWrite},
        {"no such folder", dir / "missing" / "a.mp4", smallVideo(), std::nullopt, MovieWriter::Fail::Case::cannotCreate},
        {"odd width", dir / "a.mp4", odd, std::nullopt, MovieWriter::Fail::Case::badSettings},
        {"no channels", dir / "a.mp4", std::nullopt, AudioEncoding{48000, 0, 156000}, MovieWriter::Fail::Case::badSettings},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            MovieWriter writer(c.destination, c.video, c.audio);
            ADD_FAILURE() << "no error";
        } catch (const MovieWriter::Fail& e) {
            EXPECT_EQ(e.kind(), c.expected) << e.what();
        }
        // In the case of the missing folder this also shows that the writer does not create the
        // folder itself.
        EXPECT_TRUE(filesIn(dir.path()).empty());
    }
}

TEST(MovieWriter, AudioOfTheWrongShapeFailsAndRemovesTheFile) {
    TempDir dir;
    MovieWriter writer(dir / "render.mp4", std::nullopt, AudioEncoding{});
    AudioBuffer mono = tone(480, 0);
    // tone() makes two channels, and dropping one leaves a buffer that does not match the stereo
    // sound the writer was set up for.
    mono.channels.pop_back();
    try {
        writer.appendAudio(mono);
        ADD_FAILURE() << "no error";
    } catch (const MovieWriter::Fail& e) {
        EXPECT_EQ(e.kind(), MovieWriter::Fail::Case::encodeFailed);
        EXPECT_STREQ(e.what(), "The movie could not be written: audio of 1 channels at 48000 Hz does not match the movie's");
    }
    EXPECT_TRUE(filesIn(dir.path()).empty());
}

// Video and sound come from two threads: once one write has hit a full disk, the other stream's next call and
// finish() tell that same first error, not "the writer is closed". Here the second stream's calls follow the
// failure on one thread, so the order is by construction.
TEST(MovieWriter, AfterAFailedWriteEveryLaterCallTellsTheFirstError) {
    enum class Then { otherStream, sameStream, finish };
    const std::pair<const char*, Then> cases[] = {
        {"the other stream", Then::otherStream}, {"the same stream", Then::sameStream}, {"finish", Then::finish}};
    for (const auto& [name, then] : cases) {
        SCOPED_TRACE(name);
        TempDir dir;
        // Both texts live outside the block below, because the checks run after the writer and the
        // limit are gone.
        std::string first;
        std::string later;
        {
            MovieWriter writer(dir / "render.mp4", smallVideo(), AudioEncoding{});
            // Declared after the writer and so destroyed before it: the limit is lifted by the
            // time the writer's destructor runs. At 5 megabits a second, 256 KiB is about 0.4 s of
            // video, while 900 frames are 30 s.
            const test::FileSizeLimit full(256 * 1024);
            // A bounded run of frames: the limit is a small part of what they take.
            for (int64_t n = 0; n < 900 && first.empty(); ++n) {
                // Catching inside the loop lets its condition end the run as soon as the first
                // error text is kept.
                try {
                    writer.appendVideo(stamped(640, 360, n));
                    writer.appendAudio(tone(1600, n * 1600));
                } catch (const MovieWriter::Fail& e) {
                    first = e.what();
                }
            }
            try {
                if (then == Then::otherStream)
                    writer.appendAudio(tone(1600, 0));
                else if (then == Then::sameStream)
                    writer.appendVideo(stamped(640, 360, 0));
                else
                    writer.finish();
                ADD_FAILURE() << "a broken writer went on";
            } catch (const MovieWriter::Fail& e) {
                later = e.what();
            }
        }
        // Without a first error the comparisons below would say nothing about a broken writer.
        ASSERT_FALSE(first.empty()) << "the limit was never reached";
        EXPECT_NE(first.find("File too large"), std::string::npos) << first;
        EXPECT_EQ(later, first);
        EXPECT_TRUE(filesIn(dir.path()).empty());
    }
}

} // namespace
} // namespace vlm
