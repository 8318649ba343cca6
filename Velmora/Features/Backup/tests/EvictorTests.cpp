/*
 * Runs the evictor on temporary folders and checks what is left on disk and which counts it
 * returns. The fixture plays the part of the project list through hooks: they read and change its
 * sets, so a test sets loaded, active or free before the run and looks at deleterCalls after it.
 * Projects go from the oldest on until a target count is reached, while import folders go by their
 * markers and their copy on a drive. Tests that expect old folders pass later() as the time, and
 * the one about young folders passes the real time.
 */
#include "BackupTestSupport.h"

#include "Velmora/Features/Backup/Evictor.h"
#include "VLMHelpers/FilePath.h"
#include "Velmora/Features/Backup/ImportFolderForBackup.h"

#include <fmt/format.h>

namespace vlm::test {
namespace {

using namespace std::chrono_literals;

struct EvictorFixture : BackupFixture {
    std::set<fs::path> loaded;          // canonical, as the project list gives them
    std::set<fs::path> active;
    std::optional<std::int64_t> free = 200'000'000'000;
    std::vector<fs::path> deleterCalls;

    // The folder paths are parameters so that a test can reach the same folders by another
    // spelling. The hooks capture this, so the fixture must outlive the evictor.
    Evictor evictor(int target, const fs::path& projectsAs, const fs::path& importsAs) {
        EvictorHooks hooks;
        // Like the project list: it knows a folder only by the exact text it loaded it from.
        hooks.projectPathDeleter = [this](const fs::path& path) {
            deleterCalls.push_back(path);
            if (!loaded.contains(path))
                return false;
            // Folder and entry go together, as when a project is deleted through its list. A false
            // result above means that the list does not know the path and nothing was removed.
            fs::remove_all(path);
            loaded.erase(path);
            return true;
        };
        hooks.activeFiles = [this] { return active; };
        hooks.loadedProjectFolders = [this] { return loaded; };
        hooks.diskFreeSpace = [this] { return free; };
        return Evictor(projectsAs, importsAs, target, hooks);
    }
    Evictor evictor(int target) { return evictor(target, projects, imports); }

    // Meets both conditions for eviction: marked, and uploaded 13 hours ago. A lower number means
    // older: p00 was created 1000 hours ago and p14 986 hours ago. The two-digit name keeps text
    // order the same as age order.
    fs::path evictableProject(int i) {
        const auto folder = projectFolder(fmt::format("p{:02d}", i), true, std::chrono::system_clock::now() - 13h,
                                          std::chrono::system_clock::now() - std::chrono::hours(1000 - i));
        writeBytes(folder / "_VLM_BackedUp", "");
        return folder;
    }
};

std::set<std::string> folderNames(const fs::path& folder) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(folder))
        out.insert(e.path().filename().string());
    return out;
}

TEST(EvictorTest, TargetFollowsTheSystemVolumeSize) {
    // The step lies above 800e9, which itself still gives 75. An unknown size and one that is not
    // a number both fall back to 50.
    const std::vector<std::pair<std::optional<double>, int>> cases{
        {1000e9, 200}, {500e9, 75}, {800e9, 75}, {std::nullopt, 50}, {std::nan(""), 50}};
    for (const auto& [size, target] : cases)
        EXPECT_EQ(Evictor::targetForVolumeSize(size), target);
}

TEST(EvictorTest, FreesSpaceToTheTargetDeletingOnlyEvictableProjectsOldestFirst) {
    struct Case { std::optional<std::int64_t> free; std::size_t kept; };
    // With 15 evictable projects and a target of 12, ample space removes three. At 50,000,000,000
    // free bytes two more go, leaving 10. Unknown free space must not count as low, so it leaves
    // 12.
    for (const auto& c : std::vector<Case>{{200'000'000'000, 12}, {50'000'000'000, 10}, {std::nullopt, 12}}) {
        EvictorFixture f;
        f.free = c.free;
        for (int i = 0; i < 15; ++i)
            f.evictableProject(i);
        f.projectFolder("notuploaded", true);
        f.projectFolder("recent", true, std::chrono::system_clock::now() - 11h);
        const auto unmarked = f.projectFolder("unmarked", true, std::chrono::system_clock::now() - 13h);
        const auto counts = f.evictor(12).run(std::chrono::system_clock::now());
        EXPECT_EQ(counts.evictableProjectCount, int(c.kept));
        EXPECT_EQ(counts.nonEvictableProjectCount, 3);
        const auto left = folderNames(f.projects);
        // The three projects that may not be evicted come on top of the target and do not use up
        // places in it.
        EXPECT_EQ(left.size(), c.kept + 3);
        for (const char* stays : {"notuploaded", "recent", "unmarked"})
            EXPECT_TRUE(left.contains(stays));
        // The oldest went first: p00 (created 1000 hours ago) is gone, p14 stays.
        EXPECT_FALSE(left.contains("p00"));
        EXPECT_TRUE(left.contains("p14"));
    }
}

