// A camera import in a child process, killed with SIGKILL at random moments: whatever it left, every file under
// its final name holds the camera's bytes, and the next start either finishes the folder (every file landed)
// or reports it; nothing on the camera is lost (it deletes only after a finished import).
// VLM_MTP_KILL_TRIALS sets the number of trials, VLM_MTP_KILL_SEED repeats a run.
#include "MTPTestSupport.h"

#include "VLMHelpers/FilePath.h"
#include "Velmora/Models/Folders/FolderProvider.h"
#include "Velmora/Models/Importer/ImportFolder.h"
#include "Velmora/Models/Importer/ImportPaths.h"
#include "tests/support/KillChild.h"
#include "Velmora/Models/Importer/tests/KilledImportChecks.h"

#include <fmt/format.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include <sys/wait.h>

namespace vlm::test {
namespace {

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class MTPImportKillTest : public ::testing::Test {
protected:
    TempDir temp;
    fs::path imports = temp.path() / "imports";
    Dependencies::Override<ImportFolderProviderKey> useImports{std::make_shared<FixedFolderProvider>(imports)};
    std::map<std::string, std::string> clips;

    MTPImportKillTest() {
        fs::create_directories(imports);
        for (const auto& [name, size] : killTrialClips())
            clips[name] = cameraBytes(name, size);
    }

    pid_t startImport() { return startQuietChild(VLM_MTP_IMPORT_KILL_HELPER, {imports.string()}); }

    std::vector<fs::path> importFolders() const {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(imports))
            out.push_back(e.path());
        return out;
    }

    NextStartTally tally;

    void expectLandedFilesIntact(const fs::path& folder) {
        test::expectLandedFilesIntact(
            folder, [this](const std::string& name) -> std::optional<std::string> {
                const auto clip = clips.find(name);
                return clip == clips.end() ? std::nullopt : std::optional(clip->second);
            },
            readAll);
    }
    void expectNextStartDecides(const fs::path& folder, bool childFinished) {
        tally.expectDecided(folder, childFinished, clips.size());
    }
};

TEST_F(MTPImportKillTest, KilledAtRandomMomentsTheCopiesStayWholeAndTheNextStartDecides) {
    const int trials = std::max(10, envNumber("VLM_MTP_KILL_TRIALS", 16));
    const unsigned seed = unsigned(envNumber("VLM_MTP_KILL_SEED", int(std::random_device{}() & 0x7fffffff)));
    SCOPED_TRACE(fmt::format("VLM_MTP_KILL_SEED={}", seed));
    std::mt19937 random(seed);

    // Imports left to finish tell how long a whole one takes here (the quicker of two: the first starts cold).
    auto whole = Steady::duration::max();
    for (int run = 0; run < 2; ++run) {
        fs::remove_all(imports);
        fs::create_directories(imports);
        const auto started = Steady::now();
        const int status = waitForChild(startImport());
        whole = std::min(whole, Steady::now() - started);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the helper's import failed: " << status;
    }
    ASSERT_EQ(importFolders().size(), 1u);
    expectLandedFilesIntact(importFolders()[0]);
    expectNextStartDecides(importFolders()[0], true);

    int killedMidway = 0;
    for (int trial = 0; trial < trials; ++trial) {
        fs::remove_all(imports);
        fs::create_directories(imports);
        // Most kills land in the copies, which take the later part of the run (connecting comes first).
        const auto delay = std::chrono::duration_cast<Steady::duration>(
            whole * std::uniform_real_distribution<double>(0.3, 1.05)(random));
        SCOPED_TRACE(fmt::format("trial {} killed after {} us", trial,
                                 std::chrono::duration_cast<std::chrono::microseconds>(delay).count()));
        int trialStatus = 0;
        const auto outcome = killAfter(startImport(), delay, trialStatus);
        ASSERT_NE(outcome, KillOutcome::otherwise) << trialStatus;
        const bool finished = outcome == KillOutcome::finishedFirst;
        killedMidway += finished ? 0 : 1;
        const auto folders = importFolders();
        ASSERT_LE(folders.size(), 1u);
        if (folders.empty())
            continue; // killed before the folder was made
        expectLandedFilesIntact(folders[0]);
        expectNextStartDecides(folders[0], finished);
        if (HasFatalFailure() || HasNonfatalFailure())
            break;
    }
    EXPECT_GT(killedMidway, 0) << "no trial killed the import";
    EXPECT_GT(tally.reported + tally.finishedAtStart - 1, 0) << "no trial left a folder behind";
    std::printf("%d trials: %d killed, %d folders reported, %d finished\n", trials, killedMidway, tally.reported,
                tally.finishedAtStart - 1);
}

} // namespace
} // namespace vlm::test
