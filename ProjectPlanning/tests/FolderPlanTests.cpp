/*
 * Plans a fixture jump and compares the results with stored golden JSON, with plans made from
 * altered inputs, and with what the vlm-plan tool prints. The suite shares one FixtureJump, built
 * once, so tests leave it unchanged and work on a copy or on changed options when they need
 * different input. Plans are compared as JSON, which works because the options number audio groups
 * from 1 by default. Before a golden comparison, portable replaces the fixture's temporary
 * location with a fixed marker.
 */
#include "ProjectPlanning/FolderPlan.h"
#include "ProjectPlanning/tests/FixtureJump.h"

#include "Music/MusicStore.h"
#include "RenderPlanner/TelemetryFlipFinder.h"
#include "tests/support/MediaFixtures/DropzoneMusic.h"
#include "TYHelpers/DataHelpers.h"

#include <QProcess>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace vlm::test {
namespace {

class FolderPlanTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_jump = new FixtureJump(); }
    static void TearDownTestSuite() {
        delete s_jump;
        s_jump = nullptr;
    }

    // run drives the coroutine to its end, so the tests get a finished plan.
    static RenderPlan plan(const PlanRequest& request, FolderPlanOptions options) {
        return run(FolderPlan::make(s_jump->projectFolder(), request, std::move(options)));
    }
    static RenderPlan plan(const PlanRequest& request) { return plan(request, s_jump->options()); }

    static fs::path goldenPath(const RenderType& type) {
        return fs::path(VLM_FOLDER_GOLDEN_DIR) / (type.id() + ".json");
    }
    // Compares parsed JSON, so whitespace and key order do not matter. With VLM_UPDATE_GOLDEN set,
    // the file is rewritten first and then read back; the ofstream is a temporary, so it is closed
    // before the read. The ASSERT leaves this helper, not the calling test.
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
        // Compared through JSON, so a field that toJson writes and fromJson drops would show up
        // here.
        EXPECT_EQ(RenderPlan::fromJson(made.toJson()).toJson(), made.toJson()) << "reads back as written";
    }
}

TEST_F(FolderPlanTest, TheComboFreefallShowsTheHandcamsFlipInSlowMotion) {
    // The roll in the handcam's telemetry, as the planner asks for it.
    const auto flip = run(TelemetryFlipFinder().firstFlipTime(s_jump->importFolder() / "H04-freefall.mp4", 15, 70));
    ASSERT_TRUE(flip);
    // The fixture writes a one-second roll starting at 40 s, and 15 and 70 are the freefall's exit
    // and opening points. The finder should answer shortly before the roll, between 39.3 and 39.9
    // s.
    EXPECT_NEAR(*flip, 39.6, 0.3);

    // Without telemetry (a copy of the folder whose freefall file has none) the plan has no flip.
    const RenderType combo{RenderKind::main, RenderSource::both};
    const auto withFlip = plan({combo}).toJson();
    TempDir copy;
    fs::copy(s_jump->root(), copy.path(), fs::copy_options::recursive);
    const auto still = copy / "imports" / kImport / "H04-freefall.mp4";
    // Without a roll, writeFootage makes a file of two seconds and no telemetry track; the project
    // file still gives the clip as 80 s.
    writeFootage(still, 80, false);
    // Caches the same faces for the replaced file, so that the freefall does not lose its analysis
    // along with its telemetry.
    writeAnalysis(copy / "analysis", still, 80, handcamFaces);
    auto options = s_jump->options();
    options.importsFolder = copy / "imports";
    options.analysisCacheFolder = copy / "analysis";
    const auto noFlip = run(FolderPlan::make(copy / "projects2" / kProjectId, {combo}, options)).toJson();

    const auto slowSteps = [](const Json& plan) {
        int n = 0;
        // Each true adds 1, so the result is the number of slow-motion steps.
        for (const auto& step : plan.at("videoSteps"))
            n += step.at("isSlowmo").get<bool>();
        return n;
    };
    // EXPECT_TRUE keeps a failure from printing both plans in full.
    EXPECT_TRUE(withFlip != noFlip);
    EXPECT_GT(slowSteps(withFlip), slowSteps(noFlip));
}

