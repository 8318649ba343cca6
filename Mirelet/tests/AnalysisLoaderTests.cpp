/*
 * AnalysisLoader is tested against two backends, and VisionSemaphore mostly on its own. With
 * FakeVision, short text files take the place of models and the test sets the detections, so the
 * checks concern which files are chosen and how a frame's record is filled. With the OpenCV
 * backend, the models in VLM_MODEL_FOLDER classify drawn pictures and must give the expected
 * labels. Each test makes its own loader or classifiers, so no test depends on another's state.
 */
#include "Mirelet/AnalysisLoader.h"
#include "Mirelet/VisionSemaphore.h"
#include "TYHelpers/DataHelpers.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"
#include "tests/support/VisionFixtures/FakeVision.h"
#include "tests/support/VisionFixtures/VisionFixtures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

using namespace vlm;

namespace {

// A model file belongs to the key its name begins with: "exit.handcam.v1.onnx" serves
// "exit.handcam". A key may contain a dot itself, so the first dot does not end it.
const std::vector<std::string> keys{"exit.videographer", "opening.videographer", "landing.videographer", "exit.handcam",
                                    "opening.handcam", "landing.handcam", "scenes"};

// Missing parent folders are made, which the "notes" case needs. An existing file is overwritten,
// and later tests use this to replace one model of a complete folder.
void writeText(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// A model folder for the fake backend: each file's text is the label its classifier gives.
void writeModels(const std::filesystem::path& folder, const std::string& label = "after 0.9") {
    // The text holds a label and its confidence, so "after 0.9" is read as the label "after". The
    // scenes model has labels of its own and ignores the parameter.
    for (const auto& key : keys)
        writeText(folder / (key + ".v1.onnx"), key == "scenes" ? "v_freefall 0.9" : label);
}

Image picture(int w = 64, int h = 36) {
    return Image::filled(w, h, cv::Scalar(135, 206, 235, 255));
}

} // namespace

// Each case starts from a complete folder of seven models and changes one thing in it. A folder
// that breaks the rule must already fail in the constructor, before a frame is analysed.
TEST(ModelFolder, OneModelPerKeyOrAClearError) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> extra; // after the seven models are written
        std::optional<std::string> error;
        std::string scenesLabel = "v_freefall";
    };
    const Case cases[] = {
        {"seven models", [](auto&) {}, std::nullopt},
        {"other files and folders count for nothing",
         [](const std::filesystem::path& f) {
             // Each of these files would spoil the folder if it counted, as a second scenes model
             // or as one that does not load. They are passed over for another extension, for lying
             // in a subfolder, or, in the last one, for a leading dot in spite of the .onnx
             // ending.
             writeText(f / "scenes.png", "broken");
             writeText(f / "Info.plist", "broken");
             writeText(f / "scenes.mlmodel", "broken");
             writeText(f / "notes" / "scenes.txt", "broken");
             writeText(f / ".scenes.hidden.onnx", "broken");
         },
         std::nullopt},
        {"a second scenes model", [](const std::filesystem::path& f) { writeText(f / "scenes.trained.onnx", "other 1"); },
         "More than one model for scenes: "},
        {"a missing key", [](const std::filesystem::path& f) { std::filesystem::remove(f / "exit.handcam.v1.onnx"); },
         "No models for exit.handcam"},
        {"a model that does not load", [](const std::filesystem::path& f) { writeText(f / "landing.handcam.v1.onnx", "broken"); },
         "The model is missing landing.handcam"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir folder;
        writeModels(folder.path());
        c.extra(folder.path());
        auto vision = std::make_shared<test::FakeVision>();
        test::LogCapture logs;
        if (c.error) {
            try {
                AnalysisLoader loader(folder.path(), vision);
                ADD_FAILURE() << "a loader was made";
            } catch (const AnalysisLoader::Fail& e) {
                // Only the beginning is compared, so a case need not spell out what follows, such
                // as the text after "More than one model for scenes: ".
                EXPECT_EQ(std::string(e.what()).substr(0, c.error->size()), *c.error);
            }
            continue;
        }
        AnalysisLoader loader(folder.path(), vision);
        // Counted before the first analysis: the constructor loads every model, one per key.
        EXPECT_EQ(vision->loads, 7);
        auto frame = loader.analyseBlocking(picture(), 1.5);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->modelClassifications.size(), 7u);
        EXPECT_EQ(frame->modelClassifications.at("scenes").identifier, c.scenesLabel);
    }
}

