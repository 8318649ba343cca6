#include "DJIParser/ProtoWire.h"
#include "GoProParser/tests/GpmfTestWriter.h"
#include "GoProParser/tests/Mp4TestBuilder.h"
#include "Telemetry/TelemetryAnalyser.h"
#include "tests/support/MediaFixtures/GoProTelemetryFixture.h"
#include "tests/support/MediaFixtures/MediaFixtureWriter.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>

using namespace vlm;
using namespace vlm::test;
using gpmf::Bytes;

namespace {

// A movie of the payloads in the test's folder.
std::filesystem::path goProMovie(const TempDir& dir, const std::string& name, const std::vector<Bytes>& payloads) {
    const auto path = dir / name;
    writeGoProMovie(path, payloads);
    return path;
}

// A GoPro movie of one gravity sample from the named device: a camera, but no accelerometer.
std::filesystem::path gravityOnlyMovie(const TempDir& dir, const std::string& name, const std::string& deviceName) {
    mp4::TrackSpec spec;
    spec.payloads = {gpmf::nested("DEVC", {gpmf::text("DVNM", deviceName),
                                          gpmf::nested("STRM", {gpmf::text("STNM", "Gravity"),
                                                                gpmf::numbers<int16_t>("GRAV", 's', {0, 0, 1}, 3)})})};
    const auto path = dir / name;
    mp4::write(path, mp4::goProFile(spec));
    return path;
}

// The slice at which a trailing 40-slice mean of a step from `before` to `after` (starting on a slice
// boundary at `step`) first crosses `threshold`: the number of new slices it needs, then the time.
double crossing(double step, double before, double after, double threshold) {
    const int needed = int(std::floor(40 * (before - threshold) / (before - after))) + 1;
    return step + (needed - 1) * 0.05;
}

} // namespace

TEST(TelemetryAnalyser, FindsTheMomentsOfASyntheticJump) {
    // Plane to 30 s; exit: 10 s well below one g, then terminal speed at one g; opening shock of 3.5 s at 80 s;
    // canopy; a hard landing at 200 s (1.5 s at 20 m/s²), then rest until 240 s.
    const auto profile = [](double t) {
        if (t >= 30 && t < 40)
            return 3.0;
        if (t >= 80 && t < 83.5)
            return 25.0;
        if (t >= 200 && t < 201.5)
            return 20.0;
        return 9.81;
    };
    TempDir dir;
    const auto path = goProMovie(dir, "jump.mp4", accelPayloads(240, profile));
    TelemetryAnalyser analyser(path);
    const auto camera = run(analyser.camera());
    ASSERT_TRUE(camera);
    EXPECT_EQ(*camera, (CameraDetails{CameraBrand::goPro, "HERO Test"}));
    EXPECT_EQ(run(analyser.nativeSampleCount()), 48000);
    EXPECT_TRUE(run(analyser.hasTelemetry()));
    EXPECT_EQ(run(analyser.slices()).size(), 4800u);

    const double slice = 0.05 + 1e-9;
    const auto exit = run(analyser.exit());
    ASSERT_TRUE(exit);
    EXPECT_NEAR(*exit, crossing(30, 9.81, 3.0, 8.5) - 0.6, slice);
    const auto opening = run(analyser.opening());
    ASSERT_TRUE(opening);
    EXPECT_NEAR(*opening, crossing(80, 9.81, 25.0, 14.0) - 2.0, slice);
    const auto canopy = run(analyser.canopyGForceStart());
    ASSERT_TRUE(canopy);
    EXPECT_NEAR(*canopy, crossing(80, 9.81, 25.0, 15.0), slice);
    // The landing search finds the end of the movement: the last slice whose window still holds enough of
    // the impact to stay above the rest band, 2 s before it.
    const auto landing = run(analyser.landing());
    ASSERT_TRUE(landing);
    const int impactSlices = 30, needed = int(std::floor(40 * (11.0 - 9.81) / (20.0 - 9.81))) + 1;
    const double lastMoving = 200 + (impactSlices + 39 - needed) * 0.05;
    EXPECT_NEAR(*landing, lastMoving - 2.0, slice);
    EXPECT_FALSE(run(analyser.pitchRotation(0, 240))); // no orientation stream
}

TEST(TelemetryAnalyser, FirstFlipTimeFindsTheRollBetweenTheTimesAsked) {
    TempDir dir;
    // A full turn from 10.0 s to 11.0 s.
    TelemetryAnalyser analyser(goProMovie(dir, "flip.mp4", gpmf::pitchTurnPayloads(20, 10.0, 1.0)));
    const auto flip = run(analyser.firstFlipTime(2, 18));
    ASSERT_TRUE(flip);
    // The first 1 s window holding over 2 rad of the turn (a third of a second of it) starts before the turn.
    EXPECT_GT(*flip, 9.3);
    EXPECT_LT(*flip, 10.0);
    EXPECT_FALSE(run(analyser.firstFlipTime(12, 18))) << "nothing but stillness after the turn";
    EXPECT_FALSE(run(analyser.firstFlipTime(0, 9.5))) << "nor before it";
    EXPECT_EQ(run(analyser.firstFlipTime(2, 18)), run(analyser.pitchRotation(2, 18)));
}

