// A backup pass and an eviction run in a child process, killed with SIGKILL at random moments: after each,
// every original file still exists somewhere (its import folder or a drive) with its original MD5, no file on
// a drive carries a final name without the original's bytes, and the next pass completes.
// VLM_BACKUP_KILL_TRIALS sets the trials per kind (scripts/backup-kill-trials.sh runs 100), VLM_BACKUP_KILL_SEED
// repeats a run.
#include "BackupTestSupport.h"
#include "Velmora/Models/Importer/ImportFolder.h"

#include "Velmora/Features/Backup/Evictor.h"
#include "Velmora/Features/Backup/ImportFolderForBackup.h"

#include <fmt/format.h>

#include "tests/support/KillChild.h"

#include <csignal>
#include <cstdlib>
#include <sstream>

namespace vlm::test {
namespace {

using Steady = std::chrono::steady_clock;

pid_t startHelper(const std::vector<std::string>& args) { return startQuietChild(VLM_BACKUP_KILL_HELPER, args); }

// Keeps one untouched copy of the import and project folders and the MD5 of each original, so
// every trial starts from the same files and is judged against the same sums. A trial restores the
// folders, starts the helper process, kills it after a random delay, checks what is on disk and
// then lets an undisturbed run finish the work.
class BackupKillTest : public ::testing::Test {
protected:
    BackupFixture f;
    fs::path pristine = f.dir / "pristine";
    fs::path driveOne = f.dir / "one";
    fs::path driveTwo = f.dir / "two";
    std::map<std::string, std::string> originals; // "<folder>/<file>" -> MD5

    void SetUp() override {
        // A fixed seed, separate from the one for the kill delays: file sizes, from 64 KiB to just
        // under 576 KiB, are the same in every run of the test.
        std::mt19937 sizes(3);
        for (int folder = 0; folder < 4; ++folder)
            f.importFolder(fmt::format("2025_0301_12{:02d}", folder), 3, (64 << 10) + sizes() % (512 << 10),
                           unsigned(folder + 1));
        for (const auto& folder : listFolders(f.imports)) {
            writeBytes(folder / "_vlm_files_allocated.txt", "");
            // Takes the list from the same function the backup code offers, so the checksum list
            // is among the originals when it is returned there, which expectEveryFileSafe() allows
            // for.
            for (const auto& file : ImportFolderForBackup{folder}.filesToBackUp())
                originals[folder.filename().string() + "/" + file.filename().string()] = md5Of(file);
        }
        f.projectFolder("44444444-4444-4444-4444-444444444444", true);
        fs::create_directories(pristine);
        // Taken only once the folders are complete, because reset() restores exactly this state.
        fs::copy(f.imports, pristine / "imports", fs::copy_options::recursive);
        fs::copy(f.projects, pristine / "projects2", fs::copy_options::recursive);
    }

    // Removes before copying: fs::copy without an overwrite option fails on files that already
    // exist, and leftovers on the drives would give the next backup less to do.
    void reset() {
        for (const auto& p : {f.imports, f.projects, driveOne, driveTwo})
            fs::remove_all(p);
        fs::copy(pristine / "imports", f.imports, fs::copy_options::recursive);
        fs::copy(pristine / "projects2", f.projects, fs::copy_options::recursive);
    }

    std::vector<std::string> backupArgs() const {
        return {"backup", f.imports.string(), f.projects.string(), driveOne.string(), driveTwo.string()};
    }
    std::vector<std::string> evictArgs() const { return {"evict", f.imports.string(), f.projects.string()}; }

    // Every original somewhere with its bytes; no named file anywhere with other bytes.
    void expectEveryFileSafe() {
        for (const auto& [key, md5] : originals) {
            const auto folder = key.substr(0, key.find('/'));
            const auto name = key.substr(key.find('/') + 1);
            bool found = false;
            for (const auto& at : {f.imports / folder / name, driveOne / "imports" / folder / name,
                                   driveTwo / "imports" / folder / name}) {
                if (!fs::exists(at))
                    continue;
                found = true;
                // A copy's checksum list grows a line per landed copy: until the last, it is the original's
                // lines for the files there. (Once the original is evicted, the copy is complete.)
                if (name == ImportFolder::checksumsName && at != f.imports / folder / name &&
                    fs::exists(f.imports / folder / name)) {
                    const auto original = readText(f.imports / folder / name);
                    std::istringstream lines(readText(at));
                    // The newline is added back before searching, so a line cut off in the middle
                    // doesn't pass as the beginning of an original line.
                    for (std::string line; std::getline(lines, line);)
                        EXPECT_NE(original.find(line + "\n"), std::string::npos) << at << ": " << line;
                    continue;
                }
                EXPECT_EQ(md5Of(at), md5) << at << " carries the name without the original's bytes";
            }
            EXPECT_TRUE(found) << key << " exists nowhere";
        }
        // A drive record or a marker only ever names verified copies.
        for (const auto& folder : listFolders(f.imports)) {
            // The marker needs one drive to hold the folder, not both, since the kill may fall
            // between the two drives.
            if (fs::exists(folder / "_VLM_BackedUp")) {
                EXPECT_TRUE(ImportFolderForBackup{folder}.isBackedUpOn(driveOne) ||
                            ImportFolderForBackup{folder}.isBackedUpOn(driveTwo))
                    << folder;
            }
        }
    }

