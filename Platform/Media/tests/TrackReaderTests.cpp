/*
 * Runs a media track reader over a short generated clip, damaged copies of it and a camera file,
 * and checks how each read ends. Most tests go through one helper that reads a whole track and
 * boils it down to a status, an error, a sample count and two times. The cancel tests drive the
 * reader by hand instead, because they need control between samples. Setup errors arrive as
 * exceptions, while errors during a read show up in the status and the stored error.
 */
#include "Platform/Media/TrackReader.h"

#include "Platform/Media/tests/MediaTestFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace vlm;
using namespace vlm::test;

namespace {

// 30 fps for 4 s gives 120 frames, numbered 0 to 119; the counts and times expected below depend
// on these figures.
MediaFixtureSpec scanSpec() {
    MediaFixtureSpec spec;
    spec.width = 256;
    spec.height = 144;
    spec.frameRateNum = 30;
    spec.durationSeconds = 4.0;
    spec.audio = FixtureAudio{};
    return spec;
}

// Both times stay invalid when no sample sets them. The status has no default, so it must be
// assigned before the result is used.
struct ReadResult {
    TrackReader::Status status;
    std::optional<MediaError> error;
    int samples = 0;
    MediaTime first = MediaTime::invalid();
    MediaTime lastGood = MediaTime::invalid();
};

// The file must hold a track of the given type, since the lookup result is dereferenced at once.
// An invalid range, the default, stands for the whole track.
ReadResult readTrack(const std::filesystem::path& path, MediaType type,
                     MediaTimeRange range = MediaTimeRange::invalid()) {
    // The tolerant load lets a truncated file get as far as the reader, whose failure is what the
    // damage test examines.
    const MediaAsset asset = MediaAsset::loadAllowingCutShort(path);
    TrackReader reader(path, asset.firstTrack(type)->index, range);
    ReadResult result;
    result.status = reader.readAll([&](const TrackReader::Sample& sample) {
        if (!result.first.isValid())
            result.first = sample.time;
        ++result.samples;
        // A sample without a numeric time is still counted but does not overwrite the last usable
        // time.
        if (sample.time.isNumeric())
            result.lastGood = sample.time;
    });
    result.error = reader.error();
    return result;
}

} // namespace

TEST(TrackReader, ACleanTrackReadsToItsEnd) {
    const auto path = mediaFixture("scan-clean", scanSpec());
    const auto video = readTrack(path, MediaType::video);
    EXPECT_EQ(video.status, TrackReader::Status::completed);
    EXPECT_FALSE(video.error);
    EXPECT_EQ(video.samples, 120);
    // Frames start at 0, so the 120th begins at 119/30 s.
    EXPECT_EQ(video.lastGood, MediaTime::make(119, 30));

    const auto audio = readTrack(path, MediaType::audio);
    EXPECT_EQ(audio.status, TrackReader::Status::completed);
    EXPECT_GT(audio.samples, 180); // 4 s of 1024-frame blocks at 48 kHz
}

TEST(TrackReader, ReadsOnlyTheRange) {
    const auto path = mediaFixture("scan-clean", scanSpec());
    // The end is exclusive: frame 30 at 1 s is in, frame 60 at 2 s is out, leaving 30 samples.
    const auto part = readTrack(path, MediaType::video, MediaTimeRange::secondsFromTo(1.0, 2.0));
    EXPECT_EQ(part.status, TrackReader::Status::completed);
    EXPECT_EQ(part.first, MediaTime::make(30, 30));
    EXPECT_EQ(part.lastGood, MediaTime::make(59, 30));
    EXPECT_EQ(part.samples, 30);
}

