#include "ProjectPlanning/FolderPlan.h"

#include "AnalyserCache/AnalysisFileCache.h"
#include "AnalysisResults/ClipAnalysis.h"
#include "GoProParser/tests/GpmfTestWriter.h"
#include "Music/MusicStore.h"
#include "RenderPlanner/TelemetryFlipFinder.h"
#include "TYHelpers/DataHelpers.h"
#include "tests/support/MediaFixtures/MediaFixtureWriter.h"
#include "tests/support/TestSupport.h"


#include <QProcess>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace vlm {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr const char* kProjectId = "5D1C3B2A-0F9E-4D8C-B7A6-954433221100";
constexpr const char* kImport = "2026_1215_1931";
constexpr const char* kFingerprint = "fixturemodels";

struct ClipSpec {
    const char* file;
    const char* type;
    double seconds;
    std::vector<std::pair<const char*, double>> points;
    double leftTrim = 0, rightTrim = 0;
    std::optional<std::pair<double, double>> censor = std::nullopt;
    std::optional<bool> listen = std::nullopt;
};

// A face in every analysed frame, of the given quality over time, into the analysis cache.
void writeAnalysis(const fs::path& cacheFolder, const fs::path& video, double seconds,
                   const std::function<double(double)>& quality) {
    std::vector<FrameAnalysis> frames;
    for (double t = 0; t < seconds; t += ClipAnalysis::interval) {
        FrameAnalysis f;
        f.actualSeconds = t;
        f.faceInfos = std::vector<FaceInfo>{{float(quality(t)), CGRect(0.4, 0.3, 0.2, 0.3)}};
        f.humanRects = std::vector<CGRect>{CGRect(0.3, 0.1, 0.4, 0.8)};
        f.saliencyRect = CGRect(0.25, 0.1, 0.5, 0.8);
        frames.push_back(std::move(f));
    }
    const ClipAnalysis analysis(std::move(frames), CGSize{1920, 1080});
    const AnalysisFileCache cache(cacheFolder, kFingerprint);
    std::ofstream(cache.cacheKeyForVideo(video).path) << analysis.toJson().dump();
}

// The handcam's freefall: the face lost now and then, best from 36 s to 40 s.
double handcamFaces(double t) {
    return (t >= 24 && t <= 26) || (t >= 52 && t <= 53) ? 0.0 : t >= 36 && t <= 40 ? 0.9 : 0.5;
}

// Small stand-in footage: two frames, or with telemetry as long as the clip.
void writeFootage(const fs::path& file, double seconds, bool withRoll) {
    test::MediaFixtureSpec spec;
    spec.width = 64;
    spec.height = 36;
    spec.frameRateNum = 1;
    spec.durationSeconds = withRoll ? seconds : 2;
    if (withRoll) {
        // A full forward roll from 40 s to 41 s.
        const auto payloads = test::gpmf::pitchTurnPayloads(int(seconds), 40.0, 1.0);
        test::FixtureDataTrack track;
        for (std::size_t i = 0; i < payloads.size(); ++i)
            track.samples.push_back({double(i), 1.0, payloads[i]});
        spec.dataTracks.push_back(track);
    }
    test::writeMediaFixture(file, spec);
}