TEST_F(FolderPlanTest, TheClipsAnalysesShapeThePlan) {
    auto without = s_jump->options();
    TempDir empty;
    // The fingerprint stays set, so the clips go through the cache lookup, find nothing and are
    // planned with empty analyses.
    without.analysisCacheFolder = empty.path();
    int differ = 0;
    // Adds 1 for each recipe whose plan changes when the analyses are gone.
    for (const auto& type : RenderType::allTypes())
        differ += plan({type}).toJson() != plan({type}, without).toJson();
    EXPECT_GE(differ, 6) << "the selfies and moments without a face come from the analyses";
}

TEST_F(FolderPlanTest, TheToolPrintsTheSamePlans) {
    for (const char* id : {"main_both", "highlights_selfie"}) {
        SCOPED_TRACE(id);
        QProcess tool;
        // Passes the same folders and fingerprint as the fixture's options, so the tool's output
        // can be held to the same golden files.
        tool.start(QString::fromStdString((binDir() / "vlm-plan").string()),
                   {QString::fromStdString(s_jump->projectFolder().string()), id, "--imports",
                    QString::fromStdString((s_jump->root() / "imports").string()), "--analysis",
                    QString::fromStdString(s_jump->analysisFolder().string()), "--fingerprint", kFingerprint});
        // Waits up to two minutes; the exit code and output mean nothing until the process has
        // ended.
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
    // Mistakes in the arguments exit with 2, a folder without a project with 1.
    const Row rows[] = {
        {{QString::fromStdString(s_jump->projectFolder().string()), "main_everyone"}, 2, "unknown render type"},
        {{QString::fromStdString((s_jump->root() / "nothing").string()), "main_both"}, 1, "no readable project"},
        {{QString::fromStdString(s_jump->projectFolder().string()), "main_both", "--imports"}, 2, "needs a value"},
        {{QString::fromStdString(s_jump->projectFolder().string()), "main_both", "--no-such"}, 2, "unknown option"},
    };
    for (const auto& row : rows) {
        QProcess tool;
        tool.start(QString::fromStdString((binDir() / "vlm-plan").string()), row.args);
        ASSERT_TRUE(tool.waitForFinished(120000));
        EXPECT_EQ(tool.exitCode(), row.exitCode) << row.says;
        EXPECT_NE(tool.readAllStandardError().toStdString().find(row.says), std::string::npos) << row.says;
        // Errors go to standard error alone, so a reader of standard output does not mistake a
        // message for a plan.
        EXPECT_TRUE(tool.readAllStandardOutput().isEmpty());
    }
}

TEST_F(FolderPlanTest, MusicComesFromTheMusicFolderTheSameForTheSameProject) {
    TempDir music;
    const MusicStore store(music.path());
    // Several tracks give the picker a real choice, so getting the same one twice says something.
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
        // The audio goes where the store expects it for this variant's key, beside the sidecar
        // just written.
        writeMusicAudio(store.audioURL(*v.fileKey()));
    }
    auto options = s_jump->options();
    options.musicFolder = music.path();
    const RenderType type{RenderKind::main, RenderSource::videographer};
    const auto first = plan({type}, options);
    ASSERT_TRUE(first.musicSource());
    // rfind with position 0 can match only at the start, so 0 means that the path begins with the
    // music folder.
    EXPECT_EQ(first.musicSource()->url.toLocalFile().toStdString().rfind(music.path().string(), 0), 0u);
    // Planned anew with the same project id, which the music provider receives, so the choice must
    // repeat.
    const auto again = plan({type}, options).toJson();
    EXPECT_TRUE(again == first.toJson()) << Json::diff(first.toJson(), again).dump(1);
    EXPECT_FALSE(plan({type}).musicSource()) << "no music folder, no music";
}

} // namespace
} // namespace vlm::test
