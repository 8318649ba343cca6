// The comparison line of the three exit and opening estimates.
#include "ExitOpening/ExitOpeningComparison.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <QLocale>
#include <gtest/gtest.h>

using namespace vlm;

// Compares whole lines, so field order, spacing and number style are all fixed here. The cases
// cover each source in turn: model, heuristic, none and ai.
TEST(ExitOpeningComparison, LinesForAcceptedDeclinedAndMissingEstimates) {
    // number() follows the default locale, so it is pinned before the cases are built; a
    // ModelSilence formats its peak on construction.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    struct Case {
        const char* name;
        ExitOpeningComparison comparison;
        std::string expected;
    };
    // Each comparison is filled by position: folder, file, camera, point, model, silence,
    // heuristic, ai. Confidence 0.873 shortens to 0.87, and 1234.5 shows the grouping comma.
    const std::vector<Case> cases{
        {"model accepted at exit",
         {"2026_1217_0100#A", "GX010001.MP4", CameraType::handcam, InterestType::exit, ExitOpeningDetector::Point{12.5, 0.873},
          std::nullopt, 12.0, 11.5},
         "ExitOpeningCompare camera=handcam point=exit model=12.5 confidence=0.87 heuristic=12 ai=11.5 chosen=12.5 "
         "source=model modelMinusHeuristic=0.5 folder=2026_1217_0100#A file=GX010001.MP4"},
        {"model declined at a low peak",
         {"F", "GX010002.MP4", CameraType::handcam, InterestType::opening, std::nullopt, ModelSilence::belowFloor(0.14),
          81.4, 80.5},
         "ExitOpeningCompare camera=handcam point=opening model=- confidence=- heuristic=81.4 ai=80.5 chosen=81.4 "
         "source=heuristic modelMinusHeuristic=- folder=F file=GX010002.MP4 silence=\"peak 0.14 is below the 0.2 floor\""},
        {"nothing at all",
         {"F", "a.mp4", CameraType::handcam, InterestType::exit, std::nullopt, ModelSilence(ModelSilence::noPrediction),
          std::nullopt, std::nullopt},
         "ExitOpeningCompare camera=handcam point=exit model=- confidence=- heuristic=- ai=- chosen=- source=none "
         "modelMinusHeuristic=- folder=F file=a.mp4 silence=\"no prediction - missing telemetry or the model failed\""},
        {"videographer opening",
         {"F", "b.mp4", CameraType::videographer, InterestType::opening, std::nullopt,
          ModelSilence(ModelSilence::untrainedHead), std::nullopt, 1234.5},
         "ExitOpeningCompare camera=videographer point=opening model=- confidence=- heuristic=- ai=1,234.5 "
         "chosen=1,234.5 source=ai modelMinusHeuristic=- folder=F file=b.mp4 "
         "silence=\"videographer opening is not a trained head\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.comparison.line(), c.expected);
        test::LogCapture log;
        c.comparison.log();
        // Fatal, because back() on an empty list is undefined.
        ASSERT_FALSE(log.texts().empty());
        EXPECT_EQ(log.texts().back(), c.expected);
    }
    // Two digits are the limit, not a fixed width: 12.345 rounds to 12.35, while 12.0 loses its
    // fraction.
    EXPECT_EQ(ExitOpeningComparison::number(12.345), "12.35");
    EXPECT_EQ(ExitOpeningComparison::number(12.0), "12");
    // The default locale is process-wide, so later tests would otherwise inherit US formatting.
    QLocale::setDefault(QLocale::c());
}

// With and without a model: the detector's point of a generated jump goes into the line; without a loadable
// model the line carries the heuristic and the silence.
TEST(ExitOpeningComparison, WithAndWithoutTheModel) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Sixty seconds at 20 slices per second make 1200 slices, less than one window, so the
    // detector runs a single padded window.
    std::vector<TelemetrySlice> slices(20 * 60);
    for (std::size_t i = 0; i < slices.size(); ++i) {
        auto& s = slices[i];
        s.time = double(i) / 20;
        // The drop from 9.8 to 1.5 at 20 s, slice 400, is the exit the model should find.
        const double g = s.time < 20 ? 9.8 : 1.5;
        s.meanMagnitude = s.minMagnitude = s.maxMagnitude = s.meanZ = g;
    }
    ExitOpeningComparison with;
    with.clipFolder = "F";
    with.clipFile = "GX1.MP4";
    auto detector = ExitOpeningModel::load(VLM_MODEL_FOLDER);
    // Fatal, since the detector is dereferenced next.
    ASSERT_TRUE(detector);
    with.model = detector->predict(slices).exit;
    with.heuristic = 19.4;
    // The tolerance of one second equals 20 slices; the test asks for the right place, not an
    // exact slice.
    EXPECT_NEAR(with.model->seconds, 20, 1);
    // The surrounding spaces make this match the complete field. camera and point keep their
    // defaults, handcam and exit.
    EXPECT_NE(with.line().find(" source=model "), std::string::npos);
    EXPECT_EQ(with.line().find("silence="), std::string::npos);

    test::TempDir empty;
    ExitOpeningComparison without;
    without.clipFolder = "F";
    without.clipFile = "GX1.MP4";
    // load() returns null for the empty folder instead of throwing. Setting silence while model
    // stays empty keeps the rule that exactly one of them is present.
    if (!ExitOpeningModel::load(empty.path()))
        without.silence = ModelSilence(ModelSilence::noPrediction);
    without.heuristic = 19.4;
    // The heuristic becomes the chosen value, and the difference is a dash because it needs both
    // estimates.
    EXPECT_EQ(without.line(), "ExitOpeningCompare camera=handcam point=exit model=- confidence=- heuristic=19.4 ai=- "
                              "chosen=19.4 source=heuristic modelMinusHeuristic=- folder=F file=GX1.MP4 "
                              "silence=\"no prediction - missing telemetry or the model failed\"");
    QLocale::setDefault(QLocale::c());
}
