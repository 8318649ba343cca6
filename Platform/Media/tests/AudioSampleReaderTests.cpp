/*
 * Checks what AudioSampleReader delivers for generated tones, a GoPro recording and files it must
 * refuse. The tone tests build a clip from a spec, read it back in one go or block by block, and
 * compare levels, frame counts and start times with the numbers that went into the spec. Several
 * tests ask for a fixture of the same name with equal settings, so a change to the shared tone
 * spec reaches all of them. The error tests compare the kind of MediaError, not its text.
 */
#include "Platform/Media/AudioSampleReader.h"
#include "Platform/Media/FrameGrabber.h"

#include "Platform/Media/tests/MediaTestFiles.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vlm;
using namespace vlm::test;

namespace {

// For a sine of amplitude a the peak is a and the rms a / sqrt(2): 0.5 gives about 0.354.
struct Levels {
    double peak = 0;
    double rms = 0;
};

// Levels of one channel, leaving out the encoder's ramp-in and ramp-out at both ends.
Levels levels(const std::vector<float>& samples, size_t margin) {
    Levels out;
    double sum = 0;
    size_t n = 0;
    // Adding the margin to i, not subtracting it from the size, keeps the unsigned arithmetic from
    // wrapping when there are fewer samples than the margin; the loop then doesn't run and both
    // levels stay 0.
    for (size_t i = margin; i + margin < samples.size(); ++i) {
        out.peak = std::max(out.peak, std::abs(double(samples[i])));
        sum += double(samples[i]) * samples[i];
        ++n;
    }
    out.rms = n ? std::sqrt(sum / n) : 0;
    return out;
}

// The number of amplitudes sets the number of channels, so {0.25} makes a mono clip. At the
// default rate the 2 s come to 96000 frames.
MediaFixtureSpec toneSpec(std::vector<double> amplitudes, int rate = 48000) {
    MediaFixtureSpec spec;
    spec.width = 128;
    spec.height = 72;
    spec.durationSeconds = 2.0;
    spec.audio = FixtureAudio{1000, std::move(amplitudes), rate};
    return spec;
}

} // namespace