    void expectNextBackupCompletes() {
        // A failed ASSERT leaves only this helper; the trial loop then ends through HasFailure().
        ASSERT_FALSE(f.pass({driveAt("One", driveOne), driveAt("Two", driveTwo)}).error);
        for (const auto& [key, md5] : originals) {
            // Stricter than the check after a kill: both drives must now hold every file, and a
            // checksum list must match in full rather than line by line.
            for (const auto& root : {driveOne, driveTwo})
                EXPECT_EQ(md5Of(root / "imports" / key), md5) << key;
        }
    }

    // Measures the helper from start to exit, process startup included, because the kill delays
    // are shares of this time. A run that fails would make the measure meaningless, so it fails
    // the test.
    Steady::duration timeOfWholeRun(const std::vector<std::string>& args) {
        const auto started = Steady::now();
        const int status = waitForChild(startHelper(args));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        return Steady::now() - started;
    }

    // Kills the helper after a random share of a whole run; true when it was cut short.
    bool killedRun(const std::vector<std::string>& args, Steady::duration whole, std::mt19937& random) {
        // The share goes up to 1.1 so that kills also fall around the very end of a run: with a
        // whole run of 2 s the delay lies between 0 and 2.2 s. Some helpers therefore finish
        // first.
        const auto delay = std::chrono::duration_cast<Steady::duration>(
            whole * std::uniform_real_distribution<double>(0.0, 1.1)(random));
        const pid_t child = startHelper(args);
        pauseReal(delay);
        ::kill(child, SIGKILL);
        // The helper is reaped only here, after the signal. If it had already exited, the signal
        // changes nothing and the status still shows its normal exit.
        const int status = waitForChild(child);
        const bool finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        // Only a clean exit or death by this signal is accepted; a helper that crashes or reports
        // an error by itself fails the trial.
        EXPECT_TRUE(finished || (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)) << status;
        return !finished;
    }
};

unsigned seedFromEnv() {
    // The mask keeps the random default within a non-negative int. The seed repeats the shares
    // drawn, while the actual moments still depend on the measured run time.
    return unsigned(envNumber("VLM_BACKUP_KILL_SEED", int(std::random_device{}() & 0x7fffffff)));
}

TEST_F(BackupKillTest, KilledBackupPassesLoseNothingAndTheNextPassCompletes) {
    const int trials = envNumber("VLM_BACKUP_KILL_TRIALS", 20);
    const unsigned seed = seedFromEnv();
    SCOPED_TRACE(fmt::format("VLM_BACKUP_KILL_SEED={}", seed));
    std::mt19937 random(seed);
    reset();
    const auto whole = timeOfWholeRun(backupArgs());
    int killed = 0;
    for (int trial = 0; trial < trials && !HasFailure(); ++trial) {
        SCOPED_TRACE(fmt::format("backup trial {}", trial));
        reset();
        killed += killedRun(backupArgs(), whole, random) ? 1 : 0;
        // Must come before the next pass, which could copy missing files again and hide a loss.
        expectEveryFileSafe();
        expectNextBackupCompletes();
    }
    // Guards against a test that proves nothing because every helper finished before its signal.
    EXPECT_GT(killed, 0) << "no trial killed the backup";
    std::printf("%d backup trials, %d killed mid-pass\n", trials, killed);
}

TEST_F(BackupKillTest, KilledEvictionRunsLoseNothingAndTheNextRunCompletes) {
    const int trials = envNumber("VLM_BACKUP_KILL_TRIALS", 20);
    const unsigned seed = seedFromEnv();
    SCOPED_TRACE(fmt::format("VLM_BACKUP_KILL_SEED={}", seed));
    std::mt19937 random(seed);
    // Eviction needs folders that are already backed up, so each trial first completes a pass to
    // both drives. The ASSERT inside leaves only the lambda.
    const auto prepare = [&] {
        reset();
        ASSERT_FALSE(f.pass({driveAt("One", driveOne), driveAt("Two", driveTwo)}).error);
    };
    prepare();
    const auto whole = timeOfWholeRun(evictArgs());
    // Shows that an undisturbed run really empties the import folder, so the measured time covers
    // the full work.
    ASSERT_TRUE(listFolders(f.imports).empty()) << "a whole run evicts every backed-up folder";
    int killed = 0;
    for (int trial = 0; trial < trials && !HasFailure(); ++trial) {
        SCOPED_TRACE(fmt::format("eviction trial {}", trial));
        prepare();
        killed += killedRun(evictArgs(), whole, random) ? 1 : 0;
        expectEveryFileSafe();
        // What is still visible is whole.
        for (const auto& folder : listFolders(f.imports)) {
            for (const auto& [key, md5] : originals) {
                if (key.starts_with(folder.filename().string() + "/")) {
                    EXPECT_EQ(md5Of(f.imports / key), md5) << key;
                }
            }
        }
        EvictorHooks hooks;
        // Reports a full disk, whatever the test machine really has free.
        hooks.diskFreeSpace = [] { return std::optional<std::int64_t>(0); };
        Evictor(f.projects, f.imports, 0, hooks).run(later());
        // Hidden entries count as well, so remains of the killed run must also be gone, not merely
        // out of sight.
        EXPECT_TRUE(lsUnsorted(f.imports, ListOption::includeHidden).empty()) << "the next run completes";
    }
    std::printf("%d eviction trials, %d killed mid-run\n", trials, killed);
}

} // namespace
} // namespace vlm::test