TEST(TelemetryAnalyser, PicksTheParserThatKnowsTheFile) {
    TempDir dir;
    // A DJI clip: the Osmo Action track wrapped in a movie, one record per frame.
    const Bytes track = test::readBytes(testdataDir() / "dji" / "action5pro-djmd.bin");
    ASSERT_FALSE(track.empty());
    Bytes head;
    std::vector<Bytes> records;
    int64_t start = 0;
    for (const auto& f : ProtoWire::fields(track, 0, int64_t(track.size()))) {
        Bytes bytes(track.begin() + start, track.begin() + f.upper);
        start = f.upper;
        if (f.number == 3)
            records.push_back(std::move(bytes));
        else
            head.insert(head.end(), bytes.begin(), bytes.end());
    }
    MediaFixtureSpec dji;
    dji.width = 64;
    dji.height = 36;
    dji.frameRateNum = 24000;
    dji.frameRateDen = 1001;
    dji.frameCount = int64_t(records.size());
    FixtureDataTrack djmd;
    djmd.codecTag = "djmd";
    djmd.timescale = 24000;
    for (size_t i = 0; i < records.size(); ++i) {
        Bytes sample = i == 0 ? head : Bytes{};
        sample.insert(sample.end(), records[i].begin(), records[i].end());
        djmd.samples.push_back({double(i) * 1001 / 24000, 1001.0 / 24000, sample});
    }
    dji.dataTracks.push_back(djmd);
    writeMediaFixture(dir / "dji.mp4", dji);

    MediaFixtureSpec plain;
    plain.width = 64;
    plain.height = 36;
    plain.durationSeconds = 1;
    writeMediaFixture(dir / "plain.mp4", plain);

    struct Case {
        const char* name;
        std::filesystem::path path;
        std::optional<CameraDetails> camera;
        bool quaternions;
    } cases[] = {
        {"GoPro", testdataDir() / "gopro" / "max-heromode.mp4", CameraDetails{CameraBrand::goPro, "GoPro Max"}, true},
        {"DJI", dir / "dji.mp4", CameraDetails{CameraBrand::dji, "DJI OsmoAction5 Pro"}, true},
        {"Insta360", testdataDir() / "insta360" / "one-r-sample.insv", CameraDetails{CameraBrand::insta360, "Insta360 OneR"},
         false},
        {"plain MP4", dir / "plain.mp4", std::nullopt, false},
        {"folder", dir.path(), std::nullopt, false},
        {"missing file", dir / "missing.mp4", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TelemetryAnalyser analyser(c.path);
        EXPECT_EQ(run(analyser.camera()), c.camera);
        EXPECT_EQ(run(analyser.hasTelemetry()), c.camera.has_value());
        EXPECT_EQ(!run(analyser.quaternions()).empty(), c.quaternions);
        if (!c.camera) {
            EXPECT_EQ(run(analyser.analyse()), TelemetryAnalyser::TelemetryData{});
        }
    }
}

TEST(TelemetryAnalyser, ReadsTheFileOnceAndKeepsTheRecord) {
    TempDir dir;
    const auto path = goProMovie(dir, "short.mp4", accelPayloads(3, [](double) { return 9.81; }));
    TelemetryAnalyser analyser(path);
    const auto first = run(analyser.slices());
    ASSERT_EQ(first.size(), 60u);
    EXPECT_EQ(run(analyser.nativeSampleCount()), 600);
    // The file goes away: the loaded record stays, while a fresh analysis finds nothing.
    std::filesystem::remove(path);
    EXPECT_EQ(run(analyser.slices()), first);
    EXPECT_EQ(analyser.loadedData().slices.size(), 60u);
    EXPECT_FALSE(run(analyser.analyse()).camera);
    EXPECT_TRUE(run(analyser.camera()));
}

TEST(TelemetryAnalyser, GoProFileWithoutAccelerometerHasCameraButNoTelemetry) {
    TempDir dir;
    const auto path = gravityOnlyMovie(dir, "grav.mp4", "HERO Test");
    const auto data = TelemetryAnalyser::readFile(path);
    EXPECT_EQ(data.camera, (CameraDetails{CameraBrand::goPro, "HERO Test"}));
    EXPECT_EQ(data.nativeSampleCount, 0);
    EXPECT_TRUE(data.slices.empty());
    EXPECT_NEAR(data.duration, 1.001, 1e-6);
}

// The model a camera wrote into its telemetry is shown (editor, Accelerometer Levels) and sent with the training
// data: its control characters go, a right-to-left override among them.
TEST(TelemetryAnalyser, TheCamerasOwnModelNameLosesItsControlCharacters) {
    TempDir dir;
    const auto data = TelemetryAnalyser::readFile(gravityOnlyMovie(dir, "model.mp4", "HERO\x01 \xE2\x80\xAETest\t"));
    EXPECT_EQ(data.camera, (CameraDetails{CameraBrand::goPro, "HERO Test"}));
}
