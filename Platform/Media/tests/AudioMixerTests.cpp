#include "Platform/Media/AudioMixer.h"

#include "MediaTestFiles.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vlm {
namespace {

namespace fs = std::filesystem;

MediaTime s(double seconds) { return MediaTime::seconds(seconds); }
MediaTimeRange r(double start, double duration) { return MediaTimeRange::seconds(start, duration); }

CompositionSource tone() {
    test::MediaFixtureSpec spec;
    spec.withVideo = false;
    spec.durationSeconds = 3;
    spec.audio = test::FixtureAudio{440, {0.5, 0.5}, 48000};
    return {test::mediaFixture("mixer-tone-440", spec), 0};
}

AudioBuffer readAll(AudioMixer& mixer) {
    AudioBuffer all;
    all.channels.resize(2);
    for (;;) {
        const AudioBuffer block = mixer.read(1000);
        if (block.frameCount() == 0)
            return all;
        EXPECT_EQ(block.sampleRate, 48000);
        for (int c = 0; c < 2; ++c)
            all.channels[c].insert(all.channels[c].end(), block.channels[c].begin(), block.channels[c].end());
    }
}

double rms(const AudioBuffer& b, double from, double to) {
    double sum = 0;
    const auto i0 = static_cast<size_t>(from * 48000), i1 = static_cast<size_t>(to * 48000);
    for (size_t i = i0; i < i1; ++i)
        sum += double(b.channels[0][i]) * b.channels[0][i];
    return std::sqrt(sum / double(i1 - i0));
}

int signChanges(const AudioBuffer& b, double from, double to) {
    int n = 0;
    for (auto i = static_cast<size_t>(from * 48000) + 1; i < static_cast<size_t>(to * 48000); ++i)
        n += (b.channels[1][i - 1] < 0) != (b.channels[1][i] < 0);
    return n;
}

TEST(AudioMixer, VolumeFollowsTheRamp) {
    MediaComposition composition;
    auto& track = composition.addTrack(MediaType::audio);
    track.insertTimeRange(r(0, 2), tone(), s(0));
    AudioMix mix;
    mix.inputParameters.emplace_back(track.trackId());
    mix.inputParameters[0].setVolumeRamp(1, 0, r(0.5, 1));
    AudioMixer mixer(composition, mix);
    const AudioBuffer out = readAll(mixer);
    ASSERT_EQ(out.channels[0].size(), 96000u);
    const double full = rms(out, 0.1, 0.4);
    EXPECT_NEAR(full, 0.5 / std::sqrt(2.0), 0.03);
    struct Case { double from, to, gain; };
    for (const auto& c : {Case{0.7, 0.8, 0.75}, Case{0.95, 1.05, 0.5}, Case{1.2, 1.3, 0.25}, Case{1.6, 1.9, 0}}) {
        SCOPED_TRACE(c.from);
        EXPECT_NEAR(rms(out, c.from, c.to) / full, c.gain, 0.03);
    }
}

TEST(AudioMixer, ScaledStretchesPlayAtVarispeedAndGapsAreSilent) {
    MediaComposition composition;
    auto& slow = composition.addTrack(MediaType::audio);
    slow.insertTimeRange(r(0, 0.5), tone(), s(0));
    slow.scaleTimeRange(r(0, 0.5), s(1.5)); // a third of the speed: 440 Hz sounds at 146.7 Hz
    auto& later = composition.addTrack(MediaType::audio);
    later.insertTimeRange(r(1, 0.5), tone(), s(2));
    AudioMixer mixer(composition, AudioMix{});
    const AudioBuffer out = readAll(mixer);
    ASSERT_EQ(out.channels[0].size(), 120000u) << "up to the composition's end at 2.5 s";
    EXPECT_NEAR(signChanges(out, 0.2, 1.2), 2 * 440.0 / 3, 4);
    EXPECT_LT(rms(out, 1.55, 1.95), 0.01) << "nothing plays between the two";
    EXPECT_NEAR(signChanges(out, 2.1, 2.4), 2 * 440.0 * 0.3, 4) << "real time again";
    EXPECT_TRUE(mixer.read(100).channels.empty());
}

} // namespace
} // namespace vlm

namespace vlm {
namespace {

// A player's seek: the sound from the seek on is the sound read straight through, within a sample's rounding,
// including in a segment the seek lands in the middle of and in a slowed one.
TEST(AudioMixer, ASeekGoesOnWithTheSameSound) {
    MediaComposition composition;
    auto& track = composition.addTrack(MediaType::audio);
    track.insertTimeRange(r(0, 1), tone(), s(0));
    track.insertTimeRange(r(1, 1), tone(), s(1));
    track.scaleTimeRange(r(1, 1), s(2)); // 1-3 s: half speed
    AudioMix mix;
    AudioMixer straight(composition, mix);
    const AudioBuffer all = readAll(straight);
    for (const double at : {0.5, 1.75, 2.5}) {
        SCOPED_TRACE(at);
        AudioMixer seeking(composition, mix);
        seeking.read(1000);
        seeking.seek(static_cast<int64_t>(at * 48000));
        const AudioBuffer after = seeking.read(4800);
        ASSERT_EQ(after.frameCount(), 4800);
        EXPECT_EQ(after.startTime, MediaTime::make(static_cast<int64_t>(at * 48000), 48000));
        const auto from = static_cast<size_t>(at * 48000);
        double diff = 0, level = 0;
        // The resampler of a slowed stretch takes a few milliseconds to settle.
        for (size_t i = 480; i < 4800; ++i) {
            diff += std::abs(after.channels[0][i] - all.channels[0][from + i]);
            level += std::abs(all.channels[0][from + i]);
        }
        EXPECT_GT(level / 4320, 0.1);
        EXPECT_LT(diff / 4320, 0.05);
    }
}

// A player that fell a little behind moves the mixer on a short way: the open reader reads on to the new place
// (sample for sample the sound read straight through) rather than opening its file again.
TEST(AudioMixer, AShortSeekOnReadsOnWithoutOpeningTheFileAgain) {
    // A copy the test removes after the seek: opening it again would fail.
    test::TempDir folder;
    const fs::path copy = folder.path() / "tone.mp4";
    fs::copy_file(tone().path, copy);
    MediaComposition composition;
    auto& track = composition.addTrack(MediaType::audio);
    track.insertTimeRange(r(0, 3), {copy, 0}, s(0));
    AudioMix mix;
    AudioMixer straight(composition, mix);
    const AudioBuffer all = readAll(straight);

    AudioMixer seeking(composition, mix);
    seeking.read(1000);
    const int64_t at = 48000 / 2;
    seeking.seek(at);
    fs::remove(copy);
    const AudioBuffer after = seeking.read(4800);
    ASSERT_EQ(after.frameCount(), 4800);
    EXPECT_EQ(after.startTime, MediaTime::make(at, 48000));
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < 4800; ++i)
            ASSERT_EQ(after.channels[c][i], all.channels[c][static_cast<size_t>(at) + i]) << c << " " << i;
}

} // namespace
} // namespace vlm
