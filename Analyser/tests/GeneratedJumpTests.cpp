// Generated footage of whole jumps through the real `mirelet` with the baseline models the build ships, read by
// the application's allocation: the labels each baseline gives on each place of a jump, the clip types of a
// handcam jump and of a videographer jump, a wrist camera that never sees a face, two cameras without a
// QR card typed from their footage, and freefall pictures the colour rules misread typed from the camera's
// telemetry.
#include "Analyser/Analyser.h"
#include "Analyser/AnalysisClipQueries.h"
#include "Analyser/VisionQRDetector.h"
#include "Analyser/XPCVisionClient.h"
#include "AnalysisResults/ClipAnalysis.h"
#include "Velmora/Models/Clip/ClipAnalysisQueries.h"
#include "Velmora/Models/Clip/ClipTypeAdditions.h"
#include "Velmora/Models/Project/VideoSources.h"
#include "Velmora/Models/TypeAllocator/MultiSourceTypeAllocator.h"
#include "Velmora/Models/TypeAllocator/tests/AllocatorTestSupport.h"
#include "tests/support/MediaFixtures/CameraTelemetryFixture.h"
#include "tests/support/VisionFixtures/VisionFixtures.h"

#include <fmt/format.h>

#include <future>
#include <iostream>
#include <map>

namespace vlm::test {
namespace {

using T = ClipType;
using P = JumpPlace;
using F = FaceDistance;

struct Shot {
    std::string name;
    SceneClipSpec scene;
};

class GeneratedJump : public AllocatorEnvironment {
protected:
    TempDir home;
    std::filesystem::path dataFolder;
    std::shared_ptr<XPCVisionClient> client;
    std::shared_ptr<Analyser> analyser;
    std::unique_ptr<Dependencies::Override<AnalysisProviderKey>> provider;
    std::unique_ptr<Dependencies::Override<QRDetectorFactoryKey>> qr;
    Dependencies::Override<ClipAnalysisQueriesKey> m_queries{std::make_shared<AnalysisClipQueries>()};

    void SetUp() override {
        const std::filesystem::path serviceDir = VLM_SERVICE_DIR;
        dataFolder = useServiceHome(home.path(), serviceDir, "mirelet");
        XPCClientOptions options;
        options.serviceDirectory = serviceDir;
        options.clock = Clock::live();
        client = std::make_shared<XPCVisionClient>(options);
        AnalyserOptions analysing;
        analysing.client = client;
        analyser = std::make_shared<Analyser>(VLM_MODEL_FOLDER, dataFolder / "analysis", analysing);
        provider = std::make_unique<Dependencies::Override<AnalysisProviderKey>>(analyser);
        auto detectors = [this](const std::filesystem::path& path) -> std::unique_ptr<QRDetector> {
            return std::make_unique<VisionQRDetector>(path, client);
        };
        qr = std::make_unique<Dependencies::Override<QRDetectorFactoryKey>>(detectors);
    }
    void TearDown() override {
        qr.reset();
        provider.reset();
        analyser.reset();
        client.reset();
        clearServiceHome();
    }