TEST(AudioSampleReader, ToneLevelsPerChannel) {
    struct Case {
        const char* name;
        std::vector<double> amplitudes;
    };
    const Case cases[] = {
        {"half scale both", {0.5, 0.5}},
        {"right silent", {0.9, 0.0}},
        {"mono", {0.25}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = mediaFixture(std::string("tone-") + c.name, toneSpec(c.amplitudes));
        AudioSampleReader reader(path);
        EXPECT_EQ(reader.sampleRate(), 48000);
        // Fatal on a mismatch, since the loop below indexes the channels by the position of each
        // amplitude.
        ASSERT_EQ(reader.channelCount(), static_cast<int>(c.amplitudes.size()));
        const AudioBuffer all = reader.readAll();
        EXPECT_NEAR(double(all.frameCount()), 96000.0, 1024.0);
        EXPECT_EQ(all.startTime, MediaTime::zero());
        for (size_t ch = 0; ch < c.amplitudes.size(); ++ch) {
            SCOPED_TRACE(ch);
            // 4800 frames are 0.1 s at 48 kHz, left out at each end.
            const Levels l = levels(all.channels[ch], 4800);
            EXPECT_NEAR(l.peak, c.amplitudes[ch], 0.03);
            EXPECT_NEAR(l.rms, c.amplitudes[ch] / std::sqrt(2.0), 0.02);
        }
    }
}

TEST(AudioSampleReader, ReadsInBlocksAndResamples) {
    const auto path = mediaFixture("tone-half scale both", toneSpec({0.5, 0.5}));
    AudioSampleReader native(path);
    int64_t total = 0;
    int blocks = 0;
    for (;;) {
        const AudioBuffer block = native.read(2400); // 50 ms at 48 kHz
        if (block.frameCount() == 0)
            break;
        // A short block has to be the end of the sound: the read after it must come back empty.
        if (block.frameCount() != 2400) {
            EXPECT_EQ(native.read(2400).frameCount(), 0); // only the last block is short
        }
        // Each block starts where the frames counted so far end, so a gap or an overlap between
        // blocks shows here.
        EXPECT_EQ(block.startTime, MediaTime::make(total, 48000));
        total += block.frameCount();
        ++blocks;
    }
    EXPECT_NEAR(double(total), 96000.0, 1024.0);
    // Division rounded up: 96000 frames make 40 blocks, 96001 make 41.
    EXPECT_EQ(blocks, (total + 2399) / 2400);

    AudioSampleReader::Options options;
    options.sampleRate = 44100;
    AudioSampleReader resampled(path, options);
    EXPECT_EQ(resampled.sampleRate(), 44100);
    const AudioBuffer all = resampled.readAll();
    // Measured against the frames the native reader really gave, not the nominal 96000, which
    // allows a tighter tolerance than above.
    EXPECT_NEAR(double(all.frameCount()), total * 44100.0 / 48000.0, 64.0);
    EXPECT_NEAR(levels(all.channels[0], 4410).peak, 0.5, 0.03);
    // The announced length is exact, 2 s * 44100, while the frames delivered need only come close.
    EXPECT_EQ(resampled.lengthInFrames(), 88200);
}

TEST(AudioSampleReader, ReadsATimeRange) {
    const auto path = mediaFixture("tone-half scale both", toneSpec({0.5, 0.5}));
    AudioSampleReader::Options options;
    options.range = MediaTimeRange::secondsFromTo(0.5, 1.25);
    AudioSampleReader reader(path, options);
    const AudioBuffer part = reader.readAll();
    // The start is given on the file's own timeline, 0.5 s * 48000, not counted from the start of
    // the range. The length is 0.75 s * 48000 = 36000, with no tolerance.
    EXPECT_EQ(part.startTime, MediaTime::make(24000, 48000));
    EXPECT_EQ(part.frameCount(), 36000);
    EXPECT_EQ(reader.lengthInFrames(), 36000);
}

TEST(AudioSampleReader, GoProAudio) {
    AudioSampleReader reader(goproKarma());
    EXPECT_EQ(reader.sampleRate(), 48000);
    EXPECT_EQ(reader.channelCount(), 2);
    const AudioBuffer all = reader.readAll();
    EXPECT_NEAR(all.frameCount() / 48000.0, 12.07, 0.05);
}

TEST(AudioSampleReader, FilesWithoutAudioOrNotMediaFail) {
    MediaFixtureSpec silent;
    silent.durationSeconds = 0.5;
    const auto videoOnly = mediaFixture("video-only", silent);
    struct Case {
        const char* name;
        std::filesystem::path path;
        MediaError::Case expected;
    };
    // Three separate failures: a movie that opens but has no sound, a file that exists but is no
    // movie, and a path with nothing there.
    const Case cases[] = {
        {"no audio track", videoOnly, MediaError::Case::noSuchTrack},
        {"telemetry payload", testdataDir() / "gopro" / "hero5.raw", MediaError::Case::cannotOpen},
        {"missing", videoOnly.parent_path() / "nothing.m4a", MediaError::Case::fileNotFound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            AudioSampleReader reader(c.path);
            // Reached only when the constructor doesn't throw; it is not fatal, so the remaining
            // cases still run.
            ADD_FAILURE() << "opened";
        } catch (const MediaError& e) {
            EXPECT_EQ(e.kind(), c.expected) << e.what();
        }
    }
}

TEST(AudioSampleReader, AnAudioOnlyFileHasNoPictureButReads) {
    MediaFixtureSpec spec;
    spec.withVideo = false;
    spec.durationSeconds = 1.5;
    spec.audio = FixtureAudio{440, {0.3}, 44100};
    const auto path = mediaFixture("audio-only", spec);

    const MediaAsset asset = MediaAsset::load(path);
    EXPECT_FALSE(asset.firstTrack(MediaType::video));
    EXPECT_FALSE(asset.orientation());
    EXPECT_NEAR(asset.duration().toSeconds(), 1.5, 0.03);
    try {
        FrameGrabber grabber(path);
        ADD_FAILURE() << "grabbed pictures from sound";
    } catch (const MediaError& e) {
        // The same kind of error as for sound missing from a video, here for the missing picture.
        EXPECT_EQ(e.kind(), MediaError::Case::noSuchTrack);
    }
    AudioSampleReader reader(path);
    EXPECT_EQ(reader.sampleRate(), 44100);
    EXPECT_NEAR(levels(reader.readAll().channels[0], 4410).peak, 0.3, 0.03);
}
