// A merge or a delete killed at every one of its steps: at the next start the projects are either as before
// or as after, never half of each, and no footage is gone. The killed process is this test program itself,
// run again on the disabled child case below with the step to die at.
#include "Velmora/Features/MissionControl/tests/ShellFixtures.h"

#include <QCoreApplication>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <set>

namespace vlm {
namespace {

namespace fs = std::filesystem;
using test::Camera;

constexpr const char* dirVar = "VLM_SHELL_KILL_DIR";
constexpr const char* stepVar = "VLM_SHELL_KILL_STEP";
constexpr const char* scenarioVar = "VLM_SHELL_KILL_SCENARIO";

// The child: builds the projects in the given folder and dies at the given checkpoint.
TEST(InterruptedChangeChild, DISABLED_Run) {
    const auto dir = fs::path(qEnvironmentVariable(dirVar).toStdString());
    const int killAt = qEnvironmentVariableIntValue(stepVar);
    const auto scenario = qEnvironmentVariable(scenarioVar);
    test::ShellEnv env;
    Dependencies::Override<ProjectFolderProviderKey> projects(std::make_shared<FixedFolderProvider>(dir / "projects2"));
    Dependencies::Override<ImportFolderProviderKey> imports(std::make_shared<FixedFolderProvider>(dir / "imports"));
    int step = 0;
    env.list.setCheckpoint([&](std::string_view) {
        if (++step == killAt)
            std::raise(SIGKILL);
    });
    auto video = env.loaded("Videographer", {{CameraType::videographer, "lnk"}}, false, test::booking(3, "Ada"));
    auto other = env.loaded("Other", {{CameraType::handcam, "other"}});
    std::ofstream(dir / "ids.txt") << uuidText(video->id()) << "\n" << uuidText(other->id()) << "\n";
    if (scenario == "merge") {
        auto hand = env.make("Handcam", {{CameraType::handcam, "lnk"}});
        env.list.add(hand);
    } else {
        env.list.deleteProjects({video, other});
    }
    env.settle();
}

class InterruptedChangeTest : public ::testing::Test {
protected:
    struct Outcome {
        bool killed = false;
        std::vector<ProjectRef> projects;
    };

    // Runs the child until the given step, then starts as the application does: finish, then load.
    Outcome runUntil(const QString& scenario, int step, const fs::path& dir) {
        QProcess child;
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(dirVar, QString::fromStdString(dir.string()));
        environment.insert(stepVar, QString::number(step));
        environment.insert(scenarioVar, scenario);
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_also_run_disabled_tests", "--gtest_filter=InterruptedChangeChild.*"});
        EXPECT_TRUE(child.waitForFinished(60000));
        Outcome outcome;
        outcome.killed = child.exitStatus() == QProcess::CrashExit;
        if (!outcome.killed) {
            EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
        }
        Dependencies::Override<ProjectFolderProviderKey> projects(
            std::make_shared<FixedFolderProvider>(dir / "projects2"));
        Dependencies::Override<ImportFolderProviderKey> imports(std::make_shared<FixedFolderProvider>(dir / "imports"));
        ProjectListVM::finishInterruptedChanges(dir / "projects2");
        outcome.projects = Project::loadAll();
        return outcome;
    }

    static std::vector<std::string> ids(const fs::path& dir) {
        std::ifstream in(dir / "ids.txt");
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }

    static void expectNoLeftovers(const fs::path& dir) {
        for (const auto& e : fs::directory_iterator(dir / "projects2"))
            EXPECT_FALSE(e.path().filename().string().starts_with(".")) << e.path();
        std::size_t footage = 0;
        for (const auto& e : fs::recursive_directory_iterator(dir / "imports"))
            footage += e.is_regular_file() ? 1 : 0;
        EXPECT_GE(footage, 2u); // every imported file is still there
    }

    test::ProjectEnv env; // test clock and fake services for the projects loaded here
};

TEST_F(InterruptedChangeTest, MergeKilledAtEveryStepLeavesBeforeOrAfter) {
    int step = 1;
    for (; step < 20; ++step) {
        SCOPED_TRACE(step);
        test::TempDir dir;
        const auto outcome = runUntil("merge", step, dir.path());
        const auto known = ids(dir.path());
        ASSERT_EQ(known.size(), 2u);
        std::set<std::string> loaded;
        ProjectRef merged;
        for (const auto& p : outcome.projects) {
            loaded.insert(uuidText(p->id()));
            if (p->videoSources() && p->videoSources()->sources().size() == 2)
                merged = p;
        }
        EXPECT_TRUE(loaded.count(known[1])); // the other jump is never touched
        if (merged) {
            EXPECT_FALSE(loaded.count(known[0])) << "merged and its source both present";
            EXPECT_EQ(merged->name(), "Ada");
            EXPECT_EQ(outcome.projects.size(), 2u);
        } else {
            EXPECT_TRUE(loaded.count(known[0])) << "source gone without its merged project";
            EXPECT_EQ(outcome.projects.size(), 2u);
        }
        expectNoLeftovers(dir.path());
        if (!outcome.killed)
            break;
    }
    EXPECT_GE(step, 5); // journal, merged project, source deletes, journal removed
    EXPECT_LT(step, 20);
}

TEST_F(InterruptedChangeTest, DeleteKilledAtEveryStepLeavesEachProjectWholeOrGone) {
    int step = 1;
    for (; step < 20; ++step) {
        SCOPED_TRACE(step);
        test::TempDir dir;
        const auto outcome = runUntil("delete", step, dir.path());
        for (const auto& p : outcome.projects) {
            EXPECT_TRUE(p->videoSources()); // a loaded project is whole
            EXPECT_TRUE(fs::is_regular_file(p->projectPath() / Project::fileName));
        }
        // Killed once the folder is renamed aside, that project's delete completes at the start.
        EXPECT_EQ(outcome.projects.size(), outcome.killed ? 2u - static_cast<std::size_t>(step) : 0u);
        expectNoLeftovers(dir.path());
        if (!outcome.killed)
            break;
    }
    EXPECT_EQ(step, 3); // one rename aside per project, then the run ends
}

} // namespace
} // namespace vlm
