// Sound levels: bucket levels and dBFS from tables of generated samples, and the window's model on real files.
#include "Velmora/Features/Diagnostics/SoundLevels.h"
#include "tests/support/LogCapture.h"
#include "tests/support/MediaFixtures/MediaFixtureWriter.h"
#include "tests/support/TestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace vlm::test {
namespace {

// Builds one plane per function, each called with the frame index. All planes get the same length,
// so a test can state its channels as formulas.
AudioBuffer buffer(int rate, std::vector<std::function<float(int)>> channels, int frames) {
    AudioBuffer b;
    b.sampleRate = rate;
    for (const auto& f : channels) {
        std::vector<float> plane(static_cast<std::size_t>(frames), 0.0f);
        for (int i = 0; i < frames; ++i)
            plane[std::size_t(i)] = f(i);
        b.channels.push_back(std::move(plane));
    }
    return b;
}

TEST(AudioLevels, BucketLevelsInDbfs) {
    // 441 Hz at 44100 frames per second is exactly 100 frames per cycle, so frame 25 hits the full
    // peak of 1.0.
    const auto sine = [](int i) { return float(std::sin(2 * std::numbers::pi * 441 * i / 44100.0)); };
    const auto silent = [](int) { return 0.0f; };
    struct Case {
        const char* name;
        AudioBuffer audio;
        float peakDb;
        float rmsDb;
    };
    // RMS is taken over all channels together. A full-scale sine has a mean square of 1/2, or
    // -3.01 dB; a silent second channel halves that to 1/4, or -6.02 dB, while the peak stays at 0
    // dB. The constant 0.0009 would be about -60.9 dB and is held at -60. A buffer without
    // channels gives the floor value too.
    const Case cases[] = {
        {"full-scale sine", buffer(44100, {sine}, 2205), 0.0f, -3.01f},
        {"stereo, right silent", buffer(44100, {sine, silent}, 2205), 0.0f, -6.02f},
        {"digital silence", buffer(44100, {silent, silent}, 2205), -60.0f, -60.0f},
        {"above full scale is drawn at 3", buffer(48000, {[](int) { return 2.0f; }}, 2400), 3.0f, 3.0f},
        {"under -60 is drawn at -60", buffer(48000, {[](int) { return 0.0009f; }}, 2400), -60.0f, -60.0f},
        {"no channels", AudioBuffer{48000, {}}, -60.0f, -60.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto s = audioLevels::level(c.audio, 0, c.audio.frameCount(), 1.5);
        EXPECT_EQ(s.seconds, 1.5);
        EXPECT_NEAR(audioLevels::dbfs(s.peak), c.peakDb, 0.01);
        EXPECT_NEAR(audioLevels::dbfs(s.rms), c.rmsDb, 0.01);
    }
    // The stored peak is not limited: 2.0 still gives 20 * log10(2) = 6.02 dB here. Only dbfs()
    // cuts it to 3.
    EXPECT_NEAR(20 * std::log10(audioLevels::level(buffer(48000, {[](int) { return 2.0f; }}, 10), 0, 10, 0).peak),
                6.02, 0.01);
    EXPECT_EQ(audioLevels::bucketFrames(0.05, 44100), 2205);
    EXPECT_EQ(audioLevels::bucketFrames(0.05, 48000), 2400);
    // 0.00001 s at 8000 Hz is 0.08 of a frame, and the result is raised to 1 so that a bucket is
    // never empty.
    EXPECT_EQ(audioLevels::bucketFrames(0.00001, 8000), 1);
}

TEST(AudioLevels, AFileGivesOneSampleEveryFiftyMillisecondsAndAShortLastOne) {
    TempDir dir;
    const auto path = dir / "render.mp4";
    MediaFixtureSpec spec;
    spec.withVideo = false;
    spec.durationSeconds = 2.02;
    spec.audio = FixtureAudio{441, {1.0, 0.0}, 44100};
    writeMediaFixture(path, spec);
    const auto samples = audioLevels::analyze(path, audioLevels::bucketSeconds);
    ASSERT_GE(samples.size(), 40u);
    // The length is read back from the file, since encoding can change the number of frames from
    // what 2.02 s would give.
    AudioSampleReader reader(path);
    const auto frames = reader.readAll().frameCount();
    // Adding 2204 before the division rounds up, so a partial last bucket counts. For example,
    // 89082 frames give 41 buckets, the last one short.
    EXPECT_EQ(samples.size(), std::size_t((frames + 2204) / 2205));
    for (std::size_t i = 0; i < samples.size(); ++i)
        EXPECT_DOUBLE_EQ(samples[i].seconds, double(i) * 2205 / 44100);
    // The tone is in the left channel only: RMS sits about 6 dB under the peak in the middle of the file.
    const auto& middle = samples[samples.size() / 2];
    // The sine accounts for about 3 dB of the gap and the silent right channel for another 3. The
    // wide tolerance leaves room for lossy encoding.
    EXPECT_NEAR(audioLevels::dbfs(middle.peak) - audioLevels::dbfs(middle.rms), 6.02, 0.5);
}

TEST(SoundLevelsVM, LoadsTheLevelsOrShowsWhyNot) {
    TempDir dir;
    MediaFixtureSpec withAudio;
    withAudio.withVideo = false;
    withAudio.audio = FixtureAudio{};
    writeMediaFixture(dir / "sound.mp4", withAudio);
    // No audio is set here, and that is the file whose load has to fail below.
    MediaFixtureSpec silentFilm;
    writeMediaFixture(dir / "silent.mp4", silentFilm);

    SoundLevelsVM good(dir / "sound.mp4");
    // Loading is already reported before load() is called.
    EXPECT_TRUE(good.isLoading());
    QSignalSpy samplesSpy(&good, &SoundLevelsVM::samplesChanged);
    run(good.load());
    EXPECT_FALSE(good.isLoading());
    EXPECT_FALSE(good.loadError());
    EXPECT_EQ(samplesSpy.count(), 1);
    EXPECT_GE(good.samples().size(), 40u);
    EXPECT_EQ(good.peakLevels().size(), qsizetype(good.samples().size()));
    EXPECT_NEAR(good.durationSeconds(), 2.0, 0.1);

    QSignalSpy playhead(&good, &SoundLevelsVM::playheadSecondsChanged);
    good.setPlayheadSeconds(1.25);
    // Setting the same position again must not signal, hence the count of 1.
    good.setPlayheadSeconds(1.25);
    EXPECT_EQ(playhead.count(), 1);

    // The capture has to exist before load() runs to see its message. The log must carry the same
    // reason as the window, exactly once.
    LogCapture log;
    SoundLevelsVM bad(dir / "silent.mp4");
    run(bad.load());
    EXPECT_FALSE(bad.isLoading());
    ASSERT_TRUE(bad.loadError());
    EXPECT_FALSE(bad.loadError()->isEmpty());
    EXPECT_TRUE(bad.samples().empty());
    EXPECT_EQ(log.count("Sound levels analyze failed: " + bad.loadError()->toStdString()), 1u);
}

} // namespace
} // namespace vlm::test