TEST(TrackReader, TellsDamageFromTheEnd) {
    const auto source = mediaFixture("scan-clean", scanSpec());
    TempDir dir;
    const auto damagedAt = writeCorruptedCopy(source, dir / "corrupt.mp4", 2.0, 3);
    ASSERT_FALSE(damagedAt.empty());

    struct Case {
        const char* name;
        std::filesystem::path path;
        MediaError::Case reason;
        double lastGoodBefore; // the last good sample lies before this many seconds
    };
    writeTruncatedCopy(source, dir / "cut.mp4", 0.97);
    const Case cases[] = {
        {"scrambled samples", dir / "corrupt.mp4", MediaError::Case::decodeFailed, 2.0},
        {"file cut short", dir / "cut.mp4", MediaError::Case::damaged, 4.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<ReadResult> result = readTrack(c.path, MediaType::video);
        EXPECT_EQ(result->status, TrackReader::Status::failed);
        // Fatal, because the next line dereferences the error.
        ASSERT_TRUE(result->error);
        EXPECT_EQ(result->error->kind(), c.reason) << result->error->what();
        EXPECT_LT(result->lastGood.toSeconds(), c.lastGoodBefore);
    }
}

TEST(TrackReader, DamagedAudioFailsTheAudioReadOnly) {
    const auto source = mediaFixture("scan-clean", scanSpec());
    TempDir dir;
    const auto damagedAt = writeCorruptedCopy(source, dir / "bad-audio.mp4", 1.0, 4, 7, FixtureTrackKind::audio);
    // Also guards the front() call below, which needs a non-empty list.
    ASSERT_EQ(damagedAt.size(), 4u);

    const auto audio = readTrack(dir / "bad-audio.mp4", MediaType::audio);
    EXPECT_EQ(audio.status, TrackReader::Status::failed);
    ASSERT_TRUE(audio.error);
    EXPECT_EQ(audio.error->kind(), MediaError::Case::decodeFailed);
    // The small margin lets the last good time equal the first damaged time.
    EXPECT_LT(audio.lastGood.toSeconds(), damagedAt.front() + 1e-9);

    EXPECT_EQ(readTrack(dir / "bad-audio.mp4", MediaType::video).status, TrackReader::Status::completed);
}

TEST(TrackReader, CancelFromAnotherThreadEndsTheRead) {
    const auto path = mediaFixture("scan-clean", scanSpec());
    const MediaAsset asset = MediaAsset::load(path);
    TrackReader reader(path, asset.firstTrack(MediaType::video)->index);
    std::atomic<int> samples{0};
    std::atomic<bool> cancelled{false};
    // Checked before the thread exists: a fatal return with a joinable std::thread would terminate
    // the program.
    ASSERT_TRUE(reader.startReading());
    std::thread watchdog([&] {
        while (samples.load() < 10)
            std::this_thread::yield();
        reader.cancelReading();
        // Set after the cancel call, so the reading loop is released only once the cancel has been
        // made. Without that hold, the read could run through all 120 samples first.
        cancelled = true;
    });
    while (reader.copyNextSample()) {
        ++samples;
        while (samples.load() >= 10 && !cancelled.load())
            std::this_thread::yield(); // hold the read until the watchdog has cancelled it
    }
    watchdog.join();
    EXPECT_EQ(reader.status(), TrackReader::Status::cancelled);
    EXPECT_FALSE(reader.error());
    EXPECT_LT(samples.load(), 120);
}

TEST(TrackReader, CancelBeforeStartNeverReads) {
    const auto path = mediaFixture("scan-clean", scanSpec());
    TrackReader reader(path, 0);
    // A cancel made before the start sticks: starting is refused and no sample comes out.
    reader.cancelReading();
    EXPECT_FALSE(reader.startReading());
    EXPECT_EQ(reader.status(), TrackReader::Status::cancelled);
    EXPECT_FALSE(reader.copyNextSample());
}

TEST(TrackReader, DataTracksAreReadUndecoded) {
    const MediaAsset asset = MediaAsset::load(goproKarma());
    TrackReader reader(goproKarma(), asset.firstTrack("gpmd")->index);
    int samples = 0;
    EXPECT_EQ(reader.readAll([&](const TrackReader::Sample&) { ++samples; }), TrackReader::Status::completed);
    EXPECT_EQ(samples, 13);
}

TEST(TrackReader, SetUpFailuresAreThrown) {
    const auto path = mediaFixture("scan-clean", scanSpec());
    try {
        TrackReader reader(path, 7);
        // Reached only if the constructor returns normally, so a missing exception cannot pass
        // unnoticed.
        ADD_FAILURE() << "made a reader for a track that does not exist";
    } catch (const MediaError& e) {
        EXPECT_EQ(e.kind(), MediaError::Case::noSuchTrack);
    }
    try {
        TrackReader reader(path.parent_path() / "gone.mp4", 0);
        ADD_FAILURE() << "made a reader for a missing file";
    } catch (const MediaError& e) {
        EXPECT_EQ(e.kind(), MediaError::Case::fileNotFound);
    }
}