// One tandem jump filmed by both cameras, as a project folder with its imported clips, the analyses of three
// of them in the analysis cache and the handcam's freefall carrying a forward roll in its telemetry.
class FixtureJump {
public:
    FixtureJump() {
        const std::vector<ClipSpec> videographer = {
            {"V00-qr.mp4", "qr_code", 4, {}},
            {"V01-hello.mp4", "intro_interview", 12, {}},
            {"V02-story.mp4", "regular", 8, {}},
            {"V03-story.mp4", "regular", 9, {}},
            {"V04-story.mp4", "regular", 10, {}},
            {"V05-freefall.mp4", "freefall", 90, {{"exit", 20}, {"opening", 75}}, 5, 5},
            {"V06-plane.mp4", "regular", 6, {}},
            {"V07-landing.mp4", "landing", 15, {{"landing", 8}}},
            {"V08-interview.mp4", "exit_interview", 20, {}},
            {"V09-after.mp4", "regular", 7, {}},
        };
        const std::vector<ClipSpec> handcam = {
            {"H01-hello.mp4", "intro_interview", 10, {}},
            {"H02-story.mp4", "regular", 8, {}},
            {"H03-story.mp4", "regular", 6, {}},
            {"H04-freefall.mp4", "freefall", 80, {{"exit", 15}, {"opening", 70}}},
            {"H05-canopy.mp4", "canopy", 30, {}, 0, 0, std::pair{12.0, 14.0}},
            {"H06-canopy.mp4", "canopy", 40, {}},
            {"H07-landing.mp4", "landing_and_interview", 25, {{"landing", 10}}, 0, 0, std::nullopt, true},
            {"H08-after.mp4", "regular", 5, {}},
        };
        fs::create_directories(importFolder());
        for (const auto* list : {&videographer, &handcam})
            for (const auto& c : *list)
                writeFootage(importFolder() / c.file, c.seconds, std::string(c.file) == "H04-freefall.mp4");

        // Faces: the videographer's freefall is best around 40 s, its landing around 9 s; the handcam's freefall
        // loses the face now and then.
        writeAnalysis(analysisFolder(), importFolder() / "V05-freefall.mp4", 90,
                      [](double t) { return t >= 38 && t <= 46 ? 0.9 : 0.3; });
        writeAnalysis(analysisFolder(), importFolder() / "V07-landing.mp4", 15,
                      [](double t) { return t >= 8.5 && t <= 10 ? 0.8 : 0.2; });
        writeAnalysis(analysisFolder(), importFolder() / "H04-freefall.mp4", 80, handcamFaces);

        const Json sources = {{"manuallySetPrimary", false},
                              {"sources", {source("videographer", true, videographer), source("handcam", false, handcam)}}};
        const Json project = {{"id", kProjectId},
                              {"version", 2},
                              {"created", 787520000.0},
                              {"renderedInfo", nullptr},
                              {"videoSources", sources},
                              {"stillsSources", {{"source", nullptr}, {"deletedPhotos", Json::array()}}},
                              {"approved", false}};
        fs::create_directories(projectFolder());
        std::ofstream(projectFolder() / "project2.json") << project.dump(2);
    }

    fs::path root() const { return m_dir.path(); }
    fs::path projectFolder() const { return root() / "projects2" / kProjectId; }
    fs::path importFolder() const { return root() / "imports" / kImport; }
    fs::path analysisFolder() const { return root() / "analysis"; }

    FolderPlanOptions options() const {
        FolderPlanOptions o;
        o.importsFolder = root() / "imports";
        o.analysisCacheFolder = analysisFolder();
        o.analysisFingerprint = kFingerprint;
        return o;
    }

    // The plan's JSON with the fixture's location replaced, so it reads the same wherever the fixture is.
    std::string portable(const Json& plan) const {
        std::string text = plan.dump(2);
        const std::string from = root().string();
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at))
            text.replace(at, from.size(), "$FIXTURE");
        return text;
    }

