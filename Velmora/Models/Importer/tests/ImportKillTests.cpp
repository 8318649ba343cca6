// A real import in a child process, killed with SIGKILL at random moments: whatever it left, every file under
// its final name is the source's bytes and listed in the checksum list, and the next start either finishes
// the folder or reports it. VLM_IMPORT_KILL_TRIALS sets the number of trials (scripts/import-kill-trials.sh
// runs many), VLM_IMPORT_KILL_SEED repeats a run.
#include "VLMHelpers/FilePath.h"
#include "Velmora/Models/Importer/FileCopier.h"
#include "Velmora/Models/Importer/ImportFolder.h"
#include "Velmora/Models/Importer/ImportPaths.h"
#include "tests/support/KillChild.h"

#include "KilledImportChecks.h"

#include "ImporterTestSupport.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <random>

#include <sys/wait.h>

namespace vlm {
namespace test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

pid_t startImport(const fs::path& imports, const fs::path& card) {
    return startQuietChild(VLM_IMPORT_KILL_HELPER, {imports.string(), card.string()});
}

class ImportKillTest : public ImportTest {
protected:
    // Clips of a few MiB each, so a trial lands its kill inside a copy, between copies or in the bookkeeping.
    void makeCard() {
        std::mt19937 sizes(7);
        for (int i = 1; i <= 8; ++i) {
            const auto name = fmt::format("GX01{:04d}.MP4", i);
            writeFile(card() / name, clipBytes(name, (1 << 20) + sizes() % (3 << 20)));
        }
        writeFile(card() / "GX010002.qr.txt", "f:jump-1:5:v");
    }
    fs::path card() const { return sources() / "DCIM"; }

    std::vector<fs::path> importFolders() const {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(imports()))
            out.push_back(e.path());
        return out;
    }

    // What a kill leaves, before anything tidies it: every media file under its final name is the source's
    // bytes and listed with their MD5.
    void expectLandedFilesIntact(const fs::path& folder) {
        test::expectLandedFilesIntact(
            folder, [this](const std::string& name) -> std::optional<std::string> {
                return fs::exists(card() / name) ? std::optional(readText(card() / name)) : std::nullopt;
            },
            [](const fs::path& p) { return readText(p); });
        const auto sums = ImportFolder::makeExisting(folder.filename().string())->checksums();
        for (const auto& name : landedMedia(folder)) {
            ASSERT_TRUE(sums.count(name)) << name << " is not in the checksum list";
            EXPECT_EQ(sums.at(name), md5Hex(readText(card() / name))) << name;
        }
    }

    // The next start decides; the checksum list names exactly the files there, and a folder cut short is
    // reported with how far it got and waits for the user.
    NextStartTally tally;

    void expectNextStartDecides(const fs::path& folder, bool childFinished) {
        const auto seen = tally.expectDecided(folder, childFinished, 8);
        std::set<std::string> listed;
        for (const auto& [file, md5] : seen.existing->checksums())
            listed.insert(file);
        EXPECT_EQ(listed, seen.media) << "the checksum list names exactly the files that landed";
        if (!seen.taken)
            return;
        EXPECT_EQ(seen.taken->needsIntervention(), seen.media.size() != 8);
        if (seen.media.size() != 8) {
            const auto report = readText(folder / ImportFolder::errorReportName);
            EXPECT_NE(report.find(fmt::format("Failed after copying {} of 8 files", seen.media.size())),
                      std::string::npos)
                << report;
        }
    }
};