// The fingerprint is made from file names alone; the contents do not enter it. Renaming a model
// therefore changes it, while new contents under the old name do not.
TEST(ModelFolder, FingerprintNamesTheModels) {
    test::TempDir folder;
    // An empty folder has no fingerprint, rather than the hash of an empty text.
    EXPECT_FALSE(AnalysisLoader::fingerprint(folder.path()));
    // Written before "a.x.onnx" although it sorts after it, so the expected text also shows that
    // the names are sorted.
    writeText(folder / "b.onnx", "x");
    writeText(folder / "a.x.onnx", "x");
    writeText(folder / "c.png", "x");
    // Neither the picture nor the dot file appears in the expected text. Of "a.x.onnx" only the
    // last extension is dropped, which leaves "a.x".
    writeText(folder / ".d.onnx", "x");
    // md5("a.x_b")
    EXPECT_EQ(AnalysisLoader::fingerprint(folder.path()), md5String(QByteArray("a.x_b")));
    // An MD5 hash has 16 bytes, written here as 32 hexadecimal digits.
    EXPECT_EQ(AnalysisLoader::fingerprint(folder.path())->size(), 32u);
}

TEST(BaselineModels, LabelsFollowTheColourRules) {
    auto vision = makeOpenCVVision();
    // Loaded once for all the cases, since they differ only in the picture.
    AnalysisLoader loader(VLM_MODEL_FOLDER, vision);
    struct Case {
        const char* name;
        Image image;
        // Holds only the keys whose label the case is about; for the others the test checks just
        // that a classification exists, through the count of seven.
        std::map<std::string, std::string> labels;
    };
    const Case cases[] = {
        {"sky", test::jumpPicture(640, 360, false, false, std::nullopt),
         {{"scenes", "v_freefall"}, {"exit.videographer", "after"}, {"exit.handcam", "after"}, {"opening.handcam", "before"},
          {"landing.videographer", "before"}}},
        // A face two-fifths of the picture high is close to the lens: the wrist camera's view.
        {"sky with a face", test::jumpPicture(640, 360, false, true, std::nullopt),
         {{"scenes", "h_freefall"}, {"exit.videographer", "after"}, {"opening.videographer", "before"}}},
        {"grass with a face", test::jumpPicture(640, 360, true, true, std::nullopt), {{"scenes", "h_landed"}}},
        {"grass", test::jumpPicture(640, 360, true, false, std::nullopt),
         {{"scenes", "v_landing"}, {"landing.videographer", "after"}, {"landing.handcam", "after"}, {"opening.handcam", "after"}}},
        {"aircraft interior", Image::filled(640, 360, cv::Scalar(25, 22, 20, 255)),
         {{"scenes", "v_pre_exit"}, {"exit.videographer", "before"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto frame = loader.analyseBlocking(c.image, 0);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->modelClassifications.size(), 7u);
        for (const auto& [key, label] : c.labels) {
            SCOPED_TRACE(key);
            EXPECT_EQ(frame->modelClassifications.at(key).identifier, label);
            // The right label is not enough: a narrow win over the other labels would fail here.
            EXPECT_GT(frame->modelClassifications.at(key).confidence, 0.6f);
        }
    }
}

// The scene model gets the height of the nearest face as a fraction of the picture's height, next
// to the picture itself. The classifier is called directly, so the height is chosen freely and
// needs no face in the picture.
TEST(BaselineModels, TheSceneModelReadsTheNearestFace) {
    auto vision = makeOpenCVVision();
    auto scenes = vision->loadClassifier(std::filesystem::path(VLM_MODEL_FOLDER) / "scenes.baseline3.onnx");
    const auto sky = test::jumpPicture(640, 360, false, false, std::nullopt);
    const auto grass = test::jumpPicture(640, 360, true, false, std::nullopt);
    struct Case {
        float faceHeight;
        const char* sky;
        const char* grass;
    };
    // The same two pictures are used throughout, so only the height can change the answer. At 0
    // and 0.1 the labels begin with "v_", at 0.3 and 0.6 with "h_"; the switch lies somewhere
    // between 0.1 and 0.3.
    for (const auto& c : {Case{0, "v_freefall", "v_landing"}, Case{0.1f, "v_freefall", "v_landing"},
                          Case{0.3f, "h_freefall", "h_landed"}, Case{0.6f, "h_freefall", "h_landed"}}) {
        SCOPED_TRACE(c.faceHeight);
        const auto onSky = scenes->classify(sky, {c.faceHeight});
        const auto onGrass = scenes->classify(grass, {c.faceHeight});
        // The model returns an observation for each of its ten labels, and the first is taken as
        // its answer.
        ASSERT_EQ(onSky.size(), 10u);
        EXPECT_EQ(onSky.front().identifier, c.sky);
        EXPECT_GT(onSky.front().confidence, 0.6f);
        EXPECT_EQ(onGrass.front().identifier, c.grass);
        EXPECT_GT(onGrass.front().confidence, 0.6f);
    }
    // A phase model takes the image alone: the cue changes nothing.
    auto exit = vision->loadClassifier(std::filesystem::path(VLM_MODEL_FOLDER) / "exit.handcam.baseline3.onnx");
    // Exact equality of the floats is meant: the same image must give the same result with either
    // height.
    EXPECT_EQ(exit->classify(sky, {0}).front().confidence, exit->classify(sky, {0.6f}).front().confidence);
}

TEST(BaselineModels, TheSceneModelTakesTheTelemetryPhaseOverThePicture) {
    // Between exit and opening the frame is freefall, then canopy, after the landing landed, whatever the
    // picture; before the exit the aircraft where the picture shows open sky, the picture's place where it shows
    // one on the ground; without a phase the picture decides.
    auto vision = makeOpenCVVision();
    auto scenes = vision->loadClassifier(std::filesystem::path(VLM_MODEL_FOLDER) / "scenes.baseline3.onnx");
    using P = test::JumpPlace;
    using Phase = TelemetryPhase;
    struct Case {
        // The place only selects the picture that is drawn; the model is not told it.
        P place;
        Phase phase;
        const char* far;  // no face
        const char* near; // the face half the picture high
    };
    // Several places come up under more than one phase, which separates the effect of the phase
    // from that of the picture. The freefallHorizon picture gives "v_opened" without a phase but
    // "v_freefall" in freefall, and the ground picture gives "v_landing" both without a phase and
    // before the exit.
    const std::vector<Case> cases{
        {P::freefallHorizon, Phase::unknown, "v_opened", "h_canopy"},
        {P::freefallHorizon, Phase::freefall, "v_freefall", "h_freefall"},
        {P::freefallGreySky, Phase::freefall, "v_freefall", "h_freefall"},
        {P::freefallGround, Phase::freefall, "v_freefall", "h_freefall"},
        {P::aircraft, Phase::freefall, "v_freefall", "h_freefall"},
        {P::sky, Phase::canopy, "v_opened", "h_canopy"},
        {P::freefallGreySky, Phase::canopy, "v_opened", "h_canopy"},
        {P::hangar, Phase::landed, "v_landing", "h_landed"},
        {P::canopy, Phase::landed, "v_landing", "h_landed"},
        {P::sky, Phase::aircraft, "v_pre_exit", "h_pre_exit"},
        {P::aircraft, Phase::aircraft, "v_pre_exit", "h_pre_exit"},
        {P::ground, Phase::aircraft, "v_landing", "h_landed"},
        {P::sky, Phase::unknown, "v_freefall", "h_freefall"},
        {P::ground, Phase::unknown, "v_landing", "h_landed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(test::placeName(c.place)) + " in phase " + std::to_string(int(c.phase)));
        test::SceneClipSpec spec;
        spec.place = c.place;
        const auto picture = test::scenePicture(spec, 3);
        // Each picture is classified twice, with no face and with one of half its height, so the
        // 14 cases make 28 checks. The phase settles the part of the jump and the face height the
        // "v_" or "h_" in front.
        for (const auto& [face, label] : {std::pair{0.f, c.far}, std::pair{0.5f, c.near}}) {
            const auto observations = scenes->classify(picture, {face, c.phase});
            EXPECT_EQ(observations.front().identifier, label) << "face " << face;
            EXPECT_GT(observations.front().confidence, 0.6f) << "face " << face;
        }
    }
}

TEST(FrameAnalysisRun, FillsTheRecordFromTheRequests) {
    test::TempDir folder;
    writeModels(folder.path());
    // Replaces the model written just before. Its classifier yields no entry for this key, so the
    // record below holds six classifications instead of seven.
    writeText(folder / "landing.handcam.v1.onnx", "none");
    auto vision = std::make_shared<test::FakeVision>();
    // The second face has no quality, and the record leaves it out: one FaceInfo is expected from
    // two faces.
    vision->faces = {{CGRect(0.1, 0.2, 0.3, 0.4), 0.7f}, {CGRect(0.5, 0.5, 0.1, 0.1), std::nullopt}};
    // Given in another order than the record must have. In the expected list the ratio of height
    // to width falls: 5, 4.5, 2.5, 1.25.
    vision->bodies = {CGRect(0, 0, 0.4, 1), CGRect(0.1, 0, 0.2, 1), CGRect(0.2, 0, 0.4, 0.5), CGRect(0.3, 0, 0.2, 0.9)};
    SaliencyObservation saliency;
    saliency.salientObjects = {CGRect(0.2, 0.2, 0.5, 0.5), CGRect(0, 0, 0.1, 0.1)};
    // Two floats of 4 bytes make a row of 8 bytes, and two rows make the 16 bytes of the buffer.
    // All four values are equal, so the hotspot expected below, (0, 1), is the result of a tie.
    saliency.heatMap = {2, 2, 8, HeatMap::PixelFormat::oneComponent32Float, std::vector<std::uint8_t>(16, 0)};
    vision->saliency = {saliency};
    AnalysisLoader loader(folder.path(), vision);

    auto frame = loader.analyseBlocking(picture(), 2.5);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->actualSeconds, 2.5);
    ASSERT_EQ(frame->faceInfos->size(), 1u);
    EXPECT_EQ(frame->faceInfos->front(), (FaceInfo{0.7f, CGRect(0.1, 0.2, 0.3, 0.4)}));
    EXPECT_EQ(*frame->humanRects, (std::vector<CGRect>{CGRect(0.1, 0, 0.2, 1), CGRect(0.3, 0, 0.2, 0.9), CGRect(0, 0, 0.4, 1),
                                                        CGRect(0.2, 0, 0.4, 0.5)}));
    EXPECT_EQ(frame->saliencyRect, CGRect(0.2, 0.2, 0.5, 0.5));
    EXPECT_EQ(frame->saliencyHotspot, (CGPoint{0, 1}));
    EXPECT_EQ(frame->modelClassifications.count("landing.handcam"), 0u);
    EXPECT_EQ(frame->modelClassifications.size(), 6u);
    // The models are told the largest face found, with or without a quality.
    vision->faces.push_back({CGRect(0.6, 0.1, 0.2, 0.55), std::nullopt});
    // The face heights are now 0.4, 0.1 and 0.55. The last one wins although it has no quality and
    // so never reaches faceInfos.
    ASSERT_TRUE(loader.analyseBlocking(picture(), 3));
    EXPECT_FLOAT_EQ(*vision->lastFaceHeight, 0.55f);

    vision->faces.clear();
    vision->bodies.clear();
    vision->saliency.clear();
    auto empty = loader.analyseBlocking(picture(), 0);
    ASSERT_TRUE(empty);
    // A request that found nothing leaves an empty list, not an absent one. The saliency fields
    // have no such empty value and stay unset.
    EXPECT_TRUE(empty->faceInfos && empty->faceInfos->empty());
    EXPECT_TRUE(empty->humanRects && empty->humanRects->empty());
    EXPECT_FALSE(empty->saliencyRect);
    EXPECT_FALSE(empty->saliencyHotspot);
    // Zero is how the models are told that there is no face.
    EXPECT_EQ(*vision->lastFaceHeight, 0.f);

    // This model loads and fails only when it classifies, so the constructor succeeds and the
    // error arises in the analysis.
    writeText(folder / "scenes.v1.onnx", "fail");
    AnalysisLoader failing(folder.path(), vision);
    test::LogCapture logs;
    // One failing classifier costs the whole frame: no partly filled record comes back. The error
    // is logged exactly once.
    EXPECT_FALSE(failing.analyseBlocking(picture(), 0));
    EXPECT_EQ(logs.texts(log::Error), std::vector<std::string>{"classification failed: classification failed on purpose"});
}

TEST(VisionSemaphoreTest, BoundsAndCancellation) {
    // A semaphore of its own, so permits of the shared one cannot disturb the counts.
    VisionSemaphore semaphore(2);
    {
        auto a = semaphore.acquire({});
        auto b = semaphore.acquire({});
        EXPECT_EQ(semaphore.available(), 0);
        CancellationSource source;
        // The cancellation may come before the wait begins or during it. Both permits are held by
        // a and b, so either way acquire can only end by throwing.
        std::thread canceller([&] { source.cancel(); });
        EXPECT_THROW(semaphore.acquire(source.token()), CancellationError);
        canceller.join();
        EXPECT_EQ(semaphore.available(), 0);
    }
    // Leaving the block destroyed a and b, and each gave its permit back.
    EXPECT_EQ(semaphore.available(), 2);
    CancellationSource cancelled;
    cancelled.cancel();
    // Here permits are free, so the wait succeeds and the count drops to 1. The token check then
    // throws, and the permit's destructor brings the count back to 2.
    EXPECT_THROW(semaphore.acquire(cancelled.token()), CancellationError);
    EXPECT_EQ(semaphore.available(), 2);

    // A cancelled analysis starts no vision work and leaves the permits as they were.
    test::TempDir folder;
    writeModels(folder.path());
    auto vision = std::make_shared<test::FakeVision>();
    // The loader is given the local semaphore, so the count checked at the end is the one its
    // analysis uses.
    AnalysisLoader loader(folder.path(), vision, &semaphore);
    EXPECT_THROW(loader.analyse(picture(), 0, cancelled.token()), CancellationError);
    EXPECT_EQ(vision->faceCalls, 0);
    EXPECT_EQ(semaphore.available(), 2);
}
