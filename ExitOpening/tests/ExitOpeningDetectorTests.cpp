// The exit and opening model: windows, averaging and decoding through a model of known outputs (exit score =
// meanMagnitude, opening score = maxMagnitude), the baseline model on a generated jump and on real GoPro files.
#include "ExitOpening/ExitOpeningDetector.h"
#include "Telemetry/TelemetryAnalyser.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vlm;

namespace {

const std::filesystem::path testModels = VLM_TEST_MODEL_FOLDER;

std::vector<TelemetrySlice> flat(int n, double value = 9.8) {
    std::vector<TelemetrySlice> slices(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        auto& s = slices[std::size_t(i)];
        s.time = i / 20.0;
        s.meanMagnitude = s.minMagnitude = s.maxMagnitude = value;
        s.meanZ = value;
    }
    return slices;
}

ExitOpeningDetector identity() {
    return ExitOpeningDetector(testModels / "ExitOpening.identity.onnx");
}

} // namespace

TEST(ExitOpeningDetector, WindowStartsCoverTheWholeSeries) {
    struct Case {
        int n;
        std::vector<int> starts;
    };
    for (const auto& c : std::vector<Case>{{1, {0}}, {2047, {0}}, {2048, {0}}, {3000, {0, 952}}, {4096, {0, 1024, 2048}},
                                           {5000, {0, 1024, 2048, 2952}}}) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(ExitOpeningDetector::windowStarts(c.n), c.starts);
    }
}

TEST(ExitOpeningDetector, DecodingRefinesPeaksAndKeepsTheOpeningAfterTheExit) {
    // A symmetric-free peak at 10 (neighbours 2 and 4) moves towards the larger neighbour.
    std::vector<float> exit(200, 0.f), opening(200, 0.f);
    exit[9] = 2;
    exit[10] = 6;
    exit[11] = 4;
    opening[5] = 9;    // before the exit: ignored
    opening[100] = 3;  // the best from exit + 60 on
    auto p = ExitOpeningDetector::decode(exit, opening);
    EXPECT_NEAR(p.exit.seconds, (10 + 0.5 * (2.0 - 4.0) / (2.0 - 12.0 + 4.0)) / 20.0, 1e-12);
    EXPECT_EQ(p.exit.confidence, 6);
    EXPECT_EQ(p.opening.seconds, 5.0);
    EXPECT_EQ(p.opening.confidence, 3);

    // Equal neighbours (d = 0) and peaks at the ends are not refined; an exit in the last 60 slices opens the
    // search to the whole series.
    std::vector<float> late(100, 1.f), open(100, 0.f);
    late[99] = 5;
    open[3] = 2;
    p = ExitOpeningDetector::decode(late, open);
    EXPECT_EQ(p.exit.seconds, 99 / 20.0);
    EXPECT_EQ(p.opening.seconds, 3 / 20.0);
}

TEST(ExitOpeningDetector, KnownModelScoresAveragedOverOverlappingWindows) {
    auto slices = flat(3000);
    // The exit at the greatest meanMagnitude, the opening at the greatest maxMagnitude 60 or more slices later.
    slices[1500].meanMagnitude = 30;
    slices[2500].maxMagnitude = 40;
    slices[1400].maxMagnitude = 50; // before the exit: not an opening
    const auto p = identity().predict(slices);
    EXPECT_DOUBLE_EQ(p.exit.seconds, (1500 + 0.5 * (9.8 - 9.8) / (9.8 - 60 + 9.8)) / 20.0);
    EXPECT_FLOAT_EQ(float(p.exit.confidence), 30.f);
    EXPECT_DOUBLE_EQ(p.opening.seconds, 2500 / 20.0);
    EXPECT_FLOAT_EQ(float(p.opening.confidence), 40.f);

    // One slice: one window of copies, both points at 0.
    const auto one = identity().predict(flat(1));
    EXPECT_EQ(one.exit.seconds, 0);
    EXPECT_EQ(one.opening.seconds, 0);
}

