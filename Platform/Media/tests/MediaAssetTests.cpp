/*
 * Checks how media files are probed: real GoPro clips and small generated movies are loaded
 * through MediaAsset, and the tracks, timing, metadata and sample bytes it reports are compared
 * with known values. Generated inputs start as a MediaFixtureSpec that is turned into a file,
 * which a test may then cut, pad or replace with text to provoke a particular error. Failures are
 * told apart by the error kind and by the opening words of the message. The audio tests go through
 * unplayableAudio, which answers with a reason instead of throwing. Tests share no state: damaged
 * copies live in a TempDir local to each test.
 */
#include "Platform/Media/MediaAsset.h"
#include "Platform/Media/PlayableAudio.h"

#include "Platform/Media/tests/MediaTestFiles.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace vlm;
using namespace vlm::test;

namespace {

// Keeps the order in which the asset lists its tracks, so comparing the result with a literal list
// checks order and count as well as the tags.
std::vector<std::string> layout(const MediaAsset& asset) {
    std::vector<std::string> out;
    for (const auto& track : asset.tracks())
        out.push_back(track.codecTag);
    return out;
}

// One second of 30000/1001 fps video with sound, camera metadata, a timecode and two data tracks.
// The probing test below hard-codes values derived from these fields, so a change here has to be
// carried over there.
MediaFixtureSpec taggedSpec() {
    MediaFixtureSpec spec;
    spec.width = 320;
    spec.height = 240;
    spec.frameRateNum = 30000;
    spec.frameRateDen = 1001;
    spec.durationSeconds = 1.0;
    spec.audio = FixtureAudio{};
    spec.creationTime = "2024-05-11T08:39:12.000000Z";
    spec.make = "GoPro";
    spec.model = "HERO12 Black";
    spec.timecode = "10:00:00:00";
    // A data track is given as tag, ticks per second, then samples of start, length (both in
    // seconds) and bytes. At 1000 ticks per second the second sample starts at tick 500.
    spec.dataTracks.push_back({"gpmd", 1000, {{0.0, 0.5, {1, 2, 3}}, {0.5, 0.5, {4, 5}}}});
    spec.dataTracks.push_back({"djmd", 90000, {{0.0, 1.0 / 30, {9}}, {1.0 / 30, 1.0 / 30, {8, 7}}}});
    return spec;
}

// A 2 s piece of music as the library keeps one: sound only.
MediaFixtureSpec soundTrack(bool fastStart) {
    MediaFixtureSpec spec;
    spec.withVideo = false;
    spec.durationSeconds = 2.0;
    spec.audio = FixtureAudio{};
    // Decides whether the index is written ahead of the sound or after it, which in turn decides
    // what a shortened copy still contains.
    spec.fastStart = fastStart;
    return spec;
}

} // namespace

TEST(MediaAsset, GoProFilesKeepTheirTrackLayout) {
    struct Case {
        const char* name;
        std::filesystem::path path;
        CGSize size;
        double seconds;
        int64_t frames;
    };
    const Case cases[] = {
        {"karma", goproKarma(), {854, 480}, 12.078733, 362},
        {"max hero mode", goproMax(), {848, 480}, 10.5173, 315},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const MediaAsset asset = MediaAsset::load(c.path);
        EXPECT_EQ(layout(asset), (std::vector<std::string>{"avc1", "mp4a", "tmcd", "gpmd", "fdsc"}));
        // An ASSERT is needed before the dereference, since reading an empty optional is
        // undefined. It returns from the whole test, so a failure here also skips the remaining
        // cases.
        ASSERT_TRUE(asset.firstTrack(MediaType::video));
        const MediaTrack video = *asset.firstTrack(MediaType::video);
        EXPECT_EQ(video.naturalSize, c.size);
        EXPECT_EQ(video.sampleCount, c.frames);
        ASSERT_TRUE(video.nominalFrameRate);
        EXPECT_NEAR(*video.nominalFrameRate, 29.97, 0.001);
        EXPECT_EQ(asset.orientation(), MediaOrientation::up);
        // The tolerance is tight enough to tell the file's length from the video's. In the second
        // case 315 frames of 1001/30000 s last about 10.5105 s, while the asset reports 10.5173 s;
        // in the first, 362 frames give 12.078733 s exactly.
        EXPECT_NEAR(asset.duration().toSeconds(), c.seconds, 0.0005);
        EXPECT_EQ(asset.tracks(MediaType::timecode).size(), 1u);
        ASSERT_TRUE(asset.firstTrack("gpmd"));
        EXPECT_EQ(asset.firstTrack("gpmd")->type, MediaType::data);
        EXPECT_EQ(asset.firstTrack("gpmd")->handlerName, "GoPro MET");
        EXPECT_EQ(asset.firstTrack(MediaType::audio)->sampleRate, 48000);
        EXPECT_EQ(asset.firstTrack(MediaType::audio)->channelCount, 2);
        EXPECT_TRUE(asset.creationDate());
        EXPECT_FALSE(asset.make());
    }
}

