// The Accelerometer Levels window: its texts as tables, the y axis, and a load over generated GoPro telemetry
// (a freefall run and an opening run) with a model of known answers, and over a file without telemetry.
#include "Velmora/Features/Diagnostics/AccelerometerLevelsVM.h"
#include "TYHelpers/Dependencies.h"
#include "Velmora/Models/Clip/ExitOpeningPredictor.h"
#include "tests/support/MediaFixtures/GoProTelemetryFixture.h"
#include "tests/support/TestSupport.h"

#include <QLocale>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <fstream>

namespace vlm {
namespace test {
namespace {

namespace al = accelerometerLevels;
using Point = ExitOpeningDetector::Point;

// Pins the default locale to US English while a test runs, so the expected decimal points hold on
// a machine with other settings.
class AccelerometerTexts : public ::testing::Test {
protected:
    AccelerometerTexts() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    ~AccelerometerTexts() override { QLocale::setDefault(m_was); }

private:
    // Members are built before the constructor body runs, so this holds the locale from before the
    // test, which the destructor puts back.
    QLocale m_was;
};

TEST_F(AccelerometerTexts, HeuristicAndModelSummaries) {
    struct H {
        std::optional<double> moment;
        std::size_t zones;
        const char* text;
    };
    // The zone count shapes the text only when there is no moment: 12.5 with three zones reads the
    // same as with one.
    const H heuristics[] = {
        {12.5, 1, "Exit: 12.5s"},
        {12.5, 3, "Exit: 12.5s"},
        {std::nullopt, 0, "Exit: not detected - no candidate zones"},
        {std::nullopt, 1, "Exit: not detected"},
        {std::nullopt, 2, "Exit: not detected - 2 candidate zones (needs exactly 1)"},
    };
    for (const auto& h : heuristics)
        EXPECT_EQ(al::heuristicSummary("Exit", h.moment, h.zones), h.text);

    struct M {
        std::optional<Point> point;
        std::optional<double> moment;
        const char* text;
    };
    // The signed figure is the model's time minus the threshold's: 12.25 - 12 gives +0.25 and
    // 11.75 - 12 gives -0.25. Confidence is rounded to two digits, 0.876 to 0.88, and without a
    // model point the threshold's moment is left out.
    const M models[] = {
        {std::nullopt, 10.0, "Opening: none"},
        {Point{12.0, 0.9}, std::nullopt, "Opening: 12s (conf 0.9) - threshold found none"},
        {Point{12.25, 0.876}, 12.0, "Opening: 12.25s (conf 0.88) +0.25s vs threshold"},
        {Point{11.75, 0.5}, 12.0, "Opening: 11.75s (conf 0.5) -0.25s vs threshold"},
        {Point{12.0, 1.0}, 12.0, "Opening: 12s (conf 1) +0s vs threshold"},
    };
    for (const auto& m : models)
        EXPECT_EQ(al::modelSummary("Opening", m.point, m.moment), m.text);
}

TEST(AccelerometerLevels, TheYAxisTopsAtTenPerCentAboveTheLargestButNeverBelowTwenty) {
    // 15 raised by a tenth is 16.5, still under the minimum of 20, while 30 becomes 33.
    EXPECT_DOUBLE_EQ(al::yAxisTop({}), 20);
    EXPECT_DOUBLE_EQ(al::yAxisTop({{0, 15}, {1, 3}}), 20);
    EXPECT_NEAR(al::yAxisTop({{0, 30}, {1, 3}}), 33, 1e-9);
}

// Answers with the same two points whatever the telemetry holds, so the expected model texts don't
// depend on a real model.
class FixedPredictor : public ExitOpeningPredictor {
public:
    QCoro::Task<ExitOpeningDetector::Prediction> predict(TelemetryAnalyser&) override {
        co_return ExitOpeningDetector::Prediction{Point{6.25, 0.8}, Point{16.0, 0.6}};
    }
};

TEST_F(AccelerometerTexts, LoadsTheSeriesTheRulesAndTheModel) {
    TempDir dir;
    const auto movie = dir / "GX010001.MP4";
    // Standing 5 s, freefall 10 s, opening shock 5 s, canopy 10 s.
    writeGoProMovie(movie, accelPayloads(30, [](double t) { return t < 5 ? 9.8 : t < 15 ? 2.0 : t < 20 ? 20.0 : 9.8; }));
    // Declared ahead of the view model, so the replacement is in place for the whole load and is
    // destroyed after it.
    Dependencies::Override<ExitOpeningModelKey> model(
        [] { return std::shared_ptr<ExitOpeningPredictor>(std::make_shared<FixedPredictor>()); });
    AccelerometerLevelsVM vm(movie);
    EXPECT_TRUE(vm.isLoading());
    // Attached before the load so that its single signal is counted.
    QSignalSpy loaded(&vm, &AccelerometerLevelsVM::loaded);
    run(vm.load());
    EXPECT_FALSE(vm.isLoading());
    EXPECT_EQ(loaded.count(), 1);
    EXPECT_EQ(vm.cameraDescription(), "HERO Test");
    ASSERT_FALSE(vm.smoothed().empty());
    EXPECT_TRUE(vm.hasData());
    // ASSERT stops the test here when the count is wrong; the next line indexes the first zone and
    // would read out of bounds on an empty list.
    ASSERT_EQ(vm.exitZones().size(), 1u);
    EXPECT_GT(vm.exitZones()[0].end - vm.exitZones()[0].start, al::exitMinimumSeconds);
    ASSERT_EQ(vm.openingZones().size(), 1u);
    EXPECT_GT(vm.openingZones()[0].start, vm.exitZones()[0].start);
    ASSERT_TRUE(vm.exit());
    // The expected text is built from the computed exit, so the test fixes the format and not the
    // exact moment.
    EXPECT_EQ(vm.exitSummary(), "Exit: " + al::number(*vm.exit()) + "s");
    EXPECT_EQ(vm.modelExit(), (Point{6.25, 0.8}));
    // Only the start is compared, since the rest depends on the moment the rules found.
    EXPECT_TRUE(vm.exitModelSummary().startsWith("Exit: 6.25s (conf 0.8) "));
    EXPECT_TRUE(vm.modelProblem().isEmpty());
    // Zones shaded, the rules' and the model's moments drawn.
    EXPECT_EQ(vm.bands().size(), 2);
    // The rules' exit and the model's two points make three marks; a rules' opening adds a fourth,
    // but the test doesn't demand one.
    EXPECT_EQ(vm.marks().size(), 2 + (vm.opening() ? 1 : 0) + 1);
    EXPECT_GE(vm.yTop(), 20);

    QSignalSpy playhead(&vm, &AccelerometerLevelsVM::playheadSecondsChanged);
    vm.setPlayheadSeconds(3);
    // Setting an equal time must stay silent, hence one signal for two calls.
    vm.setPlayheadSeconds(3);
    EXPECT_EQ(playhead.count(), 1);
}

TEST(AccelerometerLevels, AFileWithoutTelemetryShowsNoData) {
    TempDir dir;
    const auto notes = dir / "notes.MP4";
    // The temporary stream closes at the end of this statement, so the bytes are written before
    // the load opens the file.
    std::ofstream(notes) << "not a movie";
    AccelerometerLevelsVM vm(notes);
    run(vm.load());
    EXPECT_FALSE(vm.isLoading());
    EXPECT_EQ(vm.cameraDescription(), "Unrecognised camera (no telemetry)");
    EXPECT_FALSE(vm.hasData());
    EXPECT_EQ(vm.exitSummary(), "Exit: not detected - no candidate zones");
    EXPECT_EQ(vm.modelProblem(), "model not loaded") << "tests install no model";
    EXPECT_EQ(vm.exitModelSummary(), "Exit: none");
}

TEST(AccelerometerLevels, ThePlayheadFollowsTheEditorsPlayerWhileThePlayerLives) {
    TempDir dir;
    // Held by pointer so that the test can destroy the player while the view model lives on.
    auto player = std::make_unique<SignalEditPlayer>();
    // Reported before the view model exists, so 4.5 can only reach it by being read on attaching,
    // not through a signal.
    player->reportPosition(4.5);
    AccelerometerLevelsVM vm(dir / "GX010001.MP4", player.get());
    EXPECT_TRUE(vm.followsPlayer());
    EXPECT_EQ(vm.playheadSeconds(), 4.5) << "the player's time when the window opens";
    QSignalSpy moved(&vm, &AccelerometerLevelsVM::playheadSecondsChanged);
    player->reportPosition(12.25);
    player->reportPosition(12.25);
    EXPECT_EQ(vm.playheadSeconds(), 12.25);
    EXPECT_EQ(moved.count(), 1);

    // The player goes (another clip in the editor): the playhead stays, and another player can be followed.
    player.reset();
    // Nothing was called on the view model in between: it has to notice the player's destruction
    // by itself.
    EXPECT_FALSE(vm.followsPlayer());
    EXPECT_EQ(vm.playheadSeconds(), 12.25);
    // Declared after vm and therefore destroyed before it, so the view model outlives this player
    // too.
    SignalEditPlayer next;
    next.reportPosition(2);
    vm.followPlayer(&next);
    EXPECT_EQ(vm.playheadSeconds(), 2);

    // Opened without a clip editor: the playhead stays at 0.
    AccelerometerLevelsVM alone(dir / "GX010002.MP4", nullptr);
    EXPECT_FALSE(alone.followsPlayer());
    // A living player moves here while the view model built with a null player keeps its 0, which
    // shows that the two are not tied.
    next.reportPosition(7);
    EXPECT_EQ(alone.playheadSeconds(), 0);
}

} // namespace
} // namespace test
} // namespace vlm