TEST(ExitOpeningDetector, BadInputsAndModelsFailWithTheirCase) {
    try {
        identity().predict({});
        FAIL();
    } catch (const ExitOpeningDetector::Fail& f) {
        EXPECT_EQ(f.kind(), ExitOpeningDetector::Fail::traceTooShort);
    }
    auto slices = flat(30);
    slices[17].meanY = std::numeric_limits<double>::quiet_NaN();
    slices[20].meanMagnitude = std::numeric_limits<double>::infinity();
    try {
        identity().predict(slices);
        FAIL();
    } catch (const ExitOpeningDetector::Fail& f) {
        EXPECT_EQ(f.kind(), ExitOpeningDetector::Fail::corruptTelemetry);
        EXPECT_EQ(f.sample(), 17);
        EXPECT_EQ(f.channel(), "meanY");
    }
    try {
        ExitOpeningDetector(testModels / "ExitOpening.short.onnx").predict(flat(10));
        FAIL();
    } catch (const ExitOpeningDetector::Fail& f) {
        EXPECT_EQ(f.kind(), ExitOpeningDetector::Fail::unexpectedOutputSize);
        EXPECT_EQ(f.expected(), 4096);
        EXPECT_EQ(f.got(), 4094);
    }
}

TEST(ExitOpeningModel, LoadsOrLogsTheFallback) {
    test::LogCapture log;
    test::TempDir empty;
    EXPECT_FALSE(ExitOpeningModel::load(empty.path()));
    const auto lines = log.texts();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "ExitOpening: model unavailable, falling back to thresholds: ExitOpening.onnx not in " +
                                empty.path().string());

    test::LogCapture loaded;
    EXPECT_TRUE(ExitOpeningModel::load(VLM_MODEL_FOLDER));
    EXPECT_EQ(loaded.texts().back(), "ExitOpening: model loaded");
}

TEST(ExitOpeningModel, BaselineFindsTheFreefallStartAndTheOpeningShock) {
    auto detector = ExitOpeningDetector::inFolder(VLM_MODEL_FOLDER);
    // 30 s in the aircraft at 1 g, 50 s of freefall (near 0 g, back to 1 g at terminal speed), an opening
    // shock of 3 g for 3 s at 80 s, then canopy flight at 1 g.
    auto slices = flat(20 * 160);
    for (std::size_t i = 0; i < slices.size(); ++i) {
        const double t = slices[i].time;
        double g = 9.8;
        if (t >= 30 && t < 80)
            g = std::min(9.8, 1.0 + (t - 30) * 0.8);
        else if (t >= 80 && t < 83)
            g = 29.4;
        slices[i].meanMagnitude = slices[i].minMagnitude = slices[i].maxMagnitude = g;
    }
    const auto p = detector->predict(slices);
    EXPECT_NEAR(p.exit.seconds, 30, 1.0);
    EXPECT_NEAR(p.opening.seconds, 80, 1.0);
}

TEST(ExitOpeningModel, RealGoProFilesRunThroughTelemetryAndTheBaseline) {
    auto detector = ExitOpeningDetector::inFolder(VLM_MODEL_FOLDER);
    int ran = 0;
    for (const auto& entry : std::filesystem::directory_iterator(test::testdataDir() / "gopro")) {
        if (entry.path().extension() != ".mp4" && entry.path().extension() != ".MP4")
            continue;
        SCOPED_TRACE(entry.path().filename().string());
        TelemetryAnalyser analyser(entry.path());
        if (!test::run(analyser.hasTelemetry()))
            continue;
        const auto p = test::run(predictExitOpening(analyser, *detector));
        EXPECT_TRUE(std::isfinite(p.exit.seconds));
        EXPECT_TRUE(std::isfinite(p.opening.seconds));
        ++ran;
    }
    EXPECT_GT(ran, 0);
}