TEST(MediaAsset, ReadsTheGoProTelemetrySamples) {
    const MediaAsset asset = MediaAsset::load(goproKarma());
    // Samples are requested by the track's own index, so the tag is first resolved to a track.
    const auto samples = asset.readSamples(asset.firstTrack("gpmd")->index);
    ASSERT_EQ(samples.size(), 13u);
    EXPECT_EQ(samples[0].time, MediaTime::zero());
    // Times are compared as exact fractions: the second payload starts at 1.001 s, not at a
    // rounded 1 s.
    EXPECT_EQ(samples[1].time, MediaTime::make(1001, 1000));
    // GPMF payloads open with a DEVC key.
    ASSERT_GE(samples[0].bytes.size(), 4u);
    // Taking four bytes from begin() relies on the size assertion just above.
    EXPECT_EQ(std::string(samples[0].bytes.begin(), samples[0].bytes.begin() + 4), "DEVC");
}

TEST(MediaAsset, ProbesAGeneratedFileWithAllItsMetadata) {
    const auto path = mediaFixture("tagged", taggedSpec());
    const MediaAsset asset = MediaAsset::load(path);

    // The timecode track comes last here, although the GoPro clips carry theirs ahead of the
    // telemetry.
    EXPECT_EQ(layout(asset), (std::vector<std::string>{"avc1", "mp4a", "gpmd", "djmd", "tmcd"}));
    const MediaTrack video = *asset.firstTrack(MediaType::video);
    EXPECT_EQ(video.codecName, "h264");
    EXPECT_EQ(video.naturalSize, (CGSize{320, 240}));
    EXPECT_NEAR(*video.nominalFrameRate, 30000.0 / 1001, 1e-9);
    EXPECT_EQ(video.sampleCount, 30);
    EXPECT_EQ(video.bitDepth, 8);
    // The spec asks for 1.0 s, but video comes in whole frames: 30 frames of 1001/30000 s make
    // 1.001 s.
    EXPECT_EQ(asset.duration(), MediaTime::make(30 * 1001, 30000));
    EXPECT_EQ(asset.make(), "GoPro");
    EXPECT_EQ(asset.model(), "HERO12 Black");
    ASSERT_TRUE(asset.creationDate());
    // The spec's date has a fraction of six zeros and this one has none; both must parse to the
    // same instant.
    EXPECT_EQ(*asset.creationDate(), *parseMediaDate("2024-05-11T08:39:12Z"));

    const auto gpmd = asset.readSamples(asset.firstTrack("gpmd")->index);
    ASSERT_EQ(gpmd.size(), 2u);
    EXPECT_EQ(gpmd[1].time, MediaTime::make(1, 2));
    EXPECT_EQ(gpmd[1].duration, MediaTime::make(1, 2));
    EXPECT_EQ(gpmd[1].bytes, (std::vector<uint8_t>{4, 5}));
    const auto djmd = asset.readSamples(asset.firstTrack("djmd")->index);
    ASSERT_EQ(djmd.size(), 2u);
    EXPECT_EQ(djmd[0].bytes, (std::vector<uint8_t>{9}));
    // 1/30 s at 90000 ticks per second is tick 3000.
    EXPECT_EQ(djmd[1].time, MediaTime::make(3000, 90000));
}

TEST(MediaAsset, RotationTable) {
    struct Case {
        int degrees;
        DisplayMatrix matrix;
        MediaOrientation orientation;
    };
    // The last two matrix numbers shift the turned picture back to the origin. For 90 degrees a
    // stored point (x, y) lands on (180 - y, x), so the corner (0, 180) goes to (0, 0) and (320,
    // 0) to (180, 320), filling a 180 by 320 frame.
    const Case cases[] = {
        {0, {1, 0, 0, 1, 0, 0}, MediaOrientation::up},
        {90, {0, 1, -1, 0, 180, 0}, MediaOrientation::right},
        {180, {-1, 0, 0, -1, 320, 180}, MediaOrientation::down},
        {270, {0, -1, 1, 0, 0, 320}, MediaOrientation::left},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.degrees);
        MediaFixtureSpec spec;
        spec.durationSeconds = 0.2;
        spec.rotationDegrees = c.degrees;
        const MediaAsset asset = MediaAsset::load(mediaFixture("rotated" + std::to_string(c.degrees), spec));
        const MediaTrack video = *asset.firstTrack(MediaType::video);
        EXPECT_EQ(video.preferredTransform, c.matrix);
        EXPECT_EQ(video.naturalSize, (CGSize{320, 180})); // stored size, before turning
        EXPECT_EQ(asset.orientation(), c.orientation);
        EXPECT_EQ(clockwiseDegrees(c.orientation), c.degrees);
        // The size passed in is the stored one; the shift is derived from it, so the turned size
        // would give a different matrix.
        EXPECT_EQ(DisplayMatrix::rotation(c.degrees, {320, 180}), c.matrix);
    }
}