TEST_F(ImportKillTest, KilledAtRandomMomentsTheFilesStayIntactAndTheNextStartDecides) {
    makeCard();
    const int trials = std::max(10, envNumber("VLM_IMPORT_KILL_TRIALS", 12));
    const unsigned seed =
        unsigned(envNumber("VLM_IMPORT_KILL_SEED", int(std::random_device{}() & 0x7fffffff)));
    SCOPED_TRACE(fmt::format("VLM_IMPORT_KILL_SEED={}", seed));
    std::mt19937 random(seed);

    // One import left to finish tells how long a whole one takes here.
    auto started = Clock::now();
    const int status = waitForChild(startImport(imports(), card()));
    const auto whole = Clock::now() - started;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the helper's import failed: " << status;
    ASSERT_EQ(importFolders().size(), 1u);
    expectLandedFilesIntact(importFolders()[0]);
    expectNextStartDecides(importFolders()[0], true);

    int killedMidway = 0;
    for (int trial = 0; trial < trials; ++trial) {
        fs::remove_all(imports());
        fs::create_directories(imports());
        // Up to a little past the whole import, so the end of it is hit too.
        const auto delay = std::chrono::duration_cast<Clock::duration>(
            whole * std::uniform_real_distribution<double>(0.0, 1.1)(random));
        SCOPED_TRACE(fmt::format("trial {} killed after {} us", trial,
                                 std::chrono::duration_cast<std::chrono::microseconds>(delay).count()));
        int trialStatus = 0;
        const auto outcome = killAfter(startImport(imports(), card()), delay, trialStatus);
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
    std::printf("%d trials: %d killed, %d folders reported, %d finished (%d by the next start)\n", trials,
                killedMidway, tally.reported, tally.finishedAtStart - 1,
                tally.finishedAtStart - 1 - (trials - killedMidway));
}

// Add File into a folder whose import ended, killed at random moments: every file under its final name is its
// source's bytes and listed; the next start takes away the copy's temporary and its marker, drops the lines of
// files that never took their names, and leaves the folder neither reported nor unallocated.
TEST_F(ImportKillTest, AnAddFileKilledAtRandomMomentsLeavesNothingTheNextStartKeeps) {
    makeCard();
    const std::string name = "2026_1217_1200#6F1C2E4A-0000-4000-8000-000000000001";
    const auto folder = imports() / name;
    const std::string earlier = clipBytes("GX030001.MP4", 1 << 20);
    const auto prepare = [&] {
        fs::remove_all(imports());
        fs::create_directories(folder);
        writeFile(folder / "GX030001.MP4", earlier);
        writeFile(folder / ImportFolder::checksumsName, md5Hex(earlier) + "  GX030001.MP4\n");
        writeFile(folder / ImportFolder::finishedMarker, "");
        writeFile(folder / ImportFolder::allocatedMarker, "");
    };
    const auto sourceOf = [&](const std::string& file) -> std::optional<std::string> {
        if (file == "GX030001.MP4")
            return earlier;
        return fs::exists(card() / file) ? std::optional(readText(card() / file)) : std::nullopt;
    };
    const int trials = std::max(10, envNumber("VLM_IMPORT_KILL_TRIALS", 12));
    const unsigned seed = unsigned(envNumber("VLM_IMPORT_KILL_SEED", int(std::random_device{}() & 0x7fffffff)));
    SCOPED_TRACE(fmt::format("VLM_IMPORT_KILL_SEED={}", seed));
    std::mt19937 random(seed);

    prepare();
    const auto started = Clock::now();
    const int status = waitForChild(startQuietChild(VLM_IMPORT_KILL_HELPER, {imports().string(), card().string(), name}));
    const auto whole = Clock::now() - started;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the helper's Add File failed: " << status;
    ASSERT_EQ(landedMedia(folder).size(), 9u);

    int killedMidway = 0, leftBehind = 0;
    for (int trial = 0; trial < trials; ++trial) {
        prepare();
        const auto delay = std::chrono::duration_cast<Clock::duration>(
            whole * std::uniform_real_distribution<double>(0.0, 1.1)(random));
        SCOPED_TRACE(fmt::format("trial {} killed after {} us", trial,
                                 std::chrono::duration_cast<std::chrono::microseconds>(delay).count()));
        int trialStatus = 0;
        const auto outcome = killAfter(
            startQuietChild(VLM_IMPORT_KILL_HELPER, {imports().string(), card().string(), name}), delay, trialStatus);
        ASSERT_NE(outcome, KillOutcome::otherwise) << trialStatus;
        killedMidway += outcome == KillOutcome::killed ? 1 : 0;
        test::expectLandedFilesIntact(folder, sourceOf, [](const fs::path& p) { return readText(p); });
        const auto isLeftover = [](const fs::directory_entry& e) {
            const auto n = e.path().filename().string();
            return n.starts_with(FileCopier::temporaryPrefix) || n == ImportFolder::inProgressMarker ||
                   importpaths::isLeftoverTemporary(n);
        };
        const auto leftovers = [&] {
            return std::count_if(fs::directory_iterator(folder), fs::directory_iterator(), isLeftover);
        };
        leftBehind += leftovers() > 0 ? 1 : 0;
        const auto media = landedMedia(folder);

        EXPECT_TRUE(ImportFolder::unallocatedFolders().empty()) << "the folder stays allocated";
        EXPECT_EQ(leftovers(), 0) << "the next start takes the temporaries and the marker away";
        EXPECT_EQ(landedMedia(folder), media) << "no file under its final name goes";
        const auto existing = ImportFolder::makeExisting(name);
        EXPECT_FALSE(existing->importFailed());
        EXPECT_TRUE(existing->hasMarker(false));
        std::set<std::string> listed;
        for (const auto& [file, md5] : existing->checksums()) {
            listed.insert(file);
            EXPECT_EQ(md5, md5Hex(*sourceOf(file))) << file;
        }
        EXPECT_EQ(listed, media) << "the checksum list names exactly the files there";
        if (HasFatalFailure() || HasNonfatalFailure())
            break;
    }
    EXPECT_GT(killedMidway, 0) << "no trial killed the Add File";
    std::printf("%d Add File trials: %d killed, %d left temporaries or the marker for the next start\n", trials,
                killedMidway, leftBehind);
}

} // namespace
} // namespace test
} // namespace vlm
