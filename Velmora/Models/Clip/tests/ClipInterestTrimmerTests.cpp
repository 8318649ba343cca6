// Interest points and trims from the three estimates: the exit/opening model (a predictor of known answers),
// the vision analysis (moments given per test) and the telemetry thresholds (none in these placeholder files),
// with the comparison line and the fallbacks.
#include "Velmora/Models/Clip/ClipAnalysisQueries.h"
#include "Velmora/Models/Clip/ClipInterestTrimmer.h"
#include "Velmora/Models/Clip/ExitOpeningPredictor.h"
#include "Velmora/Models/Clip/tests/ClipTestSupport.h"

#include <algorithm>

namespace vlm::test {
namespace {

// The analysis's jump moments as a test sets them.
class FixedMoments : public NoClipAnalysisQueries {
public:
    // Left empty, a moment means the analysis found nothing, so a test sets only the ones it
    // needs.
    std::optional<double> exitAt, openingAt, landingAt;
    // One entry for each time the opening was asked for; an empty entry means it was asked without
    // an exit time.
    std::vector<std::optional<double>> openingAskedWith;
    std::optional<double> exit(const ClipAnalysis&, CameraType) const override { return exitAt; }
    std::optional<double> opening(const ClipAnalysis&, CameraType, std::optional<double> exitTime) const override {
        // The overridden method is const, so recording the question needs the cast. The fixture
        // makes the object non-const, which keeps the write well defined.
        const_cast<FixedMoments*>(this)->openingAskedWith.push_back(exitTime);
        return openingAt;
    }
    std::optional<double> landing(const ClipAnalysis&, CameraType) const override { return landingAt; }
};

// The answer is read at each call, so a test can change it between runs. Calls are counted before
// the failure check, so failed predictions count too.
class KnownPredictor : public ExitOpeningPredictor {
public:
    std::optional<ExitOpeningDetector::Prediction> answer; // none: the prediction fails
    int calls = 0;
    QCoro::Task<ExitOpeningDetector::Prediction> predict(TelemetryAnalyser&) override {
        ++calls;
        // Since this is a coroutine, the exception is held in the task and reaches the caller when
        // the task is awaited.
        if (!answer)
            throw std::runtime_error("traceTooShort(0)");
        co_return *answer;
    }
};

// Puts the fixed moments and the known predictor in place of the live dependencies for the length
// of one test. The two overrides are declared after the objects they use, so they are set up later
// and removed earlier.
class ClipInterestTrimmerTests : public ClipEnvironment {
protected:
    std::shared_ptr<FixedMoments> moments = std::make_shared<FixedMoments>();
    std::shared_ptr<KnownPredictor> predictor = std::make_shared<KnownPredictor>();
    bool withModel = true;
    Dependencies::Override<ClipAnalysisQueriesKey> m_queries{moments};
    // withModel is read when the trimmer asks for a predictor, so a test can still switch the
    // model off in its body.
    Dependencies::Override<ExitOpeningModelKey> m_model{
        [this]() -> std::shared_ptr<ExitOpeningPredictor> { return withModel ? predictor : nullptr; }};
    // Clips hold their source weakly, so this member is what keeps it alive. Clips made in one
    // test share it, and with it the camera.
    std::shared_ptr<FakeSource> source = std::make_shared<FakeSource>();

