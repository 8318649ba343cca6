// Insta360 cameras write their telemetry in a trailer after the movie's last box. A file with such a trailer is
// whole: every reader opens it, as the real One R sample (named as the camera names it, .insv, or as an MP4)
// and a generated clip with a trailer show. A file cut short is still refused by each of them, also an Insta360
// file cut in its samples (its trailer gone) or in its trailer.
#include "Platform/Media/AudioSampleReader.h"
#include "Platform/Media/CompleteMovie.h"
#include "Platform/Media/FrameGrabber.h"
#include "Platform/Media/MediaAsset.h"
#include "Platform/Media/VideoFrameReader.h"

#include "Insta360Parser/tests/Insta360TestWriter.h"
#include "Platform/Media/tests/MediaTestFiles.h"
#include "tests/support/MediaFixtures/GoProTelemetryFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

using namespace vlm;
using namespace vlm::test;
namespace fs = std::filesystem;

namespace {

struct Reader {
    const char* name;
    std::function<void(const fs::path&)> open; // throws when the reader refuses the file
};

const std::vector<Reader>& readers() {
    static const std::vector<Reader> all{
        {"asset",
         [](const fs::path& p) {
             const auto asset = MediaAsset::load(p);
             EXPECT_FALSE(asset.isCutShort());
             EXPECT_GT(asset.duration().toSeconds(), 1.0);
         }},
        {"complete movie",
         [](const fs::path& p) {
             if (!isCompleteMovie(p))
                 throw std::runtime_error("not a complete movie");
         }},
        {"frame grabber", [](const fs::path& p) { FrameGrabber(p).image(MediaTime::seconds(0.5)); }},
        {"video frame reader", [](const fs::path& p) { VideoFrameReader reader(p); }},
        {"audio sample reader", [](const fs::path& p) { AudioSampleReader reader(p); }},
    };
    return all;
}

void cutAt(const fs::path& source, const fs::path& destination, std::uintmax_t keep) {
    fs::copy_file(source, destination);
    fs::resize_file(destination, keep);
}

} // namespace

TEST(CameraTrailers, AnInsta360TrailerIsNoCutShortFileButACutFileIsStillRefused) {
    TempDir dir;
    const auto sample = testdataDir() / "insta360" / "one-r-sample.insv";
    fs::copy_file(sample, dir / "VID_20221218_201815_00_001.insv");
    fs::copy_file(sample, dir / "VID_20221218_201815_00_002.MP4");
    // The One R's layout: the index, the samples, then the trailer.
    MediaFixtureSpec spec;
    spec.durationSeconds = 3;
    spec.audio = FixtureAudio{};
    spec.trailer = insta360::jumpTrailer(3, jumpAcceleration(1, 2));
    const auto generated = dir / "VID_20240501_120000_00_003.MP4";
    writeMediaFixture(generated, spec);

    const auto sampleSize = fs::file_size(sample);
    cutAt(sample, dir / "cut-in-samples.insv", sampleSize / 2);
    cutAt(sample, dir / "cut-in-trailer.insv", sampleSize - 1000);
    cutAt(generated, dir / "generated-cut.MP4", fs::file_size(generated) * 6 / 10);

    for (const char* name : {"VID_20221218_201815_00_001.insv", "VID_20221218_201815_00_002.MP4",
                             "VID_20240501_120000_00_003.MP4"}) {
        for (const auto& reader : readers()) {
            SCOPED_TRACE(std::string(name) + " by the " + reader.name);
            try {
                reader.open(dir / name);
            } catch (const std::exception& e) {
                ADD_FAILURE() << "refused: " << e.what();
            }
        }
    }
    for (const char* name : {"cut-in-samples.insv", "cut-in-trailer.insv", "generated-cut.MP4"}) {
        for (const auto& reader : readers()) {
            SCOPED_TRACE(std::string(name) + " by the " + reader.name);
            EXPECT_ANY_THROW(reader.open(dir / name));
        }
        try {
            MediaAsset::load(dir / name);
        } catch (const MediaError& e) {
            EXPECT_EQ(e.kind(), MediaError::Case::damaged) << name << ": " << e.what();
        }
        // The integrity scan still reads it up to the break.
        EXPECT_TRUE(MediaAsset::loadAllowingCutShort(dir / name).isCutShort()) << name;
    }
}