    // The camera's files in an import folder of their own, made into clips as the import makes them.
    ClipList clipsOf(const std::string& importFolder, const std::vector<Shot>& shots) {
        folder = importFolder;
        // The files are written side by side; the clips are made in order.
        std::vector<std::future<void>> writing;
        for (const auto& shot : shots) {
            const auto path = importPath(shot.name);
            std::filesystem::create_directories(path.parent_path());
            writing.push_back(std::async(std::launch::async, [path, spec = shot.scene] { writeSceneClip(path, spec); }));
        }
        for (auto& w : writing)
            w.get();
        ClipList clips;
        for (const auto& shot : shots) {
            auto clip = drive(Clip::createAsync(ImportFile::make(importFolder, shot.name)));
            EXPECT_TRUE(clip) << shot.name;
            if (clip)
                clips.push_back(clip);
        }
        return clips;
    }
    // A source as the import workflow makes it: a handcam until the card or the footage says otherwise.
    VideoMediaSourceRef importedSource(const std::string& importFolder, const std::vector<Shot>& shots) {
        auto source = VideoMediaSource::make(CameraType::handcam, clipsOf(importFolder, shots));
        drive(source->findQRInfo());
        return source;
    }
    std::vector<ClipType> allocate(const std::vector<VideoMediaSourceRef>& sources) {
        MultiSourceTypeAllocator allocator(VideoSources::make(sources));
        drive(allocator.allocate(true));
        std::vector<ClipType> types;
        for (const auto& source : sources)
            for (const auto& clip : source->clips())
                types.push_back(clip->type());
        return types;
    }
    ClipAnalysisRef analysisOf(const ClipRef& clip) { return drive(analyser->analysisForVideo(clip->path())); }
};

SceneClipSpec scene(P place, F face, double seconds, std::optional<std::string> card = std::nullopt) {
    SceneClipSpec spec;
    spec.place = place;
    spec.face = face;
    spec.durationSeconds = seconds;
    spec.qrText = std::move(card);
    return spec;
}

// A jump as one camera films it: the card, the aircraft, the freefall, the canopy flight and the landing.
std::vector<Shot> jump(const std::string& tag, F face, std::optional<std::string> card) {
    std::vector<Shot> shots;
    if (card)
        shots.push_back({tag + "card.MP4", scene(P::card, F::none, 4, card)});
    shots.push_back({tag + "plane.MP4", scene(P::aircraft, face, 8)});
    shots.push_back({tag + "freefall.MP4", scene(P::sky, face, 20)});
    shots.push_back({tag + "canopy.MP4", scene(P::canopy, face, 10)});
    shots.push_back({tag + "landing.MP4", scene(P::ground, face, 12)});
    return shots;
}

using Maker = TelemetryMaker;

// The camera's clip of the footage with its accelerometer track (magnitude `g`) as the maker writes it.
SceneClipSpec withTelemetry(SceneClipSpec spec, Maker maker, const std::function<double(double)>& g) {
    addCameraTelemetry(spec, maker, spec.durationSeconds, g);
    return spec;
}

// A jump as a camera films it, the jump itself in one clip (3 s in the aircraft, the exit, 21 s of freefall,
// the opening, 6 s under canopy) whose picture is `look` throughout; then the canopy flight and the landing.
// With telemetry every clip carries the accelerometer of what happened while it was filmed. Small pictures:
// the faces are still found, and the files are written quickly.
std::vector<Shot> lookedJump(const std::string& tag, F face, const std::string& card, P look, Maker telemetry) {
    const auto aircraft = jumpAcceleration(1e9, 2e9);
    const auto canopy = jumpAcceleration(-1e9, -1e9 + 1);
    const auto landing = jumpAcceleration(-1e9, -1e9 + 1, 3);
    std::vector<std::pair<Shot, std::function<double(double)>>> shots{
        {{tag + "card.MP4", scene(P::card, F::none, 4, card)}, aircraft},
        {{tag + "plane.MP4", scene(P::aircraft, face, 6)}, aircraft},
        {{tag + "jump.MP4", scene(look, face, 30)}, jumpAcceleration(3, 24)},
        {{tag + "canopy.MP4", scene(P::canopy, face, 8)}, canopy},
        {{tag + "landing.MP4", scene(P::ground, face, 12)}, landing},
    };
    std::vector<Shot> out;
    for (auto& [shot, g] : shots) {
        shot.scene.width = 320;
        shot.scene.height = 180;
        shot.scene = withTelemetry(shot.scene, telemetry, g);
        out.push_back(shot);
    }
    return out;
}

// The label a model gives most often over a clip's frames, and its lowest confidence among them.
std::pair<std::string, float> commonLabel(const ClipAnalysis& analysis, const std::string& key) {
    std::map<std::string, int> counts;
    for (const auto& frame : analysis.analysis())
        if (auto it = frame.modelClassifications.find(key); it != frame.modelClassifications.end())
            ++counts[it->second.identifier];
    std::string best;
    for (const auto& [label, n] : counts)
        if (best.empty() || n > counts[best])
            best = label;
    float lowest = 1;
    for (const auto& frame : analysis.analysis())
        if (auto it = frame.modelClassifications.find(key); it != frame.modelClassifications.end() && it->second.identifier == best)
            lowest = std::min(lowest, it->second.confidence);
    return {best, lowest};
}

} // namespace

TEST_F(GeneratedJump, EachBaselineLabelsEachPlace) {
    struct Case {
        P place;
        F face;
        const char* scenes;
        const char* exit;    // exit.* models
        const char* opening; // opening.* models
        const char* landing; // landing.* models
    };
    // The phase models are asked only where their rules are plain ("" prints without a check): the exit
    // models see sky after the aircraft, the opening models sky before the ground, the landing models grass.
    const std::vector<Case> cases{
        {P::card, F::none, "v_pre_exit", "before", "", ""},
        {P::aircraft, F::none, "v_pre_exit", "before", "", "before"},
        {P::aircraft, F::far, "v_pre_exit", "before", "", "before"},
        {P::aircraft, F::near, "h_pre_exit", "before", "", "before"},
        {P::sky, F::none, "v_freefall", "after", "before", "before"},
        {P::sky, F::far, "v_freefall", "after", "before", "before"},
        {P::sky, F::near, "h_freefall", "after", "before", "before"},
        {P::canopy, F::none, "v_opened", "after", "", ""},
        {P::canopy, F::far, "v_opened", "after", "", ""},
        {P::canopy, F::near, "h_canopy", "", "", ""},
        {P::ground, F::none, "v_landing", "before", "after", "after"},
        {P::ground, F::far, "v_landing", "before", "after", "after"},
        {P::ground, F::near, "h_landed", "before", "after", "after"},
        {P::hangar, F::none, "other", "", "", ""},
        {P::hangar, F::near, "interview", "", "", ""},
    };
    std::vector<Shot> shots;
    for (const auto& c : cases)
        shots.push_back({fmt::format("{}_{}.MP4", placeName(c.place), int(c.face)),
                         scene(c.place, c.face, 2, c.place == P::card ? std::optional<std::string>("f:DZ-55:7:h") : std::nullopt)});
    const auto clips = clipsOf("2026_1218_1400#T", shots);
    ASSERT_EQ(clips.size(), cases.size());
    std::ostringstream table;
    table << fmt::format("{:<9} {:<10} {:<16} {:<14} {:<14} {:<14} {:<14} {:<14} {:<14}\n", "place", "face", "scenes",
                         "exit.v", "exit.h", "opening.v", "opening.h", "landing.v", "landing.h");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(shots[i].name);
        const auto analysis = analysisOf(clips[i]);
        ASSERT_TRUE(analysis);
        ASSERT_EQ(analysis->analysis().size(), 4u);
        std::vector<std::string> cells;
        for (const char* key : {"scenes", "exit.videographer", "exit.handcam", "opening.videographer", "opening.handcam",
                                "landing.videographer", "landing.handcam"}) {
            const auto [label, confidence] = commonLabel(*analysis, key);
            cells.push_back(fmt::format("{} {:.2f}", label, confidence));
            const std::string k = key;
            const char* expected = k == "scenes" ? c.scenes
                                   : k.rfind("exit", 0) == 0 ? c.exit
                                   : k.rfind("opening", 0) == 0 ? c.opening
                                                                : c.landing;
            if (!*expected)
                continue;
            EXPECT_EQ(label, expected) << key;
            // Every frame carries it, and the scene label confidently enough for the allocation to count it.
            for (const auto& frame : analysis->analysis())
                EXPECT_EQ(frame.modelClassifications.at(key).identifier, label) << key << " at " << frame.actualSeconds;
            if (k == "scenes") {
                EXPECT_GT(confidence, ClipAnalysis::sceneConfidenceThreshold) << key;
            }
        }
        table << fmt::format("{:<9} {:<10} {:<16} {:<14} {:<14} {:<14} {:<14} {:<14} {:<14}\n", placeName(c.place),
                             faceName(c.face), cells[0], cells[1], cells[2], cells[3], cells[4], cells[5], cells[6]);
    }
    std::cout << table.str();
}

