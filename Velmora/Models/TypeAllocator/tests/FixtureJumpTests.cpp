// Whole jumps from files: analyses stored in the analysis cache as the vision service writes them, GoPro
// telemetry in the freefall clips, QR sidecars; the allocation gives the clip types, the interest points and
// the trims of one camera and of two, with and without the exit/opening model, and logs the comparison lines.
#include "Analyser/Analyser.h"
#include "Analyser/AnalysisClipQueries.h"
#include "ExitOpening/ExitOpeningComparison.h"
#include "ExitOpening/ExitOpeningDetector.h"
#include "Telemetry/TelemetryAnalyser.h"
#include "Velmora/Models/Clip/ClipAnalysisQueries.h"
#include "Velmora/Models/Project/VideoSources.h"
#include "Velmora/Models/TypeAllocator/MultiSourceTypeAllocator.h"
#include "Velmora/Models/TypeAllocator/tests/AllocatorTestSupport.h"
#include "tests/support/MediaFixtures/GoProTelemetryFixture.h"

#include <nlohmann/json.hpp>

namespace vlm::test {
namespace {

using T = ClipType;

// In the aircraft to 30 s, 10 s well below one g, terminal speed at one g, an opening shock from 80 s to
// 83.5 s, then canopy flight.
double jumpProfile(double t) {
    // Both stretches are half-open, so the changes fall exactly at 30 s and 80 s, the times the
    // tests expect for exit and opening. 3.0 is about 0.3 g and 25.0 about 2.5 g; the rest of the
    // profile reads 9.81, so these two stretches are the only marks in the signal.
    if (t >= 30 && t < 40)
        return 3.0;
    if (t >= 80 && t < 83.5)
        return 25.0;
    return 9.81;
}

// The seconds become the clip's length and, cut to a whole number, the length of the telemetry.
struct FileSpec {
    std::string name;
    double seconds;
    Scenes scenes;
    std::string qr;         // sidecar text
    bool telemetry = false; // a GoPro movie of the jump profile instead of a small file
};

// Members are initialised in the order written, and that order matters: m_provider takes the
// analyser, and m_model's lambda uses detector and withModel, so those stand before it.
class FixtureJumpTests : public AllocatorEnvironment {
protected:
    std::shared_ptr<Analyser> analyser =
        std::make_shared<Analyser>(VLM_MODEL_FOLDER, dir.path() / "analysis");
    Dependencies::Override<AnalysisProviderKey> m_provider{analyser};
    Dependencies::Override<ClipAnalysisQueriesKey> m_queries{std::make_shared<AnalysisClipQueries>()};
    std::unique_ptr<ExitOpeningDetector> detector = ExitOpeningDetector::inFolder(VLM_EXIT_OPENING_FOLDER);
    bool withModel = false;
    // The lambda looks at withModel when it is called, not when the fixture is built, so a test
    // may switch the model on in its body or between passes of a loop. nullptr stands for no
    // model, and the thresholds' answers are then used.
    Dependencies::Override<ExitOpeningModelKey> m_model{[this]() -> std::shared_ptr<ExitOpeningPredictor> {
        return withModel ? std::make_shared<DetectorPredictor>(*detector) : nullptr;
    }};

