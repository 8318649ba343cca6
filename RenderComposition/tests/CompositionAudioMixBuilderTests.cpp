/*
 * Checks the sound side of a render: where the music is placed on its own track and which volume
 * curve each track gets. The composition already has two source audio tracks, and the mix builder
 * adds the music track behind them. The tests read the builder's track and mix parameters after
 * setupAudioMix, and one also runs the mixer to measure that the samples follow the curve.
 */
#include "RenderComposition/CompositionAudioMixBuilder.h"

#include "tests/support/LogCapture.h"
#include "tests/support/MediaFixtures/MediaFixtureWriter.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vlm {
namespace {

MediaTime s(double seconds) { return MediaTime::seconds(seconds); }
MediaTimeRange r(double start, double duration) { return MediaTimeRange::seconds(start, duration); }

// No video steps are given, so the length of the composition comes from the music alone.
RenderPlan planWith(std::optional<std::vector<AudioInstruction>> music, std::optional<MusicSource> source,
                    std::vector<AudioInstruction> sourceInstructions = {}) {
    return RenderPlan({}, std::nullopt, MediaTime::zero(), MediaTime::zero(), std::move(source), std::move(music),
                      std::move(sourceInstructions), nullptr, {RenderKind::main, RenderSource::both});
}

TEST(CompositionAudioMixBuilder, WithoutMusicInstructionsTheMixIsEmpty) {
    MediaComposition composition;
    composition.addTrack(MediaType::audio);
    composition.addTrack(MediaType::audio);
    // The tracks added above take ids 1 and 2, passed here as the source tracks; the music track
    // made by the constructor gets 3.
    CompositionAudioMixBuilder builder(composition, {1, 2});
    EXPECT_EQ(builder.musicTrack().trackId(), 3);
    test::LogCapture log;
    // A source level is given on purpose: without music instructions it is not applied either, and
    // no track gets parameters.
    builder.setupAudioMix(planWith(std::nullopt, std::nullopt, {AudioInstruction::fixed(0.5f, s(0))}));
    EXPECT_EQ(log.texts(log::Error), std::vector<std::string>{"No Music from params. MusicInstruction count: none"});
    EXPECT_TRUE(builder.mix().inputParameters.empty());
}

TEST(CompositionAudioMixBuilder, MusicGoesInAtItsRangeAndTheCurvesFollowTheInstructions) {
    test::TempDir dir;
    test::MediaFixtureSpec spec;
    spec.withVideo = false;
    spec.durationSeconds = 4;
    spec.audio = test::FixtureAudio{};
    test::writeMediaFixture(dir / "music.m4a", spec);

    MediaComposition composition;
    composition.addTrack(MediaType::audio);
    composition.addTrack(MediaType::audio);
    CompositionAudioMixBuilder builder(composition, {1, 2});
    // Silent until 1 s, up to 0.8 by 2 s, then held. The music is not heard before the ramp, so it
    // goes in at 1 s.
    const std::vector<AudioInstruction> music = {AudioInstruction::fixed(0, s(0)),
                                                 AudioInstruction::ramp(0, 0.8f, r(1, 1)),
                                                 AudioInstruction::fixed(0.8f, s(2))};
    const MusicSource source{{}, r(0.5, 2.5), QUrl::fromLocalFile(QString::fromStdString((dir / "music.m4a").string()))};
    builder.setupAudioMix(planWith(music, source, {AudioInstruction::ramp(1, 0.2f, r(0, 2))}));

    ASSERT_EQ(builder.musicTrack().segments().size(), 2u) << "silence, then the music from where it is first heard";
    EXPECT_EQ(builder.musicTrack().segments()[1].targetRange, r(1, 2.5));
    EXPECT_EQ(builder.musicTrack().segments()[1].sourceRange, r(0.5, 2.5));
    const auto& inputs = builder.mix().inputParameters;
    ASSERT_EQ(inputs.size(), 3u);
    EXPECT_EQ(inputs[0].trackId, 3);
    EXPECT_EQ(inputs[1].trackId, 1);
    EXPECT_EQ(inputs[2].trackId, 2);
    // Halfway through the ramp, 0 to 0.8 gives 0.4; the source ramp from 1 to 0.2 gives 0.6 at 1 s
    // of 2.
    EXPECT_FLOAT_EQ(inputs[0].volume.at(s(1.5)), 0.4f);
    EXPECT_FLOAT_EQ(inputs[0].volume.at(s(3)), 0.8f);
    EXPECT_FLOAT_EQ(inputs[1].volume.at(s(1)), 0.6f);
    EXPECT_FLOAT_EQ(inputs[2].volume.at(s(1)), 0.6f) << "both source tracks share the curve";

    // The mixed sound rises with the music's ramp.
    AudioMixer mixer(composition, builder.mix());
    std::vector<float> left;
    // An empty buffer marks the end of the sound.
    for (AudioBuffer b = mixer.read(4800); b.frameCount() > 0; b = mixer.read(4800))
        left.insert(left.end(), b.channels[0].begin(), b.channels[0].end());
    // 1 s of silence and 2.5 s of music.
    ASSERT_EQ(left.size(), size_t(3.5 * 48000));
    auto rms = [&](double from, double to) {
        double sum = 0;
        for (auto i = size_t(from * 48000); i < size_t(to * 48000); ++i)
            sum += double(left[i]) * left[i];
        return std::sqrt(sum / ((to - from) * 48000));
    };
    // Dividing by the held level gives the loudness at volume 1, so the checks do not depend on
    // the fixture's own level. The window stops at 3.4 s, short of the end at 3.5 s.
    const double full = rms(2.5, 3.4) / 0.8;
    EXPECT_LT(rms(0.1, 0.9), 0.01 * full);
    // The window is centred on 1.5 s; the volume runs from 0.36 to 0.44 in it, about 0.4 overall.
    EXPECT_NEAR(rms(1.45, 1.55) / full, 0.4, 0.03);
}

} // namespace
} // namespace vlm