private:
    static Json source(const char* camera, bool primary, const std::vector<ClipSpec>& specs) {
        Json clips = Json::array();
        int n = 0;
        for (const auto& c : specs) {
            Json points = Json::array();
            for (const auto& [type, at] : c.points)
                points.push_back({{"interestType", type},
                                  {"aiLocationSeconds", nullptr},
                                  {"accelerometerLocationSeconds", nullptr},
                                  {"manualLocationSeconds", at},
                                  {"locationSeconds", at}});
            Json censor = Json::array();
            if (c.censor)
                censor.push_back({{"start", c.censor->first}, {"end", c.censor->second}});
            clips.push_back({{"id", QUuid(uint(primary ? 0x100 : 0x200) + uint(++n), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)
                                        .toString(QUuid::WithoutBraces)
                                        .toUpper()
                                        .toStdString()},
                             {"file", {{"folderName", kImport}, {"fileName", c.file}}},
                             {"type", c.type},
                             {"duplicate", "regular"},
                             {"leftTrimSeconds", c.leftTrim},
                             {"rightTrimSeconds", c.rightTrim},
                             {"aiLeftTrimSeconds", 0.0},
                             {"aiRightTrimSeconds", 0.0},
                             {"interestPoints", points},
                             {"duration", {{"epoch", 0}, {"flags", 1}, {"timescale", 120}, {"value", int(c.seconds * 120)}}},
                             {"resolution", {1920.0, 1080.0}},
                             {"orientation", "up"},
                             {"trackPreferredOrientation", "up"},
                             {"listenToCustomerNullable", c.listen ? Json(*c.listen) : Json(nullptr)},
                             {"censorRanges", censor}});
        }
        return {{"cameraInfo", nullptr}, {"cameraType", camera}, {"clips", clips}, {"primary", primary}, {"qrInfo", nullptr}};
    }

    test::TempDir m_dir;
};

class FolderPlanTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_jump = new FixtureJump(); }
    static void TearDownTestSuite() {
        delete s_jump;
        s_jump = nullptr;
    }

    static RenderPlan plan(const PlanRequest& request, FolderPlanOptions options) {
        return test::run(FolderPlan::make(s_jump->projectFolder(), request, std::move(options)));
    }
    static RenderPlan plan(const PlanRequest& request) { return plan(request, s_jump->options()); }

    static fs::path goldenPath(const RenderType& type) {
        return fs::path(VLM_FOLDER_GOLDEN_DIR) / (type.id() + ".json");
    }
    static void expectGolden(const std::string& actual, const fs::path& path) {
        if (std::getenv("VLM_UPDATE_GOLDEN"))
            std::ofstream(path) << actual << "\n";
        std::ifstream in(path);
        ASSERT_TRUE(in) << "missing golden plan " << path;
        const auto expected = Json::parse(in);
        const auto got = Json::parse(actual);
        EXPECT_EQ(got, expected) << "plan differs from " << path << ":\n" << Json::diff(expected, got).dump(1);
    }

    static FixtureJump* s_jump;
};

FixtureJump* FolderPlanTest::s_jump = nullptr;

TEST_F(FolderPlanTest, GoldenPlansOfEveryRecipeFromAFixtureFolder) {
    for (const auto& type : RenderType::allTypes()) {
        SCOPED_TRACE(type.id());
        const auto made = plan({type});
        expectGolden(s_jump->portable(made.toJson()), goldenPath(type));
        EXPECT_EQ(RenderPlan::fromJson(made.toJson()).toJson(), made.toJson()) << "reads back as written";
    }
}

TEST_F(FolderPlanTest, TheComboFreefallShowsTheHandcamsFlipInSlowMotion) {
    // The roll in the handcam's telemetry, as the planner asks for it.
    const auto flip = test::run(TelemetryFlipFinder().firstFlipTime(s_jump->importFolder() / "H04-freefall.mp4", 15, 70));
    ASSERT_TRUE(flip);
    EXPECT_NEAR(*flip, 39.6, 0.3);

    // Without telemetry (a copy of the folder whose freefall file has none) the plan has no flip.
    const RenderType combo{RenderKind::main, RenderSource::both};
    const auto withFlip = plan({combo}).toJson();
    test::TempDir copy;
    fs::copy(s_jump->root(), copy.path(), fs::copy_options::recursive);
    const auto still = copy / "imports" / kImport / "H04-freefall.mp4";
    writeFootage(still, 80, false);
    writeAnalysis(copy / "analysis", still, 80, handcamFaces);
    auto options = s_jump->options();
    options.importsFolder = copy / "imports";
    options.analysisCacheFolder = copy / "analysis";
    const auto noFlip = test::run(FolderPlan::make(copy / "projects2" / kProjectId, {combo}, options)).toJson();

    const auto slowSteps = [](const Json& plan) {
        int n = 0;
        for (const auto& step : plan.at("videoSteps"))
            n += step.at("isSlowmo").get<bool>();
        return n;
    };
    EXPECT_TRUE(withFlip != noFlip);
    EXPECT_GT(slowSteps(withFlip), slowSteps(noFlip));
}

