// Approvals in a process of their own, stopped with SIGKILL: after the restart, no work was done for an
// approval that the project file lacks.
#include "ProjectFakes.h"

#include "tests/support/KillChild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>

using namespace vlm;
using namespace vlm::test;
using namespace std::chrono_literals;

namespace {

ProjectRef savedStillsProject() {
    auto p = Project::make(nullptr, StillsSourceManager::make(nullptr), std::string("Import"), std::nullopt);
    p->save();
    return p;
}

pid_t approveInChild(const ProjectRef& p, const std::string& mode, const std::filesystem::path& marker) {
    std::filesystem::create_directories(marker);
    return startQuietChild(VLM_PROJECT_APPROVE_HELPER,
                           {p->projectPath().parent_path().string(), uuidText(p->id()), mode, marker.string()});
}

} // namespace

// Killed once the approval was set: on a full disk the approval is not in the file and its work never began;
// with room, its work began and the file holds it.
TEST(ProjectApprovalKill, AnApprovalActedOnIsInTheFileAfterAKill) {
    struct Case {
        const char* mode;
        const char* awaited; // the marker the kill waits for
        bool approvedAfter;
        bool captured;
    };
    const Case cases[] = {{"full", "tried", false, false}, {"room", "captured", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        ProjectEnv env;
        auto p = savedStillsProject();
        const auto marker = env.dir.path() / "marker";
        const pid_t child = approveInChild(p, c.mode, marker);
        const bool reached = spinUntil([&] { return std::filesystem::exists(marker / c.awaited); });
        ::kill(child, SIGKILL);
        waitForChild(child);
        ASSERT_TRUE(reached);
        auto again = Project::from(p->projectPath());
        ASSERT_TRUE(again);
        EXPECT_EQ(again->approved(), c.approvedAfter);
        EXPECT_EQ(std::filesystem::exists(marker / "captured"), c.captured);
    }
}

// Killed at moments spread over the approval: whenever its work has begun, the file holds the approval.
TEST(ProjectApprovalKill, WorkBegunMeansTheApprovalIsInTheFileWhereverTheKillFalls) {
    const int trials = envNumber("VLM_APPROVE_KILL_TRIALS", 8);
    for (int i = 0; i < trials; ++i) {
        SCOPED_TRACE(i);
        ProjectEnv env;
        auto p = savedStillsProject();
        const auto marker = env.dir.path() / "marker";
        const pid_t child = approveInChild(p, "room", marker);
        int status = 0;
        killAfter(child, std::chrono::milliseconds(20 * i), status);
        auto again = Project::from(p->projectPath());
        ASSERT_TRUE(again) << "the file parses whatever the moment";
        if (std::filesystem::exists(marker / "captured")) {
            EXPECT_TRUE(again->approved());
        }
    }
}

// Saves killed midway leave the file's temporary beside it; the next start's load takes it away and reads the
// project from the file under its name. Every other trial kills at a random moment, the rest once the helper,
// stopped again and again, is caught with a temporary (a fast disk makes it short-lived); at least one trial
// must have left a temporary, or the rule was never tried. VLM_SAVE_KILL_TRIALS sets the number of trials,
// VLM_SAVE_KILL_SEED repeats a run.
TEST(ProjectSaveKill, TheNextStartRemovesWhatAKilledSaveLeft) {
    const int trials = std::max(2, envNumber("VLM_SAVE_KILL_TRIALS", 12));
    const unsigned seed = unsigned(envNumber("VLM_SAVE_KILL_SEED", int(std::random_device{}() & 0x7fffffff)));
    SCOPED_TRACE("VLM_SAVE_KILL_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);
    int leftBehind = 0;
    for (int i = 0; i < trials; ++i) {
        const bool watched = i % 2 == 1;
        SCOPED_TRACE(std::to_string(i) +
                     (watched ? ", killed once a temporary shows" : ", killed at random"));
        ProjectEnv env;
        auto p = savedStillsProject();
        const auto temporaries = [&] {
            int n = 0;
            for (const auto& e : std::filesystem::directory_iterator(p->projectPath()))
                n += e.path().filename().string() != Project::fileName;
            return n;
        };
        const auto marker = env.dir.path() / "marker";
        const pid_t child = approveInChild(p, "saves", marker);
        const bool saving = spinUntil([&] { return std::filesystem::exists(marker / "saving"); });
        int status = 0;
        if (watched) {
            killWhenCaught(child, [&] { return temporaries() > 0; }, 10s, status);
        } else {
            // Within a few saves (each writes, flushes and renames).
            killAfter(child, std::chrono::microseconds(std::uniform_int_distribution<int>(0, 8000)(random)),
                      status);
        }
        ASSERT_TRUE(saving);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the saves ended before the kill: " << status;
        leftBehind += temporaries() > 0 ? 1 : 0;
        const auto loaded = Project::loadAll();
        ASSERT_EQ(loaded.size(), 1u);
        EXPECT_EQ(loaded[0]->id(), p->id());
        EXPECT_EQ(temporaries(), 0) << "the start takes the temporary away";
        EXPECT_TRUE(std::filesystem::is_regular_file(p->projectPath() / Project::fileName));
    }
    std::printf("%d save trials: %d left a temporary for the next start\n", trials, leftBehind);
    EXPECT_GT(leftBehind, 0) << "no trial was killed while a save's temporary was there";
}
