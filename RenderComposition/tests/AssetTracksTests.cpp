// The lines that explain a render's missing sound or failed file: a clip asked for its sound that has none,
// and a clip or music file whose tracks cannot be loaded.
#include "RenderComposition/AssetTracks.h"
#include "RenderComposition/Composition.h"
#include "RenderComposition/VideoCompositionBuilder.h"

#include "tests/support/LogCapture.h"
#include "tests/support/MediaFixtures/MediaFixtureWriter.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

namespace vlm {
namespace {

namespace fs = std::filesystem;

MediaTimeRange r(double start, double duration) { return MediaTimeRange::seconds(start, duration); }

// One second of a two-second clip, wanting its sound. No audio group is set, so each step makes a
// separate insert.
CalculatedVideoStep soundStep(const fs::path& path, double start) {
    CalculatedVideoStep st;
    st.clip = std::make_shared<RenderClip>(QUrl::fromLocalFile(QString::fromStdString(path.string())),
                                           ClipType::canopy, MediaTime::seconds(2), Orientation::up, std::nullopt,
                                           std::nullopt, std::nullopt);
    st.sourceRange = r(0, 1);
    st.destinationMainRange = r(start, 1);
    st.needsSourceAudio = true;
    return st;
}

RenderPlan planOf(std::vector<CalculatedVideoStep> steps, std::optional<MusicSource> music = std::nullopt) {
    std::optional<std::vector<AudioInstruction>> musicLevels;
    if (music)
        musicLevels = std::vector{AudioInstruction::fixed(0.5f, MediaTime::zero())};
    return RenderPlan(std::move(steps), std::nullopt, MediaTime::zero(), MediaTime::zero(), std::move(music),
                      std::move(musicLevels), {}, nullptr, {RenderKind::main, RenderSource::videographer});
}

TEST(AssetTracks, aClipAskedForItsSoundWithoutAnAudioTrackIsLoggedAndPlaysSilent) {
    test::TempDir dir;
    test::MediaFixtureSpec spec;
    // The same spec serves both files, so mute.mp4 has to be written before the audio is set on
    // it.
    test::writeMediaFixture(dir / "mute.mp4", spec);
    spec.audio = test::FixtureAudio{};
    test::writeMediaFixture(dir / "loud.mp4", spec);

    test::LogCapture log;
    MediaComposition composition;
    VideoCompositionBuilder builder(composition, {Resolution::_720p, false});
    builder.build(planOf({soundStep(dir / "mute.mp4", 0), soundStep(dir / "loud.mp4", 1)}));
    EXPECT_EQ(log.count("Clip requested source audio but has no audio track - treating as silence"), 1u);
    // The silent clip did not swap the audio tracks, so the second clip's sound also lands on
    // track A. It starts at 1 s, which leaves an empty segment in front; only filled segments are
    // counted.
    const auto& a = builder.audioTrackA().segments();
    const auto filled = std::count_if(a.begin(), a.end(), [](const auto& seg) { return !seg.isEmpty(); });
    EXPECT_EQ(filled, 1) << "only the clip with sound is in the mix";

    test::LogCapture quiet;
    const MediaAsset mute = MediaAsset::load(dir / "mute.mp4");
    EXPECT_FALSE(assetTracks::trackPair(mute, false).audio);
    EXPECT_EQ(quiet.count("Clip requested source audio but has no audio track - treating as silence"), 0u)
        << "not asked for sound: nothing to say";
}

TEST(AssetTracks, aFileWhoseTracksCannotLoadSaysWhetherItExistsAndCanBeRead) {
    test::TempDir dir;
    test::MediaFixtureSpec spec;
    test::writeMediaFixture(dir / "clip.mp4", spec);
    // The temporary stream closes at the end of the statement, so the text is on disk before a
    // case opens the file.
    std::ofstream(dir / "music.m4a") << "not a movie";
    struct Case {
        const char* name;
        RenderPlan plan;
        std::string line;
    };
    const MusicSource music{{}, r(0, 1), QUrl::fromLocalFile(QString::fromStdString((dir / "music.m4a").string()))};
    // The music case uses a clip that loads, so its error comes from the music. In the expected
    // lines, 0 and 1 tell a file that is gone from one that is there but is not media.
    const Case cases[] = {
        {"a clip file that is gone", planOf({soundStep(dir / "gone.mp4", 0)}),
         "Unable to load video track. File exists: 0, Readable: 0 "},
        {"a music file that is not media", planOf({soundStep(dir / "clip.mp4", 0)}, music),
         "Unable to load audio track. File exists: 1, Readable: 1 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        // The full Composition is built here, as the video builder alone loads no music.
        Composition composition(c.plan, {Resolution::_720p, false}, {}, true);
        EXPECT_THROW(composition.build(), MediaError);
        EXPECT_EQ(log.count(c.line), 1u);
    }
}

} // namespace
} // namespace vlm