TEST_F(GeneratedJump, AHandcamJumpIsTypedFromItsOwnFootage) {
    auto source = importedSource("2026_1218_1410#H", jump("h_", F::near, "f:DZ-55:7:h"));
    EXPECT_EQ(source->cameraType(), CameraType::handcam);
    ASSERT_TRUE(source->qrInfo());
    EXPECT_EQ(allocate({source}),
              (std::vector<ClipType>{T::qrCode, T::introInterview, T::freefall, T::canopy, T::landingAndInterview}));
    EXPECT_EQ(source->canopyClipCount(), 1);
    // Without telemetry the handcam's phase labels place the exit where the sky begins and the opening where
    // the open sky ends, so the freefall cut has both.
    const auto& freefall = source->clips()[2];
    const auto exitPoint = freefall->interestPoint(InterestType::exit);
    const auto openingPoint = freefall->interestPoint(InterestType::opening);
    ASSERT_TRUE(exitPoint && openingPoint);
    EXPECT_FALSE(exitPoint->unableToPosition());
    EXPECT_FALSE(openingPoint->unableToPosition());
    EXPECT_TRUE(exitPoint->aiLocationSeconds());
    EXPECT_TRUE(openingPoint->aiLocationSeconds());
    EXPECT_LT(exitPoint->locationSeconds(), 3.0);
    EXPECT_GT(openingPoint->locationSeconds(), 10.0);
}