    // A clip of the type on a source of the camera, with an analysis.
    ClipRef analysedClip(const std::string& name, double seconds, ClipType type, CameraType camera) {
        // Analyses are found by file name, so this entry must carry the name given to the clip
        // below.
        analysis->analyses[name] = std::make_shared<ClipAnalysis>();
        source->camera = camera;
        auto c = clip(name, seconds, type);
        c->setVideoSourceInfoProvider(source);
        return c;
    }
    static std::vector<std::string> comparisons(LogLines& log) {
        auto lines = log.texts(log::Info);
        // rfind with position 0 matches only at the start of the line, so this drops info lines
        // that do not begin with the prefix and keeps the rest in logged order.
        lines.erase(std::remove_if(lines.begin(), lines.end(),
                                   [](const auto& l) { return l.rfind("ExitOpeningCompare", 0) != 0; }),
                    lines.end());
        return lines;
    }
};

// With confidence above the floor the model's exit at 20 beats the analysis's 21 on both cameras.
// The opening differs: a handcam takes the model's 80, while a videographer takes the analysis's
// 81 because the model is not trained for that point.
TEST_F(ClipInterestTrimmerTests, AConfidentModelPlacesExitAndOpeningOnBothCameras) {
    struct Case {
        CameraType camera;
        double left;            // exit - 3 (handcam) or - 7 (videographer)
        double right;           // duration - opening - 15 (handcam) or - 2 (videographer)
        double opening;         // the model's on a handcam, the analysis's on a videographer
        std::string openingEnd; // the end of the opening's comparison line
    };
    // The handcam keeps 3 s before the exit and 15 s after the opening: left 20 - 3 = 17, right
    // 150 - 80 - 15 = 55. The videographer keeps 7 s and 2 s: left 20 - 7 = 13, right 150 - 81 - 2
    // = 67.
    for (const auto& c : std::vector<Case>{
             {CameraType::handcam, 17, 150 - 80 - 15, 80,
              "model=80 confidence=0.8 heuristic=- ai=81 chosen=80 source=model modelMinusHeuristic=- "
              "folder=2024_0511_0839#A file=GX010001.MP4"},
             {CameraType::videographer, 13, 150 - 81 - 2, 81,
              "model=- confidence=- heuristic=- ai=81 chosen=81 source=ai modelMinusHeuristic=- "
              "folder=2024_0511_0839#A file=GX010001.MP4 silence=\"videographer opening is not a trained head\""}}) {
        SCOPED_TRACE(int(c.camera));
        LogLines log;
        // Each pair is a time in seconds and a confidence, the exit first. The comparison line
        // shows 0.873 as 0.87.
        predictor->answer = ExitOpeningDetector::Prediction{{20, 0.873}, {80, 0.8}};
        moments->exitAt = 21;
        moments->openingAt = 81;
        auto clip = analysedClip("GX010001.MP4", 150, ClipType::freefall, c.camera);
        drive(clip->positionInterestPoints());
        const auto exit = clip->interestPoint(InterestType::exit);
        const auto opening = clip->interestPoint(InterestType::opening);
        EXPECT_DOUBLE_EQ(exit->locationSeconds(), 20);
        // The accelerometer value holds the model's 20 here, as the thresholds found nothing. Both
        // estimates are kept on the point, whichever one was chosen.
        EXPECT_EQ(exit->accelerometerLocationSeconds(), 20);
        EXPECT_EQ(exit->aiLocationSeconds(), 21);
        EXPECT_DOUBLE_EQ(opening->locationSeconds(), c.opening);
        EXPECT_FALSE(exit->unableToPosition());
        EXPECT_DOUBLE_EQ(clip->leftTrimSeconds(), c.left);
        EXPECT_DOUBLE_EQ(clip->rightTrimSeconds(), c.right);
        // A run stores its result as the automatic trims as well as the current ones, so the two
        // pairs agree afterwards.
        EXPECT_DOUBLE_EQ(clip->aiLeftTrimSeconds(), c.left);
        EXPECT_DOUBLE_EQ(clip->aiRightTrimSeconds(), c.right);
        const auto lines = comparisons(log);
        ASSERT_EQ(lines.size(), 2u);
        const std::string camera = c.camera == CameraType::handcam ? "handcam" : "videographer";
        EXPECT_EQ(lines[0], "ExitOpeningCompare camera=" + camera +
                                " point=exit model=20 confidence=0.87 heuristic=- ai=21 chosen=20 source=model "
                                "modelMinusHeuristic=- folder=2024_0511_0839#A file=GX010001.MP4");
        EXPECT_EQ(lines[1], "ExitOpeningCompare camera=" + camera + " point=opening " + c.openingEnd);
        // One prediction serves both points.
        EXPECT_EQ(predictor->calls, 1);
        // The opening asks the analysis with the exit's place.
        ASSERT_EQ(moments->openingAskedWith.size(), 1u);
        // The time passed on is the chosen exit, 20, not the analysis's own 21.
        EXPECT_EQ(moments->openingAskedWith[0], 20);
        // Both fakes live across the cases, so their records are emptied or the next round would
        // count two predictions.
        predictor->calls = 0;
        moments->openingAskedWith.clear();
    }
}

// The floor is inclusive: a confidence of 0.19 is turned down and the analysis's 22 is used, while
// exactly 0.2 keeps the model's 20.
TEST_F(ClipInterestTrimmerTests, ALowConfidenceIsDeclinedAndTheFloorItselfAccepted) {
    struct Case {
        double confidence;
        double expectedExit;
        bool declined;
    };
    for (const auto& c : std::vector<Case>{{0.19, 22, true}, {0.2, 20, false}}) {
        SCOPED_TRACE(c.confidence);
        LogLines log;
        // The opening stays well above the floor, so only the exit can be declined.
        predictor->answer = ExitOpeningDetector::Prediction{{20, c.confidence}, {80, 0.9}};
        moments->exitAt = 22;
        auto clip = analysedClip("GX010001.MP4", 150, ClipType::freefall, CameraType::handcam);
        drive(clip->positionInterestPoints());
        EXPECT_DOUBLE_EQ(clip->interestPoint(InterestType::exit)->locationSeconds(), c.expectedExit);
        const auto infos = log.texts(log::Info);
        const auto declined = std::count(infos.begin(), infos.end(),
                                         "ExitOpening: exit declined - peak 0.19 is below the 0.2 floor");
        EXPECT_EQ(declined, c.declined ? 1 : 0);
        const auto lines = comparisons(log);
        ASSERT_FALSE(lines.empty());
        // The exit's comparison line comes first and gives the reason for the model's silence only
        // when it was declined.
        EXPECT_EQ(lines[0].find("silence=\"peak 0.19 is below the 0.2 floor\"") != std::string::npos, c.declined);
    }
}

TEST_F(ClipInterestTrimmerTests, WithoutAnyEstimateThePointsFallBackAndAreMarked) {
    LogLines log;
    // With no predictor, no moments set and no telemetry estimate, nothing can place a point, so
    // the fallbacks must.
    withModel = false;
    // The trimmer's positioning alone (no normalisation after it), on trims set by hand.
    auto freefall = analysedClip("GX010001.MP4", 150, ClipType::freefall, CameraType::handcam);
    // The trimmer is called directly here, so the analysis has to be loaded first; without one,
    // positioning is refused.
    drive(freefall->file()->loadClipAnalysis());
    freefall->setLeftTrimSeconds(4);
    freefall->setRightTrimSeconds(6);
    ClipInterestTrimmer trimmer(freefall, CameraType::handcam);
    drive(trimmer.positionInterestPoints());
    const auto exit = freefall->interestPoint(InterestType::exit);
    const auto opening = freefall->interestPoint(InterestType::opening);
    // The exit falls back to 10 and the opening to 149, one second before the end of the 150 s
    // file. The used part ends at 150 - 6 = 144, so the trimmer alone can leave a point outside
    // it.
    EXPECT_DOUBLE_EQ(exit->locationSeconds(), 10);
    EXPECT_TRUE(exit->unableToPosition());
    EXPECT_DOUBLE_EQ(opening->locationSeconds(), 149);
    EXPECT_TRUE(opening->unableToPosition());
    // No point trimmed the clip.
    EXPECT_DOUBLE_EQ(freefall->leftTrimSeconds(), 4);
    EXPECT_DOUBLE_EQ(freefall->rightTrimSeconds(), 6);
    const auto lines = comparisons(log);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "ExitOpeningCompare camera=handcam point=exit model=- confidence=- heuristic=- ai=- chosen=- "
                        "source=none modelMinusHeuristic=- folder=2024_0511_0839#A file=GX010001.MP4 "
                        "silence=\"no prediction - missing telemetry or the model failed\"");