TEST(MediaAsset, OrientationComparesTheMatrixExactly) {
    struct Case {
        const char* name;
        DisplayMatrix matrix;
        std::optional<MediaOrientation> expected;
    };
    // The first four numbers must match a quarter turn exactly and the shift plays no part. A
    // deviation of 0.0000153, a mirror image or a scale of 2 therefore yields no orientation
    // rather than the nearest one.
    const Case cases[] = {
        {"portrait phone", {0, 1, -1, 0, 0, 0}, MediaOrientation::right},
        {"translation ignored", {1, 0, 0, 1, 100, -50}, MediaOrientation::up},
        {"left", {0, -1, 1, 0, 0, 1920}, MediaOrientation::left},
        {"upside down", {-1, 0, 0, -1, 0, 0}, MediaOrientation::down},
        {"almost right", {0.0000153, 1, -1, 0, 0, 0}, std::nullopt},
        {"mirrored", {-1, 0, 0, 1, 0, 0}, std::nullopt},
        {"scaled", {2, 0, 0, 2, 0, 0}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(orientationOf(c.matrix), c.expected);
    }
}

TEST(MediaAsset, DamagedAndForeignFilesGiveClearErrors) {
    TempDir dir;
    MediaFixtureSpec spec;
    spec.durationSeconds = 1.0;
    spec.audio = FixtureAudio{};
    const auto good = mediaFixture("plain", spec);
    MediaFixtureSpec cameraStyle = spec;
    // With the index behind the media data, keeping the first 60 percent of the file loses the
    // index itself, not just some frames.
    cameraStyle.fastStart = false;
    const auto indexAtEnd = mediaFixture("index-at-end", cameraStyle);

    writeTruncatedCopy(good, dir / "cut.mp4", 0.6);
    writeTruncatedCopy(indexAtEnd, dir / "cut-no-index.mp4", 0.6);
    writeTruncatedCopy(good, dir / "empty.mp4", 0.0);
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // file is loaded.
    std::ofstream(dir / "notes.mp4") << "these are not the frames you are looking for";

    struct Case {
        const char* name;
        std::filesystem::path path;
        MediaError::Case expected;
    };
    const Case cases[] = {
        {"missing", dir / "missing.mp4", MediaError::Case::fileNotFound},
        {"cut short after the index", dir / "cut.mp4", MediaError::Case::damaged},
        {"cut short before the index", dir / "cut-no-index.mp4", MediaError::Case::damaged},
        {"empty", dir / "empty.mp4", MediaError::Case::cannotOpen},
        {"text", dir / "notes.mp4", MediaError::Case::cannotOpen},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            MediaAsset::load(c.path);
            ADD_FAILURE() << "loaded";
        } catch (const MediaError& e) {
            EXPECT_EQ(e.kind(), c.expected) << e.what();
            // rfind with position 0 can match only at the start, so this is a prefix test; details
            // may follow the fixed description.
            EXPECT_EQ(std::string(e.what()).rfind(MediaError::describe(c.expected), 0), 0u) << e.what();
        }
    }
}