TEST_F(GeneratedJump, TheInterviewAfterTheLandingIsTheClipWithTheStudentCloseUp) {
    // The student close to the wrist camera in front of the hangar is the interview; the hangar filmed after it
    // without the student is not, though the last clip would be taken for want of one.
    auto shots = jump("i_", F::near, "f:DZ-55:7:h");
    shots.push_back({"i_interview.MP4", scene(P::hangar, F::near, 10)});
    shots.push_back({"i_hangar.MP4", scene(P::hangar, F::none, 6)});
    auto source = importedSource("2026_1218_1500#I", shots);
    EXPECT_EQ(allocate({source}), (std::vector<ClipType>{T::qrCode, T::introInterview, T::freefall, T::canopy,
                                                          T::landing, T::exitInterview, T::regular}));
}

TEST_F(GeneratedJump, AVideographerJumpIsTypedFromItsOwnFootage) {
    auto source = importedSource("2026_1218_1420#V", jump("v_", F::far, "f:DZ-55:7:v"));
    EXPECT_EQ(source->cameraType(), CameraType::videographer);
    // The videographer's canopy flight comes before the landing and is hidden; the student's face in view from
    // the landing on makes it the landing and the interview, as the allocation does.
    EXPECT_EQ(allocate({source}),
              (std::vector<ClipType>{T::qrCode, T::introInterview, T::freefall, T::skip, T::landingAndInterview}));
}

TEST_F(GeneratedJump, AWristCameraThatNeverSeesAFaceKeepsTheTypeItWasGiven) {
    // The card says handcam: the sky clip is its freefall though the footage looks like a videographer's.
    auto carded = importedSource("2026_1218_1430#C", jump("c_", F::none, "f:DZ-55:7:h"));
    EXPECT_EQ(carded->cameraType(), CameraType::handcam);
    EXPECT_EQ(allocate({carded}), (std::vector<ClipType>{T::qrCode, T::introInterview, T::freefall, T::canopy, T::landing}));

    // No card, the staff set the camera: the same.
    auto staff = VideoMediaSource::make(CameraType::handcam, clipsOf("2026_1218_1440#S", jump("s_", F::none, std::nullopt)));
    EXPECT_EQ(allocate({staff}), (std::vector<ClipType>{T::introInterview, T::freefall, T::canopy, T::landing}));
}

TEST_F(GeneratedJump, TwoCamerasWithoutCardsAreTypedFromTheirFootage) {
    auto handcam = importedSource("2026_1218_1450#A", jump("a_", F::near, std::nullopt));
    auto videographer = importedSource("2026_1218_1450#B", jump("b_", F::far, std::nullopt));
    EXPECT_FALSE(handcam->qrInfo());
    EXPECT_FALSE(videographer->qrInfo());
    EXPECT_EQ(handcam->cameraType(), CameraType::handcam);
    EXPECT_EQ(videographer->cameraType(), CameraType::videographer);
    allocate({handcam, videographer});
    std::vector<ClipType> h, v;
    for (const auto& c : handcam->clips())
        h.push_back(c->type());
    for (const auto& c : videographer->clips())
        v.push_back(c->type());
    EXPECT_EQ(h, (std::vector<ClipType>{T::introInterview, T::freefall, T::canopy, T::landingAndInterview}));
    // One landing-plus-interview in a jump: the primary source's.
    EXPECT_EQ(v, (std::vector<ClipType>{T::introInterview, T::freefall, T::skip, T::landing}));

    // A camera whose footage is too short to tell stays as the import made it.
    auto brief = importedSource("2026_1218_1450#C", {{"c_sky.MP4", scene(P::sky, F::none, 4)}});
    EXPECT_EQ(brief->cameraType(), CameraType::handcam);
}

