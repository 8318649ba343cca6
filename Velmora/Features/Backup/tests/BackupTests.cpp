/*
 * Runs real backup passes from temporary import and project folders to temporary drive folders,
 * then compares the copies by MD5 and looks at the markers left behind. Two copiers derived from
 * FileCopier inject trouble: one damages bytes after a copy, the other reports a full drive for
 * one chosen file. Both are called from several threads at once, so their state is atomic or under
 * a mutex. The remaining tests check the rules the pass rests on: which files are taken, how
 * failures are combined and worded, how project backup folders are named, and when a project may
 * be evicted.
 */
#include "BackupTestSupport.h"

#include "tests/support/LogCapture.h"
#include "Velmora/Features/Backup/BackupFail.h"
#include "Velmora/Features/Backup/ImportFolderForBackup.h"
#include "Velmora/Features/Backup/ProjectFolderForBackup.h"
#include "Velmora/Features/Backup/BackupFiles.h"
#include "Velmora/Models/Importer/ImportFolder.h"
#include "Velmora/Models/Importer/FileError.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <set>

namespace vlm::test {
namespace {

// Keeps the file names without their folders, as a set, so a comparison does not depend on listing
// order.
std::set<std::string> names(const std::vector<fs::path>& paths) {
    std::set<std::string> out;
    for (const auto& p : paths)
        out.insert(p.filename().string());
    return out;
}

// For the first `bad` copies, a byte is damaged on its way (a bad read of the source, a flipped bit in memory):
// the copy holds other bytes than the source, and the copier reports the MD5 of what it wrote, as a real copy
// that hashes its stream does.
class SpoilingCopier : public FileCopier {
public:
    explicit SpoilingCopier(int bad) : m_bad(bad) {}
    Result copy(const fs::path& source, const fs::path& folder, const CancellationToken& token,
                const BeforeRename& beforeRename) const override {
        auto result = FileCopier::copy(source, folder, token, beforeRename);
        // The decrement happens on each call, so the count covers calls and not files: with m_bad
        // at 1, the first call to get here sees 1 and is spoiled, and later calls see 0 or less. A
        // retry of the same file uses up one more.
        if (m_bad-- > 0) {
            {
                // Opening for both reading and writing keeps the rest of the file; opening for
                // output alone would truncate it. The file needs at least 11 bytes for the byte at
                // offset 10 to exist.
                std::fstream f(result.path, std::ios::in | std::ios::out | std::ios::binary);
                f.seekg(10);
                const char byte = char(f.peek());
                // The write position is set again because a file stream shares one position for
                // both directions and needs a seek between a read and a write.
                f.seekp(10);
                // XOR with a value other than zero changes the byte whatever it was, and leaves
                // the file's length as it was.
                f.put(char('\x5a' ^ byte));
            }
            // Hashed after the inner block has closed the stream, so the damaged byte is on disk.
            // The reported MD5 then agrees with the bad copy, and the damage shows only against
            // the MD5 of the source or the one recorded at import.
            result.md5 = md5Of(result.path);
        }
        return result;
    }
    // Mutable because copy is const, atomic because a pass may run several copies at once.
    mutable std::atomic<int> m_bad;
};

// Fails the copy of one file as a full drive does; records every file it was asked to copy.
class FullDriveCopier : public FileCopier {
public:
    // The failing file's copy waits until the copies of `landFirst` are in place: the plan runs several copies
    // at once, so without the wait a loaded machine may see the failure before any earlier copy lands.
    FullDriveCopier(std::string failing, std::vector<std::string> landFirst)
        : m_failing(std::move(failing)), m_landFirst(std::move(landFirst)) {}
    Result copy(const fs::path& source, const fs::path& folder, const CancellationToken& token,
                const BeforeRename& beforeRename) const override {
        {
            // The lock covers the list alone and is released before the copy, so the copies can
            // still run side by side.
            std::lock_guard lock(m_mutex);
            m_asked.push_back(source.filename().string());
        }
        if (source.filename() == m_failing) {
            std::unique_lock lock(m_mutex);
            // Waiting releases the mutex, which lets the other copies record that they are done.
            // The wait has a limit: if landFirst does not land in time, the failure is thrown all
            // the same and the test's own checks decide.
            m_landed.wait_for(lock, test::patientWait, [&] {
                return std::all_of(m_landFirst.begin(), m_landFirst.end(),
                                   [&](const std::string& name) { return m_done.count(name) > 0; });
            });
            throw FileError("Could not write " + m_failing + ": No space left on device", FileError::writeOutOfSpace,
                            ENOSPC);
        }
        auto result = FileCopier::copy(source, folder, token, beforeRename);
        // Taken after the real copy has returned, so a name in m_done means that its file is in
        // place.
        std::lock_guard lock(m_mutex);
        m_done.insert(source.filename().string());
        m_landed.notify_all();
        return result;
    }
    std::vector<std::string> asked() const {
        // Returns a copy made under the lock, which the test can go through without holding it.
        std::lock_guard lock(m_mutex);
        return m_asked;
    }

private:
    std::string m_failing;
    std::vector<std::string> m_landFirst;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_landed;
    mutable std::vector<std::string> m_asked;
    mutable std::set<std::string> m_done;
};

// Combining has three outcomes: an empty list gives a null pointer, a single failure is handed
// back as the same pointer without a wrapper, and several become one failure that tells their
// number and the first description. Nesting is not flattened: a group of three combined with one
// more counts as 2, and the group's own text follows.
TEST(BackupFailTest, DescriptionsAndCombination) {
    struct Case { std::exception_ptr error; std::string description; };
    const auto noUrl = std::make_exception_ptr(BackupFail::noUrlForDriveBackup());
    const auto inner = combineFailures({noUrl, noUrl, noUrl});
    const std::vector<Case> cases{
        {std::make_exception_ptr(BackupFail::unableToGetSize("Backup A")), "Unable to get size of - Backup A"},
        {std::make_exception_ptr(BackupFail::notEnoughSpaceOnBackupDrive("B")), "Not enough free space on - B"},
        {noUrl, "No url for Backup Drive"},
        {std::make_exception_ptr(BackupFail::backupNotValidated()), "Bckup not validated"},
        {combineFailures({noUrl, std::make_exception_ptr(BackupFail::backupNotValidated())}),
         "2 backup failures. First: No url for Backup Drive"},
        {combineFailures({inner, noUrl}),
         "2 backup failures. First: 3 backup failures. First: No url for Backup Drive"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describe(c.error), c.description);
    EXPECT_FALSE(combineFailures({}));
    EXPECT_EQ(combineFailures({noUrl}), noUrl);
}

// The fixture also writes _vlm_import_finished.txt, which must be left out like qr.txt, the upload
// progress, the backup marker, the hidden clip and the subfolder. The checksum list has a similar
// prefix but must be taken, since the copy on the drive is checked against it. Other text files,
// import.error.txt among them, are taken too.
TEST(ImportFolderBackupTest, FilesToBackUpLeaveOutMarkersAndUploadProgress) {
    BackupFixture f;
    const auto folder = f.importFolder("2025_0301_1200", 2);
    for (const char* name : {"qr.txt", "import.error.txt", "NOTES.TXT", "GX010000.MP4.upload.json",
                             "_VLM_BackedUp", ".hidden.mp4"})
        writeBytes(folder / name, "x");
    fs::create_directories(folder / "sub");
    EXPECT_EQ(names(ImportFolderForBackup{folder}.filesToBackUp()),
              (std::set<std::string>{"GX010000.MP4", "GX010001.MP4", "import.error.txt", "NOTES.TXT",
                                     "_vlm_checksums.md5"}));
}

TEST(BackupPassTest, TwoDrivesEachReceiveEveryImportAndProjectFolder) {
    BackupFixture f;
    const auto a = f.importFolder("2025_0301_1200", 3, 5000, 1);
    const auto b = f.importFolder("2025_0301_1300", 2, 7000, 2);
    // Upload progress put beside the clip it belongs to; the check further down makes sure that it
    // reaches no drive.
    writeBytes(a / "GX010000.MP4.upload.json", "{\"url\":\"https://secret\"}");
    f.projectFolder("11111111-1111-1111-1111-111111111111", true);
    f.projectFolder("22222222-2222-2222-2222-222222222222", false);
    f.projectFolder("33333333-3333-3333-3333-333333333333", true);
    // Several folders in each step: the import folders go side by side, the others one after another.
    writeBytes(a / "_info" / "Ann.customer.info", "");
    writeBytes(b / "_info" / "Bob.customer.info", "");
    const fs::path one = f.dir / "one", two = f.dir / "two", three = f.dir / "three";
    int checkpoints = 0;
    BackupPass pass(f.imports, f.projects, std::make_shared<FileCopier>(), later());
    pass.onImportFolderBackedUp = [&] { ++checkpoints; };
    ASSERT_FALSE(pass.run({driveAt("One", one), driveAt("Two", two)}).error);
    EXPECT_EQ(checkpoints, 4); // two folders on each of two drives

    // A drive attached later still receives the folders the first drives marked.
    ASSERT_FALSE(f.pass({driveAt("One", one), driveAt("Three", three)}).error);
    for (const auto& root : {one, two, three}) {
        for (const auto& folder : {a, b}) {
            // The list is read again after the passes, when the folder already holds its backup
            // marker, so this also shows that the marker is not taken for a file to copy.
            for (const auto& file : ImportFolderForBackup{folder}.filesToBackUp()) {
                const auto copy = root / "imports" / folder.filename() / file.filename();
                EXPECT_EQ(md5Of(copy), md5Of(file)) << copy;
            }
            // The marker in the import folder is one for all drives, while isBackedUpOn looks at
            // one given drive. That is why drive Three is still served although the folders were
            // marked by the first pass.
            EXPECT_TRUE(ImportFolderForBackup{folder}.isBackedUpOn(root));
        }
        EXPECT_FALSE(fs::exists(root / "imports" / a.filename() / "GX010000.MP4.upload.json"));
        // Project 2222 was made with approved set to false, so its id must be missing from every
        // drive.
        EXPECT_EQ(ProjectFolderForBackup::idsBackedUpOn(root),
                  (std::set<std::string>{"11111111-1111-1111-1111-111111111111",
                                         "33333333-3333-3333-3333-333333333333"}));
    }
    EXPECT_TRUE(fs::exists(a / "_VLM_BackedUp"));
    // The info tags went to the drives of the first pass, then left this machine.
    for (const auto& root : {one, two})
        EXPECT_TRUE(fs::exists(root / "imports" / b.filename() / "Bob.customer.info")) << root;
    // Drive Three joined after the tags had left, which is why the loop above looks for them on
    // One and Two alone.
    EXPECT_FALSE(fs::exists(b / "_info"));
}

// Two kinds of damage in one pass: a wrong file already on the drive and a new copy spoiled on its
// way. Since pass is called once and must report no error, the second attempt has to happen inside
// that same pass.
TEST(BackupPassTest, ACorruptedCopyIsDetectedAndRedone) {
    BackupFixture f;
    const auto folder = f.importFolder("2025_0301_1200", 2, 8000);
    // Clip 0 is exactly 8000 bytes long, the same as the planted file, so a comparison by size
    // would accept it and only the content tells them apart.
    const fs::path root = f.dir / "drive";
    // A copy of the right size but other bytes, left by an earlier attempt.
    writeBytes(root / "imports" / folder.filename() / "GX010000.MP4", std::string(8000, 'z'));
    ASSERT_FALSE(f.pass({driveAt("D", root)}, std::make_shared<SpoilingCopier>(1)).error);
    for (const auto& file : ImportFolderForBackup{folder}.filesToBackUp())
        EXPECT_EQ(md5Of(root / "imports" / folder.filename() / file.filename()), md5Of(file)) << file;
}

TEST(BackupPassTest, ACopyThatNeverVerifiesFailsAndLeavesNoMarkerAndNoNamedCopy) {
    BackupFixture f;
    const auto folder = f.importFolder("2025_0301_1200", 1, 8000);
    const fs::path root = f.dir / "drive";
    LogCapture log;
    // One hundred bad copies are far more than this folder of one clip and its checksum list uses
    // up, so the pass runs out of attempts before the copier turns good.
    const auto result = f.pass({driveAt("D", root)}, std::make_shared<SpoilingCopier>(100));
    EXPECT_EQ(describe(result.error), "Bckup not validated");
    EXPECT_FALSE(fs::exists(folder / "_VLM_BackedUp"));
    // A bad copy must not keep its final name, or a person looking at the drive would take it for
    // a good clip.
    EXPECT_FALSE(fs::exists(root / "imports" / folder.filename() / "GX010000.MP4"));
    EXPECT_FALSE(ImportFolderForBackup{folder}.isBackedUpOn(root));
    const auto texts = log.texts();
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(),
                            [](const std::string& t) { return t.starts_with("Import Backup Failed: D, "); }));
}

TEST(BackupPassTest, AFailedCopyStopsTheFolderAndTheNextPassCompletesIt) {
    BackupFixture f;
    const auto folder = f.importFolder("2025_0301_1200", 11, 100'000);
    const fs::path root = f.dir / "drive";
    const fs::path copies = root / "imports" / folder.filename();
    // Taken before the pass, so that the positions below follow the backup's own order and not the
    // clip numbers. The two differ when sorted as text: clip 10 is named GX0100010.MP4, which
    // comes before GX010002.MP4.
    const auto files = ImportFolderForBackup{folder}.filesToBackUp(); // in the order the backup copies them
    // Eleven clips and the checksum list.
    ASSERT_EQ(files.size(), 12u);
    // The fourth footage file in copy order fails: the first ones have landed by then.
    std::vector<std::string> footage;
    for (const auto& file : files)
        if (file.filename() != ImportFolder::checksumsName)
            footage.push_back(file.filename().string());
    const std::string failing = footage[3];
    auto copier = std::make_shared<FullDriveCopier>(failing, std::vector<std::string>{footage[0]});
    LogCapture log;
    const auto result = f.pass({driveAt("D", root)}, copier);
    EXPECT_EQ(describe(result.error), "Could not write " + failing + ": No space left on device");
    EXPECT_FALSE(fs::exists(folder / "_VLM_BackedUp"));
    EXPECT_FALSE(ImportFolderForBackup{folder}.isBackedUpOn(root));
    // The copies under way when the failure came may finish (as many as the plan runs at once, at most eight);
    // none starts after it.
    const auto asked = copier->asked();
    ASSERT_LE(copier->copyPlan().atOnce, 8u);
    // The failing file has index 3. With four copies at once, those up to index 7 may have been
    // started by then, so indexes 8 to 10 must not have been asked for.
    for (std::size_t later = 4 + copier->copyPlan().atOnce; later < footage.size(); ++later)
        EXPECT_EQ(std::count(asked.begin(), asked.end(), footage[later]), 0) << later;
    EXPECT_FALSE(fs::exists(copies / failing));
    for (const auto& file : files) {
        // The checksum list is left out here because after a broken pass it names only the copies
        // that landed, so it differs from the list in the import folder.
        if (fs::exists(copies / file.filename()) && file.filename() != ImportFolder::checksumsName) {
            EXPECT_EQ(md5Of(copies / file.filename()), md5Of(file)) << file;
        }
    }
    for (const auto& entry : fs::directory_iterator(copies))
        EXPECT_FALSE(entry.path().filename().string().starts_with(FileCopier::temporaryPrefix)) << entry.path();
    // The copy's checksum list names exactly the copies there, each with its content: md5sum -c passes.
    const auto listed = backup::readChecksums(copies / ImportFolder::checksumsName);
    std::set<std::string> present;
    for (const auto& entry : fs::directory_iterator(copies))
        if (entry.path().filename() != ImportFolder::checksumsName)
            present.insert(entry.path().filename().string());
    std::set<std::string> names;
    for (const auto& [name, md5] : listed) {
        names.insert(name);
        EXPECT_EQ(md5Of(copies / name), md5) << name;
    }
    EXPECT_EQ(names, present);
    // Without this, two empty sets would be equal and the comparison above would prove nothing.
    // The copier's wait for footage[0] is what makes sure that something has landed.
    EXPECT_FALSE(present.empty());
    // The command changes into the folder first, because the list holds bare file names that
    // md5sum resolves from where it runs.
    EXPECT_EQ(std::system(("cd '" + copies.string() + "' && md5sum --quiet -c " + ImportFolder::checksumsName +
                           " > /dev/null 2>&1")
                              .c_str()),
              0);

    // An ordinary copier this time. The loop below includes the checksum list, so the partial list
    // on the drive must have been replaced by the full one.
    ASSERT_FALSE(f.pass({driveAt("D", root)}).error);
    for (const auto& file : ImportFolderForBackup{folder}.filesToBackUp())
        EXPECT_EQ(md5Of(copies / file.filename()), md5Of(file)) << file;
    EXPECT_TRUE(fs::exists(folder / "_VLM_BackedUp"));
    EXPECT_TRUE(ImportFolderForBackup{folder}.isBackedUpOn(root));
}

TEST(BackupPassTest, AFileThatChangedSinceImportOrCannotBeReadIsNeverMarked) {
    struct Case { const char* what; std::function<void(const fs::path&)> spoil; };
    // Here the copy would match its source, as both hold the new bytes; what gives it away is the
    // MD5 recorded in the checksum list at import.
    const std::vector<Case> cases{
        {"changed after import", [](const fs::path& folder) { writeBytes(folder / "GX010000.MP4", "rotten"); }},
        {"dangling link", [](const fs::path& folder) { fs::create_symlink("/nonexistent/clip", folder / "B.MP4"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BackupFixture f;
        const auto folder = f.importFolder("2025_0301_1200", 2);
        c.spoil(folder);
        const fs::path root = f.dir / "drive";
        EXPECT_TRUE(f.pass({driveAt("D", root)}).error);
        EXPECT_FALSE(fs::exists(folder / "_VLM_BackedUp"));
        EXPECT_FALSE(ImportFolderForBackup{folder}.isBackedUpOn(root));
    }
}

TEST(BackupPassTest, AFailingDriveIsReportedAndNeverStopsTheOthers) {
    BackupFixture f;
    const auto folder = f.importFolder("2025_0301_1200", 2);
    f.projectFolder("33333333-3333-3333-3333-333333333333", true);
    // A plain file where the drive's root should be, so no folder can be made below it.
    writeBytes(f.dir / "blocked", "a file where a folder should be");
    const fs::path good = f.dir / "good";
    LogCapture log;
    const auto result = f.pass({driveAt("Broken", f.dir / "blocked"),
                                BackupDrive{"NoSize", good, [] { return std::optional<std::int64_t>(); }},
                                driveAt("Full", good, 5'000'000'000), BackupDrive{"NoRoot", std::nullopt,
                                [] { return std::optional<std::int64_t>(6'000'000'000); }},
                                driveAt("Good", good, 5'000'000'001)});
    ASSERT_TRUE(result.error);
    // Broken, NoSize, Full and NoRoot make the four. The first of them, Broken, is itself a
    // combination of two failures, hence the nested text.
    EXPECT_TRUE(describe(result.error).starts_with("4 backup failures. First: 2 backup failures. First: "))
        << describe(result.error);
    EXPECT_TRUE(ImportFolderForBackup{folder}.isBackedUpOn(good));
    EXPECT_EQ(ProjectFolderForBackup::idsBackedUpOn(good).size(), 1u);
    // The smallest free space reported counts even though it belongs to Full, a drive the pass
    // refused.
    EXPECT_EQ(result.leastSpace, 5'000'000'000);
    const auto texts = log.texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Not enough space on Full, 5000000000"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Import Backup Failed: NoRoot, No url for Backup Drive"),
              texts.end());
}

TEST(BackupPassTest, InfoTagsLeaveThisMachineOnlyWhenEveryDriveHasThem) {
    BackupFixture f;
    const auto folder = f.importFolder("2025_0301_1200", 1);
    writeBytes(folder / "_info" / "Ann.customer.info", "");
    writeBytes(folder / "_info" / "notes.txt", "x");
    const fs::path one = f.dir / "one";
    // The second drive has a single free byte and is refused. One already has the tag by now, but
    // the tag must stay here until Two has it as well.
    EXPECT_TRUE(f.pass({driveAt("One", one), driveAt("Full", f.dir / "two", 1)}).error);
    EXPECT_TRUE(fs::exists(folder / "_info" / "Ann.customer.info"));
    ASSERT_FALSE(f.pass({driveAt("One", one), driveAt("Two", f.dir / "two")}).error);
    // The whole folder goes, with notes.txt in it, although that file is not a customer tag.
    EXPECT_FALSE(fs::exists(folder / "_info"));
    for (const auto& root : {one, f.dir / "two"})
        EXPECT_TRUE(fs::exists(root / "imports" / folder.filename() / "Ann.customer.info"));
}

TEST(ProjectFolderBackupTest, BackupFolderNameKeepsLettersMarksAndDigits) {
    struct Case { std::optional<std::string> customer; std::string part; };
    const std::vector<Case> cases{{"Razu-Dora Z'Oziv", "RazuDoraZOziv"}, {std::nullopt, "Unknown"},
                                  {"!?-", ""}, {"Zoë Ørsted 2", "ZoëØrsted2"}, {"Дора", "Дора"}};
    const auto day = std::chrono::system_clock::now();
    // The date is cut out of a real name, the 8 characters after the 4 of "vlm_", so the test does
    // not need to know how the day is worked out. The same day is passed to the calls below.
    const auto dayText = ProjectFolderForBackup::backupFolderName(std::nullopt, "X", day).substr(4, 8);
    for (const auto& c : cases) {
        std::optional<MinimalProjectInfo> info;
        if (c.customer) {
            info = MinimalProjectInfo{};
            info->booking = Booking{};
            info->booking->name = *c.customer;
        }
        // A name without any letter or digit leaves its part empty, so "!?-" gives two underscores
        // in a row before the ID. A missing project info gives Unknown instead.
        EXPECT_EQ(ProjectFolderForBackup::backupFolderName(info, "ID", day), "vlm_" + dayText + "_" + c.part + "_ID");
    }
}

TEST(ProjectFolderBackupTest, EvictableOnlyWhenMarkedAndUploadedMoreThanTwelveHoursAgo) {
    using namespace std::chrono_literals;
    BackupFixture f;
    const auto now = std::chrono::system_clock::now();
    struct Case { std::optional<Date> uploaded; bool marked; bool evictable; };
    // Thirteen and eleven hours lie on either side of the twelve-hour limit. The last two cases
    // each lack one condition: the upload time, then the marker.
    const std::vector<Case> cases{{now - 13h, true, true}, {now - 11h, true, false}, {std::nullopt, true, false},
                                  {now - 13h, false, false}};
    int i = 0;
    for (const auto& c : cases) {
        const auto folder = f.projectFolder('p' + std::to_string(i++), true, c.uploaded);
        if (c.marked)
            writeBytes(folder / "_VLM_BackedUp", "");
        EXPECT_EQ(ProjectFolderForBackup{folder}.evictable(now), c.evictable) << i;
    }
}

} // namespace
} // namespace vlm::test