// A track counts as music only when it opens with a sound track that has a length, found within a bounded read:
// a file of any size (a 2 GB sparse file too) is looked at cheaply, and one padded out to 2 GB after its boxes
// still plays.
TEST(PlayableAudio, OnlyATrackWithSoundAndALengthCanBePlayed) {
    TempDir dir;
    writeMediaFixture(dir / "track.m4a", soundTrack(true));
    writeMediaFixture(dir / "index-at-end.m4a", soundTrack(false));
    std::filesystem::copy_file(dir / "track.m4a", dir / "padded.m4a");
    // Works on a copy because track.m4a is halved further down and must keep its real size. The
    // cast matters: 2 << 30 is 2147483648, one more than a 32-bit int can hold.
    std::filesystem::resize_file(dir / "padded.m4a", std::uintmax_t(2) << 30);
    MediaFixtureSpec silent;
    silent.durationSeconds = 1.0;
    writeMediaFixture(dir / "silent.m4a", silent);
    std::ofstream(dir / "empty.m4a") << "";
    std::ofstream(dir / "text.m4a") << "these are not the sounds you are looking for\n";
    writeTruncatedCopy(dir / "track.m4a", dir / "truncated.m4a", 0.5);
    writeTruncatedCopy(dir / "index-at-end.m4a", dir / "truncated-index-at-end.m4a", 0.5);
    std::ofstream(dir / "sparse.m4a") << "";
    std::filesystem::resize_file(dir / "sparse.m4a", std::uintmax_t(2) << 30);
    // A directory with an audio file's name exists, so it must be reported as unopenable and not
    // as missing.
    std::filesystem::create_directories(dir / "folder.m4a");

    struct Case {
        const char* name;
        const char* file;
        std::optional<std::string> problem; // its start; none when it plays
    };
    const Case cases[] = {
        {"a track", "track.m4a", std::nullopt},
        {"a track with its index at the end", "index-at-end.m4a", std::nullopt},
        {"a track padded to 2 GB", "padded.m4a", std::nullopt},
        {"0 bytes", "empty.m4a", MediaError::describe(MediaError::Case::cannotOpen)},
        {"text", "text.m4a", MediaError::describe(MediaError::Case::cannotOpen)},
        {"truncated", "truncated.m4a", MediaError::describe(MediaError::Case::damaged)},
        {"truncated, its index at the end", "truncated-index-at-end.m4a", MediaError::describe(MediaError::Case::damaged)},
        {"2 GB sparse", "sparse.m4a", MediaError::describe(MediaError::Case::cannotOpen)},
        {"a movie without sound", "silent.m4a", "it has no sound"},
        {"a folder", "folder.m4a", MediaError::describe(MediaError::Case::cannotOpen)},
        {"nothing there", "missing.m4a", MediaError::describe(MediaError::Case::fileNotFound)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto problem = unplayableAudio(dir / c.file);
        if (!c.problem) {
            // The streamed text is evaluated only when the check fails, which is exactly when
            // there is a problem to dereference.
            EXPECT_FALSE(problem) << *problem;
            continue;
        }
        ASSERT_TRUE(problem);
        EXPECT_EQ(problem->rfind(*c.problem, 0), 0u) << *problem;
    }
}

// A look that reads past its bound gives up and says so; the same file read with room enough loads.
TEST(PlayableAudio, ALookReadsNoMoreThanItsBound) {
    TempDir dir;
    // The index after the sound: found only by reading past it.
    writeMediaFixture(dir / "track.m4a", soundTrack(false));
    try {
        MediaAsset::loadReadingAtMost(dir / "track.m4a", 64);
        ADD_FAILURE() << "loaded";
    } catch (const MediaError& e) {
        EXPECT_EQ(e.kind(), MediaError::Case::cannotOpen) << e.what();
        // The kind alone would also fit a file that is not media, so the wording must show that
        // the 64-byte bound ended the search.
        EXPECT_NE(std::string(e.what()).find("its tracks were not found in the first 64 bytes read"), std::string::npos)
            << e.what();
    }
    const auto asset = MediaAsset::loadReadingAtMost(dir / "track.m4a", playableAudioProbeBytes);
    ASSERT_TRUE(asset.firstTrack(MediaType::audio));
    EXPECT_NEAR(asset.duration().toSeconds(), 2.0, 0.05);
}

TEST(MediaAsset, ACutShortFileCanStillBeOpenedForScanning) {
    TempDir dir;
    MediaFixtureSpec spec;
    spec.durationSeconds = 1.0;
    writeTruncatedCopy(mediaFixture("plain-video", spec), dir / "cut.mp4", 0.8);
    const MediaAsset asset = MediaAsset::loadAllowingCutShort(dir / "cut.mp4");
    EXPECT_TRUE(asset.isCutShort());
    // The length is still the full second although a fifth of the file is gone, so it does not
    // shrink to what is left to read.
    EXPECT_EQ(asset.duration(), MediaTime::seconds(1.0));
    EXPECT_FALSE(MediaAsset::load(mediaFixture("plain-video", spec)).isCutShort());
}

TEST(MediaAsset, ParsesContainerDates) {
    using namespace std::chrono;
    EXPECT_EQ(parseMediaDate("2017-04-17T19:27:57.000000Z"),
              sys_days(year(2017) / 4 / 17) + hours(19) + minutes(27) + seconds(57));
    // Without a zone the time is read as UTC, giving the same instant as the form ending in Z.
    EXPECT_EQ(parseMediaDate("2017-04-17 19:27:57"),
              sys_days(year(2017) / 4 / 17) + hours(19) + minutes(27) + seconds(57));
    // The shape is valid but the day does not exist; it must be refused, not rolled over to 2
    // March.
    EXPECT_FALSE(parseMediaDate("2017-02-30T00:00:00Z"));
    EXPECT_FALSE(parseMediaDate("yesterday"));
}
