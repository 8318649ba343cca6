/*
 * Writes small stamped clips into a temporary folder, converts them to portrait or runs the
 * image-processing exporter on them, then inspects what is on disk. Good output is judged from its
 * stream data and from single frames, where the stamp tells which source frame is shown and the
 * red corner tells its orientation and whether colour survived. The failing and cancelled runs are
 * judged by the type of the exception and by what is left in the folder. Each test has a folder of
 * its own, so no files pass from one to another.
 */
#include "Rendering/Portraitiser.h"

#include "ImageProcessing/ImageProcessor.h"
#include "Platform/Media/FrameGrabber.h"
#include "Platform/Media/MediaError.h"
#include "Rendering/CompressionSettings.h"
#include "Rendering/ImageProcessorExporter.h"
#include "Rendering/RendererFail.h"

#include "tests/support/LogCapture.h"
#include "tests/support/MediaFixtures/FFprobe.h"
#include "tests/support/MediaFixtures/MediaFixtureWriter.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

namespace vlm {
namespace {

namespace fs = std::filesystem;

// Takes full-width rows y up to but not including y + height. The range must lie inside the image,
// since nothing checks it here.
VideoImage crop(const VideoImage& image, int y, int height) {
    VideoImage out;
    out.width = image.width;
    out.height = height;
    // Offsets count 4 bytes a pixel with no padding between rows: at 720 wide, row 440 starts at
    // byte 440 * 720 * 4 = 1267200.
    out.pixels.assign(image.pixels.begin() + size_t(y) * image.width * 4,
                      image.pixels.begin() + size_t(y + height) * image.width * 4);
    return out;
}

// Compares the exact set of names, so a leftover temporary file fails it as surely as a missing
// movie. Subfolders count by name but are not entered.
bool noFilesBut(const fs::path& dir, const std::vector<std::string>& names) {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(dir))
        found.push_back(e.path().filename().string());
    // Directory iteration has no set order, so both lists are sorted before they are compared.
    std::sort(found.begin(), found.end());
    auto expected = names;
    std::sort(expected.begin(), expected.end());
    return found == expected;
}

// Two seconds of stamped 720p frames at 30 frames a second.
void writeLandscapeClip(const fs::path& path) {
    test::MediaFixtureSpec spec;
    spec.width = 1280;
    spec.height = 720;
    spec.durationSeconds = 2;
    test::writeMediaFixture(path, spec);
}

// A 50 frames-a-second landscape clip with sound becomes a 30 frames-a-second portrait movie: the whole frame
// across the middle (right way up, the right frame at each time) over a blurred background.
TEST(Portraitiser, landscapeClipBecomesPortraitCheckedByFrames) {
    test::TempDir dir;
    test::MediaFixtureSpec spec;
    spec.width = 1280;
    spec.height = 720;
    spec.frameRateNum = 50;
    spec.durationSeconds = 2;
    spec.audio = test::FixtureAudio{};
    test::writeMediaFixture(dir / "landscape.mp4", spec);
    // Something already at the output path must be replaced; if this text stayed, the probe below
    // would find no streams.
    std::ofstream(dir / "portrait.mp4") << "an older file";

    Portraitiser(dir / "landscape.mp4", dir / "portrait.mp4").portraitise();

    const auto probe = test::ffprobe(dir / "portrait.mp4");
    const auto video = test::ffprobeStream(probe, "video");
    EXPECT_EQ(video["width"], 720);
    EXPECT_EQ(video["height"], 1280);
    // ffprobe gives the size as numbers but rates and counts as strings. Two seconds at 30 a
    // second make 60 frames, from 100 in the source.
    EXPECT_EQ(video["r_frame_rate"], "30/1");
    EXPECT_EQ(video["nb_frames"], "60");
    EXPECT_EQ(video["profile"], "High");
    EXPECT_EQ(video["color_space"], "bt709");
    EXPECT_EQ(test::ffprobeStream(probe, "audio")["sample_rate"], "48000");
    EXPECT_TRUE(noFilesBut(dir.path(), {"landscape.mp4", "portrait.mp4"}));

    FrameGrabber grabber(dir / "portrait.mp4");
    // With no tolerance the grabber may not answer with a neighbouring frame, which would make the
    // stamp check meaningless.
    grabber.setTolerance(MediaTime::zero(), MediaTime::zero());
    // The first and last of the 60 frames and two between them.
    for (int n : {0, 14, 31, 59}) {
        SCOPED_TRACE(n);
        const VideoImage frame = grabber.image(MediaTime::make(n, 30));
        ASSERT_EQ(frame.width, 720);
        ASSERT_EQ(frame.height, 1280);
        // The fitted landscape picture: 720 x 406 from row 438.
        const VideoImage middle = crop(frame, 440, 402);
        // Integer division rounds down to the source frame showing at that time: n = 14 is 0.467
        // s, and 100 * 14 / 60 gives 23; n = 59 gives 98.
        EXPECT_EQ(test::readFrameStamp(middle), test::fixtureFrameCount(spec) * n / 60) << "source frame at n / 30 s";
        EXPECT_EQ(test::redCorner(middle), test::StampCorner::topLeft);
        // The background above it is the blurred enlargement: no sharp steps along a row.
        int steepest = 0;
        for (int x = 1; x < 720; ++x)
            for (int c = 0; c < 3; ++c)
                steepest = std::max(steepest, std::abs(int(frame.pixel(x, 200)[c]) - int(frame.pixel(x - 1, 200)[c])));
        // The largest step between neighbouring pixels in row 200, over three colour channels; an
        // unblurred edge would exceed it.
        EXPECT_LT(steepest, 12);
        // The stamp band in the fitted picture does have them.
        int sharp = 0;
        for (int x = 1; x < 720; ++x)
            sharp = std::max(sharp, std::abs(int(frame.pixel(x, 640)[0]) - int(frame.pixel(x - 1, 640)[0])));
        EXPECT_GT(sharp, 100);
    }
}

TEST(Portraitiser, inputsWithoutAKnownLandscapeSizeFail) {
    test::TempDir dir;
    struct Case {
        const char* name;
        int width, height;
    };
    // Each size must be refused at the resolution lookup, before an export starts.
    const Case cases[] = {{"2704 wide is not 2.7K", 2704, 1520}, {"portrait stored", 720, 1280}, {"odd size", 320, 176}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::MediaFixtureSpec spec;
        spec.width = c.width;
        spec.height = c.height;
        spec.durationSeconds = 0.2;
        const fs::path input = dir / (std::string(c.name) + ".mp4");
        test::writeMediaFixture(input, spec);
        // Begun after the fixture is written and anew for each case, so it holds only what this
        // conversion logs.
        test::LogCapture log;
        try {
            Portraitiser(input, dir / "out.mp4").portraitise();
            ADD_FAILURE() << "no error";
        } catch (const Portraitiser::Fail& e) {
            EXPECT_EQ(e.failCase(), Portraitiser::Fail::Case::noResolution);
        }
        // The whole list is compared, so a second error line would fail the test too.
        EXPECT_EQ(log.texts(log::Error), std::vector<std::string>{"Portraitser unable to get resolution for " + input.string()});
        EXPECT_FALSE(fs::exists(dir / "out.mp4"));
    }
}

TEST(Portraitiser, outputPathIsEmptiedFirstAndLeftEmptyOnFailure) {
    test::TempDir dir;
    test::MediaFixtureSpec spec;
    spec.withVideo = false;
    spec.audio = test::FixtureAudio{};
    test::writeMediaFixture(dir / "sound.m4a", spec);
    // A folder with something in it can't be removed by a plain single-file delete, so this needs
    // a recursive one.
    fs::create_directories(dir / "out.mp4" / "inside");
    try {
        Portraitiser(dir / "sound.m4a", dir / "out.mp4").portraitise();
        ADD_FAILURE() << "no error";
    } catch (const RendererFail& e) {
        EXPECT_EQ(e.failCase(), RendererFail::Case::noVideoTrackForAsset);
    }
    // symlink_status doesn't follow links, so even a dangling link left at the path would count as
    // existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "out.mp4"))) << "the folder was removed before the input was looked at";

    // VGA has no compression settings: it fails at once and writes nothing.
    spec = {};
    spec.width = 640;
    spec.height = 360;
    spec.durationSeconds = 0.2;
    test::writeMediaFixture(dir / "vga.mp4", spec);
    // The size is recognised here, so the next failure comes from the missing settings and not
    // from the resolution lookup.
    EXPECT_EQ(Portraitiser(dir / "vga.mp4", dir / "out.mp4").findResolution(), Resolution::vga);
    EXPECT_THROW(Portraitiser(dir / "vga.mp4", dir / "out.mp4").portraitise(), CompressionSettingsMissing);
    EXPECT_THROW(Portraitiser(dir / "missing.mp4", dir / "out.mp4").portraitise(), MediaError);
    EXPECT_TRUE(noFilesBut(dir.path(), {"sound.m4a", "vga.mp4"}));
}

TEST(Portraitiser, cancelStopsTheConversionAndLeavesNoFile) {
    test::TempDir dir;
    writeLandscapeClip(dir / "in.mp4");
    CancellationSource source;
    // Cancelled before the call, so the token must be noticed even though no cancel arrives during
    // the work.
    source.cancel();
    EXPECT_THROW(Portraitiser(dir / "in.mp4", dir / "out.mp4").portraitise(source.token()), CancellationError);
    EXPECT_TRUE(noFilesBut(dir.path(), {"in.mp4"}));

    // Mid-way, through the exporter's own cancel.
    ImageProcessorExporter exporter(dir / "in.mp4", std::make_shared<ImageProcessor>(0, 0, 1, 0), std::nullopt,
                                    {Resolution::_720p, false});
    float last = 0;
    EXPECT_THROW(exporter.exportTo(dir / "out.mp4", [&](float p) {
        last = p;
        // True for every report past 0.3, so cancel() may be called more than once.
        if (p > 0.3f)
            exporter.cancel();
    }),
                 CancellationError);
    EXPECT_GT(last, 0.3f);
    // Reports may still arrive after the cancel; this bounds how far the export runs on before it
    // stops.
    EXPECT_LT(last, 0.5f);
    EXPECT_TRUE(noFilesBut(dir.path(), {"in.mp4"}));
}

TEST(ImageProcessorExporter, framesOutsideTheRangePassUntouched) {
    test::TempDir dir;
    writeLandscapeClip(dir / "in.mp4");
    // The range covers 1 s to 1.5 s of the two-second clip, leaving frames on both sides to
    // compare.
    ImageProcessorExporter exporter(dir / "in.mp4", std::make_shared<ImageProcessor>(0, 0, 1, 0),
                                    MediaTimeRange::seconds(1, 0.5), {Resolution::_720p, false});
    EXPECT_EQ(ImageProcessorExporter::watchdogLabel("/tmp/out.mp4"), "out.mp4 colour");
    test::LogCapture log;
    exporter.exportTo(dir / "out.mp4", [](float) {});
    bool timed = false;
    // Only the start of the line is matched, as the measured time after it varies.
    for (const auto& line : log.texts(log::Info))
        timed = timed || line.rfind("Time: PostProcessing - ", 0) == 0;
    EXPECT_TRUE(timed);
    FrameGrabber grabber(dir / "out.mp4");
    grabber.setTolerance(MediaTime::zero(), MediaTime::zero());
    // One frame before, one inside and one after the range. Grey has no red corner to find, so an
    // empty result shows the processor ran.
    EXPECT_EQ(test::redCorner(grabber.image(MediaTime::seconds(0.5))), test::StampCorner::topLeft);
    EXPECT_EQ(test::redCorner(grabber.image(MediaTime::seconds(1.2))), std::nullopt) << "greyed inside the range";
    EXPECT_EQ(test::redCorner(grabber.image(MediaTime::seconds(1.8))), test::StampCorner::topLeft);
}

} // namespace
} // namespace vlm