TEST_F(FolderPlanTest, TheClipsAnalysesShapeThePlan) {
    auto without = s_jump->options();
    test::TempDir empty;
    without.analysisCacheFolder = empty.path();
    int differ = 0;
    for (const auto& type : RenderType::allTypes())
        differ += plan({type}).toJson() != plan({type}, without).toJson();
    EXPECT_GE(differ, 6) << "the selfies and moments without a face come from the analyses";
}

TEST_F(FolderPlanTest, TheToolPrintsTheSamePlans) {
    for (const char* id : {"main_both", "highlights_selfie"}) {
        SCOPED_TRACE(id);
        QProcess tool;
        tool.start(QString::fromStdString((test::binDir() / "vlm-plan").string()),
                   {QString::fromStdString(s_jump->projectFolder().string()), id, "--imports",
                    QString::fromStdString((s_jump->root() / "imports").string()), "--analysis",
                    QString::fromStdString(s_jump->analysisFolder().string()), "--fingerprint", kFingerprint});
        ASSERT_TRUE(tool.waitForFinished(120000));
        EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
        const auto printed = Json::parse(tool.readAllStandardOutput().toStdString());
        expectGolden(s_jump->portable(printed), goldenPath(*FolderPlan::renderType(id)));
    }

    struct Row {
        QStringList args;
        int exitCode;
        const char* says;
    };
    const Row rows[] = {
        {{QString::fromStdString(s_jump->projectFolder().string()), "main_everyone"}, 2, "unknown render type"},
        {{QString::fromStdString((s_jump->root() / "nothing").string()), "main_both"}, 1, "no readable project"},
        {{QString::fromStdString(s_jump->projectFolder().string()), "main_both", "--imports"}, 2, "unknown option"},
    };
    for (const auto& row : rows) {
        QProcess tool;
        tool.start(QString::fromStdString((test::binDir() / "vlm-plan").string()), row.args);
        ASSERT_TRUE(tool.waitForFinished(120000));
        EXPECT_EQ(tool.exitCode(), row.exitCode) << row.says;
        EXPECT_NE(tool.readAllStandardError().toStdString().find(row.says), std::string::npos) << row.says;
        EXPECT_TRUE(tool.readAllStandardOutput().isEmpty());
    }
}

TEST_F(FolderPlanTest, MusicComesFromTheMusicFolderTheSameForTheSameProject) {
    test::TempDir music;
    const MusicStore store(music.path());
    for (const char* slug : {"anthem", "breeze", "cascade"}) {
        MusicVariant v;
        v.id = 1;
        v.slug = slug;
        v.name = std::string(slug) + "-240";
        v.title = slug;
        v.durationMs = 240000;
        v.crescendosMs = {60000, 120000};
        v.checksum = std::string(slug) + "==";
        store.writeSidecar(v);
        std::ofstream(store.audioURL(*v.fileKey())) << "audio";
    }
    auto options = s_jump->options();
    options.musicFolder = music.path();
    const RenderType type{RenderKind::main, RenderSource::videographer};
    const auto first = plan({type}, options);
    ASSERT_TRUE(first.musicSource());
    EXPECT_EQ(first.musicSource()->url.toLocalFile().toStdString().rfind(music.path().string(), 0), 0u);
    const auto again = plan({type}, options).toJson();
    EXPECT_TRUE(again == first.toJson()) << Json::diff(first.toJson(), again).dump(1);
    EXPECT_FALSE(plan({type}).musicSource()) << "no music folder, no music";
}

} // namespace
} // namespace vlm
