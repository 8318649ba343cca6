/*
 * Builds render plans into compositions and checks the result, first for a plan with no steps,
 * then for two steps with music. Each plan goes through Composition and build(), which returns the
 * media composition, the video instructions and the audio mix. The second test hands these to
 * VideoCompositor and AudioMixer, has exportMovie write a real file and reads it back with
 * ffprobe. Both tests query colourProcessableRange() after build().
 */
#include "RenderComposition/Composition.h"

#include "Platform/Media/MovieExport.h"
#include "Platform/Media/VideoCompositor.h"

#include "tests/support/LogCapture.h"
#include "tests/support/MediaFixtures/FFprobe.h"
#include "tests/support/MediaFixtures/MediaFixtureWriter.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace vlm {
namespace {

namespace fs = std::filesystem;

MediaTime s(double seconds) { return MediaTime::seconds(seconds); }
MediaTimeRange r(double start, double duration) { return MediaTimeRange::seconds(start, duration); }

// The clip length is a fixed 4 s, whatever the file holds. The fixtures below are 3 s long, so a
// source range has to end by 3 s to find media.
std::shared_ptr<RenderClip> clipAt(const fs::path& path, ClipType type) {
    return std::make_shared<RenderClip>(QUrl::fromLocalFile(QString::fromStdString(path.string())), type, s(4),
                                        Orientation::up, std::nullopt, std::nullopt, std::nullopt);
}

TEST(Composition, APlanWithoutStepsBuildsWithoutAColourRange) {
    Composition composition(RenderPlan({}, std::nullopt, MediaTime::zero(), s(6), std::nullopt, std::nullopt, {},
                                       nullptr, {RenderKind::main, RenderSource::both}),
                            {Resolution::_720p, false}, {}, true);
    test::LogCapture log;
    const auto details = composition.build();
    EXPECT_EQ(details.composition->tracks().size(), 5u);
    EXPECT_FALSE(composition.colourProcessableRange());
    EXPECT_TRUE(details.videoComposition.instructions.empty()) << "a pre-rendered outro: no extension";
}

// An intro, a cross-fade into footage with its own sound, music rising under it: built and written to a file.
TEST(Composition, BuildsAndRendersFootageWithSoundAndMusic) {
    test::TempDir dir;
    test::MediaFixtureSpec spec;
    spec.durationSeconds = 3;
    test::writeMediaFixture(dir / "intro.mp4", spec);
    // One spec is changed between writes, so the order matters: intro.mp4 is written before audio
    // is set, canopy.mp4 gets picture and sound, and music.m4a drops the picture.
    spec.audio = test::FixtureAudio{};
    test::writeMediaFixture(dir / "canopy.mp4", spec);
    spec.withVideo = false;
    test::writeMediaFixture(dir / "music.m4a", spec);

    std::vector<CalculatedVideoStep> steps(2);
    steps[0].clip = clipAt(dir / "intro.mp4", ClipType::introClip);
    // 1.5 s of source covers the 1 s body plus the 0.5 s fade. The fade runs from 1 s to 1.5 s,
    // over the start of the canopy step, whose main range begins at 1 s.
    steps[0].sourceRange = r(0, 1.5);
    steps[0].destinationMainRange = r(0, 1);
    steps[0].destinationFadeRange = r(1, 0.5);
    steps[1].clip = clipAt(dir / "canopy.mp4", ClipType::canopy);
    steps[1].sourceRange = r(0.5, 2);
    steps[1].destinationMainRange = r(1, 2);
    steps[1].needsSourceAudio = true;
    const MusicSource music{{}, r(0, 2.5), QUrl::fromLocalFile(QString::fromStdString((dir / "music.m4a").string()))};
    RenderPlan plan(steps, std::nullopt, s(1), s(2), music,
                    std::vector{AudioInstruction::ramp(0.1f, 0.6f, r(0.5, 1))}, {AudioInstruction::fixed(0.5f, s(0))},
                    nullptr, {RenderKind::main, RenderSource::both});
    Composition composition(plan, {Resolution::_720p, false}, {}, true);
    const auto details = composition.build();

    ASSERT_EQ(details.composition->tracks().size(), 5u);
    const MediaType order[] = {MediaType::audio, MediaType::audio, MediaType::video, MediaType::video, MediaType::audio};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(details.composition->tracks()[i].mediaType(), order[i]);
    EXPECT_EQ(composition.colourProcessableRange(), r(1, 2)) << "the intro is not colour-adjusted";
    ASSERT_EQ(details.audioMix.inputParameters.size(), 3u);
    // The mix does not follow track order: its first entry belongs to id 5, the last of the five
    // tracks.
    EXPECT_EQ(details.audioMix.inputParameters[0].trackId, 5);
    EXPECT_EQ(details.composition->duration(), s(3));

    // The export takes the compositor and mixer by address, so both, and the details they are
    // built from, have to live until exportMovie returns.
    VideoCompositor compositor(*details.composition, details.videoComposition);
    AudioMixer mixer(*details.composition, details.audioMix);
    VideoEncoding encoding;
    encoding.width = 1280;
    encoding.height = 720;
    encoding.averageBitRate = 2'000'000;
    exportMovie({dir / "render.mp4", details.composition->duration(), &compositor, encoding, &mixer, AudioEncoding{}, {}, {}});
    const auto probe = test::ffprobe(dir / "render.mp4");
    // 90 frames over 3 s is 30 frames a second. ffprobe reports these values as strings, hence the
    // text comparisons and the stod below.
    EXPECT_EQ(test::ffprobeStream(probe, "video")["nb_frames"], "90");
    EXPECT_EQ(test::ffprobeStream(probe, "audio")["sample_rate"], "48000");
    EXPECT_NEAR(std::stod(probe["format"]["duration"].get<std::string>()), 3.0, 0.05);
}

} // namespace
} // namespace vlm
