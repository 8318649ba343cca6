// The automatic import of a card in a child process, killed with SIGKILL at random moments while it copies,
// records and trims: no card file is lost (whatever left the card has a byte-identical copy), every file the
// card's imported list names has a byte-identical copy, and the next start finishes the job or reports the
// folder. VLM_DRIVE_KILL_TRIALS sets the number of trials (20 by default), VLM_DRIVE_KILL_SEED repeats a run.
#include "Velmora/Features/Drives/DriveFileOperator.h"
#include "Velmora/Features/Drives/ImportableCardFile.h"
#include "Velmora/Models/Importer/ImportFolder.h"
#include "tests/support/KillChild.h"

#include "DrivesTestSupport.h"

#include <fmt/format.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <random>

#include <sys/wait.h>

namespace vlm {
namespace test {
namespace {

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

pid_t startHelper(const fs::path& imports, const fs::path& card, std::int64_t base) {
    return startQuietChild(VLM_DRIVE_IMPORT_KILL_HELPER, {imports.string(), card.string(), std::to_string(base)});
}

class DriveImportKillTest : public ::testing::Test {
protected:
    fs::path imports() const { return temp.path() / "imports"; }
    fs::path card() const { return temp.path() / "media" / "GOPRO"; }

    std::map<std::string, std::string> makeCard() {
        std::map<std::string, std::string> originals;
        std::mt19937 sizes(11);
        for (int i = 1; i <= 8; ++i) {
            const auto sub = fmt::format("10{}GOPRO/GX01{:04d}.MP4", i / 5, i);
            const auto bytes = clipContent(sub, (1 << 20) + sizes() % (2 << 20));
            writeBytes(card() / "DCIM" / sub, bytes);
            originals[sub] = bytes;
        }
        fs::create_directories(imports());
        return originals;
    }
    std::int64_t budget(const std::map<std::string, std::string>& originals) const {
        std::int64_t total = 0;
        for (const auto& [sub, bytes] : originals)
            total += std::int64_t(bytes.size());
        return DriveFileOperator::trimFreeSpaceGoal + total / 2; // a trim deletes about half
    }
    // File name -> contents of every copy under its final name in the import folders.
    std::multimap<std::string, std::string> copies() const {
        std::multimap<std::string, std::string> found;
        for (const auto& folder : fs::directory_iterator(imports()))
            for (const auto& file : fs::directory_iterator(folder.path()))
                if (file.path().extension() == ".MP4" && !file.path().filename().string().starts_with("."))
                    found.emplace(file.path().filename().string(), readText(file.path()));
        return found;
    }
    static bool hasCopy(const std::multimap<std::string, std::string>& copies, const std::string& name,
                        const std::string& bytes) {
        const auto [from, to] = copies.equal_range(name);
        return std::any_of(from, to, [&](const auto& c) { return c.second == bytes; });
    }

    TempDir temp;
};

TEST_F(DriveImportKillTest, KilledAutomaticImportsLoseNothingAndTheNextStartFinishes) {
    const int trials = envNumber("VLM_DRIVE_KILL_TRIALS", 20);
    const unsigned seed = unsigned(envNumber("VLM_DRIVE_KILL_SEED", int(std::time(nullptr))));
    std::mt19937 random(seed);
    SCOPED_TRACE("VLM_DRIVE_KILL_SEED=" + std::to_string(seed));

    // How long a whole run takes here, so the kills land anywhere in it.
    auto originals = makeCard();
    const auto started = Steady::now();
    const int status = waitForChild(startHelper(imports(), card(), budget(originals)));
    const auto whole = Steady::now() - started;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    fs::remove_all(temp.path() / "media");
    fs::remove_all(imports());

    int killedMidway = 0;
    for (int trial = 0; trial < trials; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        originals = makeCard();
        const pid_t pid = startHelper(imports(), card(), budget(originals));
        pauseReal(std::chrono::duration_cast<Steady::duration>(whole * std::uniform_real_distribution<double>(0.05, 1.0)(random)));
        ::kill(pid, SIGKILL);
        const int killed = waitForChild(pid);
        killedMidway += WIFSIGNALED(killed) ? 1 : 0;

        // Whatever left the card has a byte-identical copy; whatever is on it is unchanged.
        auto now = copies();
        for (const auto& [sub, bytes] : originals) {
            const fs::path onCard = card() / "DCIM" / sub;
            if (fs::exists(onCard))
                EXPECT_EQ(readText(onCard), bytes) << sub;
            else
                EXPECT_TRUE(hasCopy(now, fs::path(sub).filename().string(), bytes)) << sub << " lost";
        }
        // Every copy under its final name is its original.
        for (const auto& [name, bytes] : now) {
            bool matches = false;
            for (const auto& [sub, original] : originals)
                matches = matches || (fs::path(sub).filename() == name && original == bytes);
            EXPECT_TRUE(matches) << name << " is not a copy of its original";
        }
        // Every file the card lists as imported has a byte-identical copy.
        std::string listText = readText(card() / "DCIM" / ImportableCardFile::importedListName);
        for (const auto& entry : parseImportedList(listText))
            EXPECT_TRUE(hasCopy(now, entry.path().filename().string(), originals[entry.dcimSubPath()]))
                << entry.importedLine();

        // The next start: interrupted folders are finished or reported, and the card's remaining files land.
        const int again = waitForChild(startHelper(imports(), card(), budget(originals)));
        EXPECT_TRUE(WIFEXITED(again) && WEXITSTATUS(again) == 0) << again;
        now = copies();
        for (const auto& [sub, bytes] : originals)
            EXPECT_TRUE(hasCopy(now, fs::path(sub).filename().string(), bytes)) << sub << " never imported";
        for (const auto& folder : fs::directory_iterator(imports())) {
            bool holdsFootage = false;
            for (const auto& f : fs::directory_iterator(folder.path()))
                holdsFootage = holdsFootage || (f.path().extension() == ".MP4" &&
                                                !f.path().filename().string().starts_with("."));
            // A folder killed before its first file landed holds nothing to finish or report.
            if (!holdsFootage)
                continue;
            const bool finished = fs::exists(folder.path() / ImportFolder::finishedMarker);
            const bool reported = fs::exists(folder.path() / ImportFolder::errorReportName);
            std::string listing;
            for (const auto& f : fs::directory_iterator(folder.path()))
                listing += f.path().filename().string() + " ";
            EXPECT_TRUE(finished || reported) << folder.path() << ": " << listing;
            EXPECT_FALSE(fs::exists(folder.path() / ImportFolder::inProgressMarker)) << folder.path();
        }
        fs::remove_all(temp.path() / "media");
        fs::remove_all(imports());
    }
    EXPECT_GT(killedMidway, 0) << "no kill landed before the helper ended";
    RecordProperty("killedMidway", killedMidway);
}

} // namespace
} // namespace test
} // namespace vlm