    // The file, its QR sidecar and its analysis in the cache; the clip of it.
    ClipRef clipOf(const FileSpec& spec) {
        const auto path = importPath(spec.name);
        std::filesystem::create_directories(path.parent_path());
        // The small file holds its own name, which makes its bytes differ from those of the other
        // files. Equal files would share one cached analysis.
        if (spec.telemetry)
            writeGoProMovie(path, accelPayloads(int(spec.seconds), jumpProfile));
        else
            std::ofstream(path) << spec.name;
        writeSidecar(spec.name, spec.qr);
        // The key is asked for after the movie is written, because it depends on the file's
        // content and not on the name alone. An analysis stored under that key is found by the
        // analyser as a cached result.
        const auto cacheFile = analyser->fileCache()->cacheKeyForVideo(path).path;
        std::filesystem::create_directories(cacheFile.parent_path());
        std::ofstream(cacheFile) << makeAnalysis(spec.scenes).toJson().dump();
        return Clip::make(ImportFile::make(folder, spec.name), MediaTime::seconds(spec.seconds), CGSize{1920, 1080});
    }
    VideoMediaSourceRef sourceOf(CameraType camera, const std::vector<FileSpec>& specs) {
        ClipList clips;
        for (const auto& spec : specs)
            clips.push_back(clipOf(spec));
        return VideoMediaSource::make(camera, clips);
    }
    static std::vector<ClipType> types(const VideoMediaSourceRef& source) {
        std::vector<ClipType> out;
        for (const auto& c : source->clips())
            out.push_back(c->type());
        return out;
    }
    static std::vector<std::string> comparisons(const LogCapture& log) {
        std::vector<std::string> out;
        // rfind from position 0 can match just at the start of the line, so it serves as a
        // starts-with test. The lines keep the order of the log, on which the exit-then-opening
        // indexing below relies.
        for (const auto& l : log.texts(log::Info))
            if (l.rfind("ExitOpeningCompare", 0) == 0)
                out.push_back(l);
        return out;
    }
    // The thresholds' answers for the jump profile, asked of the telemetry directly.
    std::pair<double, double> heuristicExitAndOpening(const ClipRef& clip) {
        TelemetryAnalyser telemetry(clip->path());
        const auto exit = drive(telemetry.exit());
        const auto opening = drive(telemetry.opening());
        // ASSERT needs a function returning void, so a missing point is reported here and comes
        // back as -1, which then fails the caller's check against 30 or 80 as well.
        EXPECT_TRUE(exit && opening);
        return {exit.value_or(-1), opening.value_or(-1)};
    }
    // Runs the detector that the allocation's predictor is built from on the same file, so the
    // tests can demand its exact seconds rather than a near value.
    ExitOpeningDetector::Prediction modelFor(const ClipRef& clip) {
        TelemetryAnalyser telemetry(clip->path());
        return drive(predictExitOpening(telemetry, *detector));
    }
};

// The handcam's jump as its files show it.
std::vector<FileSpec> handcamJump(const std::string& tag) {
    // The tag lets two sets of files live in one folder. The jump's label counts follow the
    // profile at two frames a second: 60 frames are 30 s, 100 are the 50 s up to 80 s, and 140 are
    // the last 70 s of 150. Its changes stand at 31 and 81, one second off the telemetry's 30 and
    // 80, so a test can tell which of the two a point came from.
    return {
        {tag + "card.MP4", 4, Scenes{{{"other", 8}}}, "https://velmora.test/card/1"},
        {tag + "blip.MP4", 2, Scenes{{{"h_freefall", 4}}}, ""},
        {tag + "hello.MP4", 20, Scenes{{{"interview", 30}}, 40, {{0, 20}}}, ""},
        {tag + "plane.MP4", 40, Scenes{{{"h_pre_exit", 70}}}, ""},
        {tag + "jump.MP4", 150,
         Scenes{{{"h_pre_exit", 60}, {"h_freefall", 100}, {"h_canopy", 140}},
                300,
                {},
                {{"exit.handcam", 31}, {"opening.handcam", 81}}},
         "",
         true},
        {tag + "canopy.MP4", 60, Scenes{{{"h_canopy", 100}}}, ""},
        {tag + "landing.MP4", 40, Scenes{{{"h_landed", 30}}, 80, {}, {{"landing.handcam", 12}}}, ""},
        {tag + "talk.MP4", 30, Scenes{{{"interview", 50}}, 60, {{0, 30}}}, ""},
    };
}

// The same eight files are allocated twice, first with the thresholds and then with the model.
// Clip types and AI locations must not change between passes; the chosen points and the logged
// source do.
TEST_F(FixtureJumpTests, OneHandcamWithAndWithoutTheModel) {
    for (const bool model : {false, true}) {
        SCOPED_TRACE(model ? "with the model" : "without the model");
        withModel = model;
        LogCapture log;
        const std::string tag = model ? "m_" : "t_";
        auto source = sourceOf(CameraType::handcam, handcamJump(tag));
        auto sources = VideoSources::make({source});
        MultiSourceTypeAllocator allocator(sources);
        test::drive(allocator.allocate(true), *clock);

        // Two files show the finer rules: the 2 s blip is skipped in spite of its freefall labels,
        // and the jump is freefall although 140 of its 300 frames are canopy.
        EXPECT_EQ(types(source), (std::vector<ClipType>{T::qrCode, T::skip, T::introInterview, T::regular, T::freefall,
                                                        T::canopy, T::landing, T::exitInterview}));
        EXPECT_EQ(source->canopyClipCount(), 1);
        EXPECT_TRUE(source->primary());

        const auto jump = source->clips()[4];
        // The expected points start as the thresholds' answers and give way to the model's when it
        // is on. The near checks tie both to the profile, so the exact comparisons further down
        // can't agree on a wrong place.
        const auto [heuristicExit, heuristicOpening] = heuristicExitAndOpening(jump);
        EXPECT_NEAR(heuristicExit, 30, 2);
        EXPECT_NEAR(heuristicOpening, 80, 2);
        double exit = heuristicExit, opening = heuristicOpening;
        std::string source1 = "heuristic", source2 = "heuristic";
        if (model) {
            const auto p = modelFor(jump);
            EXPECT_NEAR(p.exit.seconds, 30, 1.5);
            EXPECT_NEAR(p.opening.seconds, 80, 1.5);
            ASSERT_GE(p.exit.confidence, 0.2);
            ASSERT_GE(p.opening.confidence, 0.2);
            exit = p.exit.seconds;
            opening = p.opening.seconds;
            source1 = source2 = "model";
        }
        const auto exitPoint = jump->interestPoint(InterestType::exit);
        const auto openingPoint = jump->interestPoint(InterestType::opening);
        EXPECT_DOUBLE_EQ(exitPoint->locationSeconds(), exit);
        // The AI location stays with the analysis whichever source is chosen: 31 less 0.7 is 30.3
        // for the handcam's exit, and 81 less 0.5 is 80.5 for its opening.
        EXPECT_EQ(exitPoint->aiLocationSeconds(), 31 - 0.7);
        EXPECT_DOUBLE_EQ(openingPoint->locationSeconds(), opening);
        EXPECT_EQ(openingPoint->aiLocationSeconds(), 80.5);
        // With an exit at 30 and an opening at 80 the clip keeps 27 to 95 s: 27 s are cut on the
        // left and 150 - 80 - 15 = 55 s on the right. The AI trim follows the chosen exit too, not
        // the AI location of 30.3.
        EXPECT_DOUBLE_EQ(jump->leftTrimSeconds(), exit - 3);
        EXPECT_DOUBLE_EQ(jump->rightTrimSeconds(), 150 - opening - 15);
        EXPECT_DOUBLE_EQ(jump->aiLeftTrimSeconds(), exit - 3);

        // Landing: no telemetry in that file, the analysis's change at 12 s less 1 s.
        const auto landing = source->clips()[6];
        EXPECT_DOUBLE_EQ(landing->interestPoint(InterestType::landing)->locationSeconds(), 11);
        // A landing at 11 s keeps 10 s before and 5 s after it, so 1 s goes on the left and 24 s
        // on the right.
        EXPECT_DOUBLE_EQ(landing->leftTrimSeconds(), 1);
        EXPECT_DOUBLE_EQ(landing->rightTrimSeconds(), 40 - 11 - 5);

        const auto lines = comparisons(log);
        ASSERT_EQ(lines.size(), 2u);
        const std::string where = " folder=" + folder + " file=" + tag + "jump.MP4";
        EXPECT_EQ(lines[0].rfind("ExitOpeningCompare camera=handcam point=exit ", 0), 0u);
        EXPECT_NE(lines[0].find(" ai=30.3 chosen=" + ExitOpeningComparison::number(exit) + " source=" + source1 +
                                " "),
                  std::string::npos)
            << lines[0];
        EXPECT_NE(lines[1].find(" ai=80.5 chosen=" + ExitOpeningComparison::number(opening) + " source=" + source2 +
                                " "),
                  std::string::npos)
            << lines[1];
        for (const auto& line : lines) {
            EXPECT_NE(line.find(where), std::string::npos) << line;
            // Both sides are bools: the silence text must be there without the model and absent
            // with it.
            EXPECT_EQ(line.find("silence=\"no prediction - missing telemetry or the model failed\"") != std::string::npos,
                      !model)
                << line;
        }
    }
}

// Adds the choice between two sources to the jump above. The intro clips carry no faces here and
// are still intro interviews.
TEST_F(FixtureJumpTests, AHandcamAndAVideographer) {
    withModel = true;
    LogCapture log;
    auto handcam = sourceOf(CameraType::handcam,
                            {
                                {"h_hello.MP4", 20, Scenes{{{"interview", 30}}}, ""},
                                {"h_plane.MP4", 40, Scenes{{{"h_pre_exit", 70}}}, ""},
                                {"h_jump.MP4", 150,
                                 Scenes{{{"h_pre_exit", 60}, {"h_freefall", 100}, {"h_canopy", 140}},
                                        300,
                                        {},
                                        {{"exit.handcam", 31}, {"opening.handcam", 81}}},
                                 "",
                                 true},
                                {"h_canopy.MP4", 60, Scenes{{{"h_canopy", 100}}}, ""},
                                {"h_landing.MP4", 40, Scenes{{{"h_landed", 30}}, 80, {}, {{"landing.handcam", 12}}}, ""},
                            });
    auto videographer =
        sourceOf(CameraType::videographer,
                 {
                     {"v_card.MP4", 4, Scenes{{{"other", 8}}}, "https://velmora.test/card/2"},
                     {"v_hello.MP4", 20, Scenes{{{"interview", 30}}}, ""},
                     {"v_plane1.MP4", 20, Scenes{{{"v_pre_exit", 30}}}, ""},
                     {"v_plane2.MP4", 20, Scenes{{{"v_pre_exit", 30}}}, ""},
                     {"v_plane3.MP4", 20, Scenes{{{"v_pre_exit", 30}}}, ""},
                     // Shorter than the handcam's: equal files would share one analysis.
                     {"v_jump.MP4", 140,
                      Scenes{{{"v_pre_exit", 60}, {"v_freefall", 90}, {"v_opened", 40}},
                             300,
                             {},
                             {{"exit.videographer", 31}, {"opening.videographer", 81}}},
                      "",
                      true},
                     {"v_landing.MP4", 60,
                      Scenes{{{"v_landing", 40}}, 120, {{14, 60, 0.7f}}, {{"landing.videographer", 16}}}, ""},
                 });
    auto sources = VideoSources::make({handcam, videographer});
    MultiSourceTypeAllocator allocator(sources);
    test::drive(allocator.allocate(true), *clock);

    // The videographer films three plain clips before the jump: it is the primary source, and first.
    EXPECT_TRUE(videographer->primary());
    EXPECT_FALSE(handcam->primary());
    // The handcam was passed to make first, so this shows that the allocation reorders the
    // sources.
    EXPECT_EQ(sources->sources()[0], videographer);
    EXPECT_EQ(types(handcam), (std::vector<ClipType>{T::introInterview, T::regular, T::freefall, T::canopy, T::landing}));
    // Nobody has an exit interview: the primary's landing, where the customer talks, is landing-plus-interview.
    EXPECT_EQ(types(videographer), (std::vector<ClipType>{T::qrCode, T::introInterview, T::regular, T::regular,
                                                          T::regular, T::freefall, T::landingAndInterview}));
    // Faces run from 14 s on and the landing lies at 15 s, so the 20 s after it hold 40 face
    // frames, well over the 10 an interview needs.
    EXPECT_EQ(log.count("Setting Landing+Interview for v_landing.MP4"), 1u);

    // Videographer freefall: the model's exit (7 s before it kept), the analysis's opening (no trained head, no
    // thresholds for a videographer opening) with 2 s after it.
    const auto vJump = videographer->clips()[5];
    const auto p = modelFor(vJump);
    EXPECT_DOUBLE_EQ(vJump->interestPoint(InterestType::exit)->locationSeconds(), p.exit.seconds);
    EXPECT_DOUBLE_EQ(vJump->leftTrimSeconds(), p.exit.seconds - 7);
    const double vOpening = *vJump->interestPoint(InterestType::opening)->aiLocationSeconds();
    EXPECT_DOUBLE_EQ(vJump->interestPoint(InterestType::opening)->locationSeconds(), vOpening);
    // The AI location served as the expected value above, so it is pinned separately, to about
    // 79.8. The right trim is then near 140 - 79.8 - 2 = 58.2.
    EXPECT_NEAR(vOpening, 81 - 1.2, 1.0);
    EXPECT_DOUBLE_EQ(vJump->rightTrimSeconds(), 140 - vOpening - 2);

    // Handcam freefall: the model at both points, 3 s before the exit and 15 s after the opening.
    const auto hJump = handcam->clips()[2];
    const auto hp = modelFor(hJump);
    EXPECT_DOUBLE_EQ(hJump->leftTrimSeconds(), hp.exit.seconds - 3);
    EXPECT_DOUBLE_EQ(hJump->rightTrimSeconds(), 150 - hp.opening.seconds - 15);

    // The landing-plus-interview: the analysis's landing (16 s less 1 s), 10 s before and 30 s after it kept.
    const auto vLanding = videographer->clips()[6];
    EXPECT_DOUBLE_EQ(vLanding->interestPoint(InterestType::landing)->locationSeconds(), 15);
    EXPECT_DOUBLE_EQ(vLanding->leftTrimSeconds(), 5);
    EXPECT_DOUBLE_EQ(vLanding->rightTrimSeconds(), 60 - 15 - 30);

    const auto lines = comparisons(log);
    // Counts lines by start and content instead of by index, because the lines of two cameras
    // share one log; the checks want exactly one match each.
    const auto has = [&](const std::string& start, const std::string& part) {
        return std::count_if(lines.begin(), lines.end(), [&](const auto& l) {
            return l.rfind(start, 0) == 0 && l.find(part) != std::string::npos;
        });
    };
    EXPECT_EQ(has("ExitOpeningCompare camera=videographer point=opening model=- confidence=- heuristic=-",
                  "source=ai modelMinusHeuristic=- folder=" + folder +
                      " file=v_jump.MP4 silence=\"videographer opening is not a trained head\""),
              1);
    EXPECT_EQ(has("ExitOpeningCompare camera=videographer point=exit", "source=model"), 1);
    EXPECT_EQ(has("ExitOpeningCompare camera=handcam point=exit", "source=model"), 1);
    EXPECT_EQ(has("ExitOpeningCompare camera=handcam point=opening", "source=model"), 1);
}

// The telemetry here is recorded, not made from the profile, so there are no known times to
// compare with. The test asks instead that both points get a prediction and that no exit/opening
// error is logged.
TEST_F(FixtureJumpTests, ARealGoProFileRunsThroughTelemetryAndTheBaselineModel) {
    withModel = true;
    LogCapture log;
    const auto real = testdataDir() / "gopro" / "karma.mp4";
    const auto path = importPath("karma.mp4");
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::copy_file(real, path);
    const auto cacheFile = analyser->fileCache()->cacheKeyForVideo(path).path;
    std::filesystem::create_directories(cacheFile.parent_path());
    std::ofstream(cacheFile) << makeAnalysis(Scenes{{{"h_freefall", 20}}}).toJson().dump();
    // createAsync is given just the file, unlike clipOf, which passes the length and size itself.
    auto clip = drive(Clip::createAsync(ImportFile::make(folder, "karma.mp4")));
    ASSERT_TRUE(clip);
    // No allocator runs in this test, so the freefall type is set by hand before the points are
    // placed.
    clip->setType(T::freefall);
    test::drive(clip->positionInterestPoints(), *clock);
    const auto lines = comparisons(log);
    ASSERT_EQ(lines.size(), 2u);
    for (const auto& line : lines)
        EXPECT_EQ(line.find("silence=\"no prediction"), std::string::npos) << line;
    for (const auto& line : log.texts(log::Error))
        EXPECT_EQ(line.find("ExitOpening: "), std::string::npos) << line;
}

} // namespace
} // namespace vlm::test