TEST_F(GeneratedJump, FreefallThatTheColourRulesMisreadIsTypedFromTheCamerasTelemetry) {
    // Freefall with the horizon behind the jumpers reads as canopy, a grey sky as elsewhere, the ground far below
    // as the aircraft: without telemetry the jump has no freefall (and loses the three movies cut from it);
    // the same pictures with the camera's accelerometer are typed by what happened.
    // A DJI camera's telemetry goes the same way.
    struct Case {
        CameraType camera;
        P look;
        std::vector<Maker> makers;
        // Without telemetry, as the colour rules type it: the handcam's misread freefall is its canopy (the
        // horizon) or plain footage (the grey sky); the videographer's is hidden, as the aircraft (the ground)
        // or the canopy flight before the landing (the horizon) would be.
        std::vector<ClipType> withoutTelemetry;
    };
    const std::vector<Case> cases{
        {CameraType::handcam, P::freefallHorizon, {Maker::goPro, Maker::none},
         {T::qrCode, T::introInterview, T::canopy, T::canopy, T::landingAndInterview}},
        {CameraType::handcam, P::freefallGreySky, {Maker::goPro, Maker::none},
         {T::qrCode, T::introInterview, T::regular, T::canopy, T::landingAndInterview}},
        {CameraType::videographer, P::freefallGround, {Maker::goPro, Maker::none},
         {T::qrCode, T::introInterview, T::skip, T::skip, T::landing}},
        {CameraType::videographer, P::freefallHorizon, {Maker::goPro, Maker::dji, Maker::none},
         {T::qrCode, T::introInterview, T::skip, T::skip, T::landing}}};
    std::ostringstream table;
    table << fmt::format("{:<13} {:<19} {:<10} {}\n", "camera", "freefall picture", "telemetry", "clip types");
    int n = 0;
    for (const auto& c : cases) {
        const bool handcam = c.camera == CameraType::handcam;
        for (const auto maker : c.makers) {
            const bool telemetry = maker != Maker::none;
            SCOPED_TRACE(fmt::format("{} {} telemetry {}", enumText(c.camera), placeName(c.look), makerName(maker)));
            const auto tag = fmt::format("{}{}_", handcam ? 'h' : 'v', n);
            auto source = importedSource(fmt::format("2026_1227_12{:02}#{}", n++, handcam ? 'H' : 'V'),
                                         lookedJump(tag, handcam ? F::near : F::far, handcam ? "f:DZ-55:7:h" : "f:DZ-55:7:v",
                                                    c.look, maker));
            ASSERT_EQ(source->cameraType(), c.camera);
            const auto types = allocate({source});
            std::string names;
            for (const auto type : types)
                names += (names.empty() ? "" : ", ") + clipType::displayName(type);
            table << fmt::format("{:<13} {:<19} {:<10} {}\n", enumText(c.camera), placeName(c.look), makerName(maker), names);
            const auto jump = drive(analyser->analysisForVideo(source->clips()[2]->path()));
            ASSERT_TRUE(jump);
            if (!telemetry) {
                EXPECT_FALSE(jump->telemetryMoments());
                EXPECT_EQ(types, c.withoutTelemetry) << names;
                continue;
            }
            ASSERT_TRUE(jump->telemetryMoments());
            EXPECT_NEAR(jump->telemetryMoments()->exit, 3, 1.5);
            EXPECT_NEAR(jump->telemetryMoments()->opening, 24, 1.5);
            // The canopy flight and the landing have no exit or opening of their own: their pictures decide.
            for (std::size_t i : {3u, 4u})
                EXPECT_FALSE(drive(analyser->analysisForVideo(source->clips()[i]->path()))->telemetryMoments());
            EXPECT_EQ(types, handcam ? (std::vector<ClipType>{T::qrCode, T::introInterview, T::freefall, T::canopy,
                                                              T::landingAndInterview})
                                     : (std::vector<ClipType>{T::qrCode, T::introInterview, T::freefall, T::skip,
                                                              T::landing}));
            // The freefall cut's exit comes from the telemetry, and the wrist camera's opening (the
            // videographer opens later than the student, and the trimmer places that opening on its own).
            const auto& freefall = source->clips()[2];
            const auto exitPoint = freefall->interestPoint(InterestType::exit);
            const auto openingPoint = freefall->interestPoint(InterestType::opening);
            ASSERT_TRUE(exitPoint && openingPoint);
            EXPECT_NEAR(exitPoint->locationSeconds(), 3, 1.5);
            if (handcam) {
                EXPECT_NEAR(openingPoint->locationSeconds(), 24, 1.5);
            }
        }
    }
    std::cout << table.str();
}

} // namespace vlm::test