TEST(EvictorTest, ALoadedProjectIsNeverRemovedFromUnderTheProjectList) {
    EvictorFixture f;
    for (int i = 0; i < 3; ++i)
        f.evictableProject(i);
    const auto shell = f.projects / "loaded-shell";
    writeBytes(shell / "renders" / "main.mp4", "x");
    writeBytes(f.projects / "old-shell" / "junk", "x");
    // The list holds canonical paths, while the evictor below is given a path through a link and a
    // dot, so a plain comparison of the texts would not match.
    f.loaded = {canonicalPath(f.projects / "p00"), canonicalPath(shell)};
    // The evictor reaches the projects through another spelling of the same folder.
    fs::create_directory_symlink(f.projects, f.dir / "link");
    f.evictor(0, f.dir / "link" / "." , f.imports).run(later());
    EXPECT_TRUE(fs::exists(f.projects / "p00" / "project2.json")) << "loaded: stays";
    EXPECT_TRUE(fs::exists(shell)) << "a loaded project's folder is no shell";
    EXPECT_FALSE(fs::exists(f.projects / "p01"));
    EXPECT_FALSE(fs::exists(f.projects / "old-shell"));
    // The deleter was asked about p00, p01 and p02 and knew none of them by that spelling. Its
    // refusal alone therefore must not lead to removal: p00 stays because it is loaded, and p01
    // goes.
    EXPECT_EQ(f.deleterCalls.size(), 3u);
}

TEST(EvictorTest, ImportFoldersGoOnlyWhenVerifiedOnADriveAllocatedAndUnused) {
    EvictorFixture f;
    const auto safe = f.importFolder("2025_0301_1000", 2, 1000, 1);
    const auto inUse = f.importFolder("2025_0301_1100", 2, 1000, 2);
    const auto grown = f.importFolder("2025_0301_1200", 1, 1000, 3);
    const auto unallocated = f.importFolder("2025_0301_1300", 1, 1000, 4);
    const auto infoLeft = f.importFolder("2025_0301_1400", 1, 1000, 5);
    const auto notBackedUp = f.importFolder("2025_0301_1500", 1, 1000, 6);
    ASSERT_FALSE(f.pass({driveAt("D", f.dir / "drive")}).error);
    // Written after the backup, and left out for unallocated. From here on each folder but the
    // first lacks exactly one condition for removal.
    for (const auto& folder : {safe, inUse, grown, infoLeft, notBackedUp})
        writeBytes(folder / "_vlm_files_allocated.txt", "");
    writeBytes(grown / "GX019999.MP4", "arrived after the backup");
    writeBytes(infoLeft / "_info" / "Ann.customer.info", "");
    // The copies on the drive are still there; the missing marker alone must keep the folder.
    fs::remove(notBackedUp / "_VLM_BackedUp");
    // The dot in the path checks that files in use are matched by place and not by spelling.
    f.active = {f.imports / "." / inUse.filename() / "GX010001.MP4"};
    // Hashed before the run because the original will be gone when the copy on the drive is
    // compared.
    const std::string safeMd5 = md5Of(safe / "GX010001.MP4");
    f.evictor(75).run(later());
    EXPECT_FALSE(fs::exists(safe));
    for (const auto& stays : {inUse, grown, unallocated, infoLeft, notBackedUp})
        EXPECT_TRUE(fs::exists(stays)) << stays;
    EXPECT_EQ(md5Of(f.dir / "drive" / "imports" / safe.filename() / "GX010001.MP4"), safeMd5);
}

TEST(EvictorTest, AnImportFolderIsAnEmptyShellOnlyWithoutFootageOrPhotosOfAnyKind) {
    EvictorFixture f;
    // Extensions come in both cases, and one clip lies in a subfolder, so neither a case-sensitive
    // test nor a look at the top level alone would be enough.
    const std::vector<std::string> footage{"VID_1.insv", "LRV_1.lrv", "IMG_1.HEIC", "IMG_2.dng", "GX01.MP4",
                                           "sub/clip.mov", "IMG_3.jpeg"};
    for (std::size_t i = 0; i < footage.size(); ++i)
        writeBytes(f.imports / ("keep" + std::to_string(i)) / footage[i], "footage");
    writeBytes(f.imports / "shell" / "_vlm_import_finished.txt", "");
    writeBytes(f.imports / "shell" / "qr.txt", "x");
    f.evictor(75).run(later());
    EXPECT_FALSE(fs::exists(f.imports / "shell"));
    for (std::size_t i = 0; i < footage.size(); ++i)
        EXPECT_TRUE(fs::exists(f.imports / ("keep" + std::to_string(i)) / footage[i])) << footage[i];
}

TEST(EvictorTest, NothingIsEvictedOrShelledBeforeItIsADayOld) {
    EvictorFixture f;
    const auto folder = f.importFolder("2025_0301_1000", 1);
    ASSERT_FALSE(f.pass({driveAt("D", f.dir / "drive")}).error);
    writeBytes(folder / "_vlm_files_allocated.txt", "");
    writeBytes(f.imports / "young-shell" / "qr.txt", "");
    fs::create_directories(f.projects / "young-project-shell");
    // The real time, with folders made a moment ago. The import folder has its marker, its copy on
    // the drive and its allocation, so age is all that holds it back.
    f.evictor(75).run(std::chrono::system_clock::now());
    EXPECT_TRUE(fs::exists(folder));
    EXPECT_TRUE(fs::exists(f.imports / "young-shell"));
    EXPECT_TRUE(fs::exists(f.projects / "young-project-shell"));
}

} // namespace
} // namespace vlm::test
