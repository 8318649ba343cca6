// Damaged files anywhere in the layer: every reader either works or throws MediaError; nothing crashes.
#include "Platform/Media/AudioSampleReader.h"
#include "Platform/Media/FrameGrabber.h"
#include "Platform/Media/MediaAsset.h"
#include "Platform/Media/TrackReader.h"

#include "Platform/Media/tests/MediaTestFiles.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

using namespace vlm;
using namespace vlm::test;

namespace {

// Flips `count` random bytes of the file, anywhere: index, headers or samples.
void flipBytes(const std::filesystem::path& source, const std::filesystem::path& destination, int count,
               uint32_t seed) {
    // Reads the whole file into memory, so the source stays untouched and can be damaged again
    // with another seed.
    std::ifstream in(source, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The seed fixes the sequence, so a failing seed can be run again with the same damage.
    std::mt19937 random(seed);
    // Needs a file with at least one byte, as the upper bound is size - 1 in an unsigned type.
    std::uniform_int_distribution<size_t> at(0, bytes.size() - 1);
    // Each round flips a single bit. Positions may repeat, so count is the most bytes that can
    // change, and the same bit hit twice is restored.
    for (int i = 0; i < count; ++i)
        bytes[at(random)] ^= static_cast<char>(1 << (random() % 8));
    // The temporary stream closes at the end of this statement, so the copy is fully written
    // before a reader opens it.
    std::ofstream(destination, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Runs every reader over the file; counts what worked. Only MediaError may escape a reader.
int exercise(const std::filesystem::path& path) {
    int worked = 0;
    // Optional because it is filled inside the try block but used after it; a failed load returns
    // early, so it holds a value from there on.
    std::optional<MediaAsset> asset;
    try {
        asset = MediaAsset::loadAllowingCutShort(path);
        ++worked;
    } catch (const MediaError&) {
        return worked;
    }
    try {
        FrameGrabber::Options options;
        options.maximumSize = {64, 64};
        options.applyPreferredTransform = true;
        FrameGrabber grabber(path, options);
        grabber.setTolerance(MediaTime::zero(), MediaTime::zero());
        for (const auto& result :
             grabber.images({MediaTime::zero(), MediaTime::seconds(0.4), MediaTime::seconds(0.8), grabber.trackEnd()}))
            worked += result.image ? 1 : 0;
    } catch (const MediaError&) {
    }
    try {
        // As the interest pickers read: a tolerance, and the frames passed on the way handed on.
        FrameGrabber grabber(path, FrameGrabber::Options{{64, 64}, false, std::nullopt, 2});
        grabber.setTolerance(MediaTime::seconds(0.1), MediaTime::seconds(0.1));
        // Not part of the result. Counting makes the callback look at each image handed on.
        int passed = 0;
        grabber.setPassedFrames([&](VideoImage&& image) { passed += image.isEmpty() ? 0 : 1; });
        worked += grabber.image(MediaTime::seconds(0.8)).isEmpty() ? 0 : 1;
    } catch (const MediaError&) {
    }
    // Each track has its own try block, so one damaged track does not keep the others from being
    // read.
    for (const auto& track : asset->tracks()) {
        try {
            TrackReader reader(path, track.index);
            reader.readAll([](const TrackReader::Sample&) {});
            // Returning from readAll is not enough to count; the reader must also report that it
            // completed.
            worked += reader.status() == TrackReader::Status::completed ? 1 : 0;
        } catch (const MediaError&) {
        }
        if (track.type == MediaType::data) {
            try {
                worked += asset->readSamples(track.index).empty() ? 0 : 1;
            } catch (const MediaError&) {
            }
        }
    }
    try {
        AudioSampleReader reader(path);
        worked += reader.readAll().frameCount() > 0 ? 1 : 0;
    } catch (const MediaError&) {
    }
    return worked;
}

} // namespace

TEST(MediaDamage, RandomByteFlipsNeverCrashAnyReader) {
    MediaFixtureSpec spec;
    spec.width = 160;
    spec.height = 96;
    spec.durationSeconds = 1.0;
    spec.audio = FixtureAudio{};
    spec.rotationDegrees = 90;
    spec.dataTracks.push_back({"gpmd", 1000, {{0.0, 0.5, {1, 2, 3, 4}}, {0.5, 0.5, {5, 6, 7, 8}}}});
    const auto source = mediaFixture("damage-source", spec);
    // Without this baseline the loop below could pass with readers that refuse everything. With
    // one video, one audio and one data track the most is 1 load + 4 images + 1 tolerant image + 3
    // tracks + 1 data read + 1 audio read = 11.
    EXPECT_GE(exercise(source), 9); // the undamaged file works everywhere

    TempDir dir;
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        const auto damaged = dir / ("flipped" + std::to_string(seed) + ".mp4");
        // Between 1 and 29 flips: seed 7 gives 1 + 7 * 4 = 29, seed 8 gives 1.
        flipBytes(source, damaged, 1 + static_cast<int>(seed % 8) * 4, seed);
        // The count is ignored, as any number of readers may fail; what fails the test is an
        // exception other than MediaError.
        EXPECT_NO_THROW(exercise(damaged));
    }
}

TEST(MediaDamage, TruncationAtEveryTenthNeverCrashes) {
    MediaFixtureSpec spec;
    spec.width = 160;
    spec.height = 96;
    spec.durationSeconds = 1.0;
    spec.audio = FixtureAudio{};
    for (bool fastStart : {true, false}) {
        spec.fastStart = fastStart;
        // Fixtures are cached by name alone, so the two layouts need different names or the second
        // pass would get the first file again.
        const auto source = mediaFixture(fastStart ? "cut-source-fast" : "cut-source-end", spec);
        TempDir dir;
        for (int tenth = 0; tenth < 10; ++tenth) {
            SCOPED_TRACE(std::to_string(tenth) + (fastStart ? " fast start" : " index at end"));
            const auto cut = dir / ("cut" + std::to_string(tenth) + ".mp4");
            // The divisor must be floating point: integer division would give 0 for all ten cuts.
            // The loop stops at 0.9, so no copy is whole.
            writeTruncatedCopy(source, cut, tenth / 10.0);
            EXPECT_NO_THROW(exercise(cut));
            // Written out instead of EXPECT_THROW because the kind of the error is checked too.
            // The plain load must refuse what loadAllowingCutShort may accept.
            try {
                MediaAsset::load(cut);
                ADD_FAILURE() << "a cut file loaded as complete";
            } catch (const MediaError& e) {
                EXPECT_TRUE(e.kind() == MediaError::Case::damaged || e.kind() == MediaError::Case::cannotOpen)
                    << e.what();
            }
        }
    }
}