    auto landing = analysedClip("GX010002.MP4", 60, ClipType::landing, CameraType::handcam);
    drive(landing->file()->loadClipAnalysis());
    landing->setLeftTrimSeconds(10);
    landing->setRightTrimSeconds(20);
    ClipInterestTrimmer landingTrimmer(landing, CameraType::handcam);
    drive(landingTrimmer.positionInterestPoints());
    const auto point = landing->interestPoint(InterestType::landing);
    // The landing falls back to the middle of the used part: trims of 10 and 20 on a 60 s clip
    // leave 10 to 40, so the point lands at 25.
    EXPECT_DOUBLE_EQ(point->locationSeconds(), 10 + 0.5 * (60 - 20 - 10));
    EXPECT_TRUE(point->unableToPosition());

    // The whole run ends with the points inside the used part.
    drive(freefall->positionInterestPoints());
    // After the clip's full run the opening is pulled back from beyond the used part to its very
    // end.
    EXPECT_DOUBLE_EQ(freefall->interestPoint(InterestType::opening)->locationSeconds(),
                     150 - freefall->rightTrimSeconds());
}

// A failed prediction must not stop the run: both points come from the analysis instead, and the
// failure is logged once although two points wanted the answer.
TEST_F(ClipInterestTrimmerTests, AFailingPredictionIsLoggedOnceAndTheAnalysisDecides) {
    LogLines log;
    predictor->answer.reset();
    moments->exitAt = 30;
    moments->openingAt = 90;
    auto clip = analysedClip("GX010001.MP4", 150, ClipType::freefall, CameraType::handcam);
    drive(clip->positionInterestPoints());
    EXPECT_EQ(log.count("ExitOpening: GX010001.MP4 failed, using thresholds: traceTooShort(0)"), 1);
    EXPECT_DOUBLE_EQ(clip->interestPoint(InterestType::exit)->locationSeconds(), 30);
    EXPECT_DOUBLE_EQ(clip->interestPoint(InterestType::opening)->locationSeconds(), 90);
    // The handcam margins apply to the analysis's moments too: left 30 - 3 = 27, right 150 - 90 -
    // 15 = 45.
    EXPECT_DOUBLE_EQ(clip->leftTrimSeconds(), 27);
    EXPECT_DOUBLE_EQ(clip->rightTrimSeconds(), 150 - 90 - 15);
}

TEST_F(ClipInterestTrimmerTests, LandingTrimsFollowTheClipType) {
    struct Case {
        ClipType type;
        double right;
    };
    // For a landing at 40 in a 120 s clip the left trim is 40 - 10 = 30 for both types. An
    // interview needs 30 s after the landing, giving 50 on the right; a plain landing keeps 5 s,
    // giving 75.
    for (const auto& c : std::vector<Case>{{ClipType::landingAndInterview, 120 - 40 - 30}, {ClipType::landing, 120 - 40 - 5}}) {
        SCOPED_TRACE(int(c.type));
        LogLines log;
        moments->landingAt = 40;
        auto clip = analysedClip("GX010003.MP4", 120, c.type, CameraType::videographer);
        drive(clip->positionInterestPoints());
        const auto point = clip->interestPoint(InterestType::landing);
        EXPECT_DOUBLE_EQ(point->locationSeconds(), 40);
        EXPECT_EQ(point->accelerometerLocationSeconds(), std::nullopt);
        EXPECT_DOUBLE_EQ(clip->leftTrimSeconds(), 30);
        EXPECT_DOUBLE_EQ(clip->rightTrimSeconds(), c.right);
        // Landing has no model and no comparison line.
        EXPECT_TRUE(comparisons(log).empty());
        EXPECT_EQ(predictor->calls, 0);
    }
}

// A manual location takes precedence over the estimate, 55 over 40, but only until the next run,
// which clears it and places the point afresh.
TEST_F(ClipInterestTrimmerTests, ARunDiscardsAManualPlacement) {
    moments->landingAt = 40;
    auto clip = analysedClip("GX010003.MP4", 120, ClipType::landing, CameraType::videographer);
    drive(clip->positionInterestPoints());
    clip->interestPoint(InterestType::landing)->setManualLocationSeconds(55);
    EXPECT_DOUBLE_EQ(clip->interestPoint(InterestType::landing)->locationSeconds(), 55);
    drive(clip->positionInterestPoints());
    EXPECT_EQ(clip->interestPoint(InterestType::landing)->manualLocationSeconds(), std::nullopt);
    EXPECT_DOUBLE_EQ(clip->interestPoint(InterestType::landing)->locationSeconds(), 40);
}

// Positioning stops before anything is touched: the manual 33 survives, the trims keep their
// initial 0.5, and the model is not asked although a confident answer is ready.
TEST_F(ClipInterestTrimmerTests, WithoutAnalysisNoPointChangesAndTheInitialTrimsStay) {
    LogLines log;
    predictor->answer = ExitOpeningDetector::Prediction{{20, 0.9}, {80, 0.9}};
    source->camera = CameraType::handcam;
    // The local variable hides the fixture's clip() from its own initialiser on, so the call needs
    // this->.
    auto clip = this->clip("GX010004.MP4", 150, ClipType::freefall); // no analysis for this file
    clip->setVideoSourceInfoProvider(source);
    clip->interestPoint(InterestType::exit)->setManualLocationSeconds(33);
    drive(clip->positionInterestPoints());
    EXPECT_EQ(log.count("Can't position interest points without analysis"), 1);
    EXPECT_EQ(clip->interestPoint(InterestType::exit)->manualLocationSeconds(), 33);
    EXPECT_DOUBLE_EQ(clip->leftTrimSeconds(), 0.5);
    EXPECT_DOUBLE_EQ(clip->aiLeftTrimSeconds(), 0.5);
    EXPECT_EQ(predictor->calls, 0);
}

TEST_F(ClipInterestTrimmerTests, AnOpeningWithoutExitAsksTheAnalysisWithNoExitTime) {
    // A freefall clip keeps both points; a clip whose exit point went (an old project) still has its opening.
    auto clip = analysedClip("GX010001.MP4", 150, ClipType::freefall, CameraType::handcam);
    withModel = false;
    moments->openingAt = 70;
    InterestPointList onlyOpening{clip->interestPoint(InterestType::opening)};
    // Replaces the whole list, which leaves the clip without an exit point for the opening to
    // refer to.
    clip->setInterestPoints(onlyOpening);
    drive(clip->file()->loadClipAnalysis());
    ClipInterestTrimmer trimmer(clip, CameraType::handcam);
    drive(trimmer.positionInterestPoints());
    ASSERT_EQ(moments->openingAskedWith.size(), 1u);
    // The missing exit must be passed on as no value; a made-up time such as 0 would tell the
    // analysis something false.
    EXPECT_EQ(moments->openingAskedWith[0], std::nullopt);
    EXPECT_DOUBLE_EQ(clip->interestPoint(InterestType::opening)->locationSeconds(), 70);
}

} // namespace
} // namespace vlm::test
