/*
 * Pins the encoder settings by resolution, first as plain values and then in a written movie.
 * Three tests call the settings functions alone; the last passes their results to exportMovie with
 * a small generated clip and reads the file back through ffprobe. The expected numbers are written
 * out here, so a deliberate change of a setting has to be made here too.
 */
#include "Rendering/CompressionSettings.h"

#include "Platform/Media/AssetSources.h"
#include "Platform/Media/MovieExport.h"

#include "tests/support/MediaFixtures/FFprobe.h"
#include "tests/support/MediaFixtures/MediaFixtureWriter.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace vlm {
namespace {

namespace fs = std::filesystem;

// The three values are the average bit rate in bits per second, the H.264 level times ten and the
// longest key frame distance. An empty level leaves the choice to the encoder; an empty result
// means the size has no settings at all.
TEST(CompressionSettings, TableByResolution) {
    struct Case { Resolution resolution; std::optional<CompressionSettings> expected; };
    const Case cases[] = {
        {Resolution::_4k, CompressionSettings{25000000, std::nullopt, 30}},
        {Resolution::_2_7k, CompressionSettings{14000000, std::nullopt, 30}},
        {Resolution::_1080p, CompressionSettings{8000000, 41, 30}},
        {Resolution::_720p, CompressionSettings{5000000, 41, 30}},
        {Resolution::vga, std::nullopt},
        {Resolution::small, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(resolution::description(c.resolution));
        EXPECT_EQ(compressionSettings(c.resolution), c.expected);
    }
}

TEST(CompressionSettings, WriterSettingsFollowTheRenderFormat) {
    // The flag asks for portrait: 1280x720 becomes 720x1280, while bit rate and level stay those
    // of the table.
    const VideoEncoding portrait = renderVideoEncoding({Resolution::_720p, true});
    EXPECT_EQ(portrait.width, 720);
    EXPECT_EQ(portrait.height, 1280);
    EXPECT_EQ(portrait.averageBitRate, 5000000);
    EXPECT_EQ(portrait.level, 41);
    EXPECT_EQ(portrait.profile, "high");
    EXPECT_EQ(portrait.maxKeyFrameInterval, 30);
    EXPECT_EQ(portrait.frameRate, 30);
    EXPECT_EQ(portrait.preset, "superfast");
    const VideoEncoding wide = renderVideoEncoding({Resolution::_2_7k, false});
    EXPECT_EQ(wide.width, 2702);
    EXPECT_EQ(wide.height, 1520);
    EXPECT_FALSE(wide.level);
    const AudioEncoding audio = renderAudioEncoding();
    EXPECT_EQ(audio.sampleRate, 48000);
    EXPECT_EQ(audio.channelCount, 2);
    EXPECT_EQ(audio.bitRate, 156000);
}

TEST(CompressionSettings, ResolutionsWithoutSettingsFailWithTheirSentence) {
    struct Case { RenderFormat format; const char* text; };
    const Case cases[] = {{{Resolution::vga, false}, "Compression settings not configured for vga"},
                          {{Resolution::small, true}, "Compression settings not configured for small"}};
    for (const auto& c : cases) {
        try {
            renderVideoEncoding(c.format);
            // Reached only when nothing was thrown; it records the failure and goes on, so the
            // second case is still checked.
            ADD_FAILURE() << "no error for " << c.text;
        } catch (const CompressionSettingsMissing& e) {
            EXPECT_STREQ(e.what(), c.text);
            EXPECT_EQ(e.resolution(), c.format.resolution);
        }
    }
}

// A short file exported with the render settings: ffprobe sees what the table asks for.
TEST(CompressionSettings, ExportedFilesCarryTheSettings) {
    test::TempDir dir;
    test::MediaFixtureSpec spec;
    spec.durationSeconds = 0.4;
    spec.audio = test::FixtureAudio{440, {0.5}, 44100}; // mono 44.1 kHz in, stereo 48 kHz out
    const fs::path source = dir / "source.mp4";
    test::writeMediaFixture(source, spec);

    struct Case { const char* name; RenderFormat format; int width, height; int level; const char* bitrate; };
    // The table gives 4K no level, so 51 is the encoder's choice: 3840x2160 is 32,400 macroblocks,
    // at 30 fps 972,000 a second, too many for level 5.0 and just within 5.1.
    const Case cases[] = {
        {"720p portrait", {Resolution::_720p, true}, 720, 1280, 41, " bitrate=5000 "},
        {"4K picks its level", {Resolution::_4k, false}, 3840, 2160, 51, " bitrate=25000 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const VideoEncoding video = renderVideoEncoding(c.format);
        AssetVideoSource pictures(source, video.width, video.height);
        AssetAudioSource sound(source, 48000, 2);
        const fs::path out = dir / (std::string(c.name) + ".mp4");
        exportMovie({out, MediaTime::make(2, 5), &pictures, video, &sound, renderAudioEncoding(), {}, {}});

        const auto probe = test::ffprobe(out);
        const auto v = test::ffprobeStream(probe, "video");
        EXPECT_EQ(v["width"], c.width);
        EXPECT_EQ(v["height"], c.height);
        EXPECT_EQ(v["profile"], "High");
        EXPECT_EQ(v["level"], c.level);
        EXPECT_EQ(v["color_primaries"], "bt709");
        EXPECT_EQ(v["color_range"], "tv");
        // x264 notes its bit rate in kbit/s, so 5000000 appears as 5000; the trailing space keeps
        // 50000 from matching.
        EXPECT_NE(test::x264Settings(out).find(c.bitrate), std::string::npos) << test::x264Settings(out);
        const auto a = test::ffprobeStream(probe, "audio");
        EXPECT_EQ(a["profile"], "LC");
        EXPECT_EQ(a["sample_rate"], "48000");
        EXPECT_EQ(a["channels"], 2);
        const auto boxes = test::topLevelBoxes(out);
        // A file without moov fails as well, because find then returns the end, which is before
        // nothing.
        EXPECT_LT(std::find(boxes.begin(), boxes.end(), "moov"), std::find(boxes.begin(), boxes.end(), "mdat"));
    }
}

} // namespace
} // namespace vlm
