/*
 * Calls DriveFileOperator directly on fake cards and checks what it reads, writes and deletes
 * there. The deleting tests turn on one rule: a card video may go only if the imports folder holds
 * a copy whose recorded MD5 matches the video as it is now. recordCopy stages such a copy,
 * makeCard sets the free space that decides how much trimDCIM wants to remove, and the tests then
 * compare the card and its imported list with what should be left. The calls finish before they
 * return, so nothing waits on the event loop.
 */
#include "Velmora/Features/Drives/DriveFileOperator.h"
#include "Velmora/Models/Importer/ImportFolder.h"
#include "Velmora/Models/Importer/ImportPaths.h"

#include "DrivesTestSupport.h"

#include <QCryptographicHash>

#include <fmt/format.h>

#include <set>

namespace vlm {
namespace test {
namespace {

namespace fs = std::filesystem;

std::string md5(const std::string& bytes) {
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Md5).toHex().toStdString();
}

class FileOperatorTest : public DrivesTest {
protected:
    // Copies the card file into an import folder with its recorded MD5, as an import leaves it.
    void recordCopy(const fs::path& cardFile, const std::string& folder = "2026_0101_1200#COPIES") {
        const std::string bytes = readText(cardFile);
        const fs::path dir = imports() / folder;
        writeBytes(dir / cardFile.filename(), bytes);
        // Appends, so several copies can share a folder with one checksum line each. The stream is
        // a temporary and closes at the end of the statement, so the line is written out before
        // the operator looks for it.
        std::ofstream(dir / ImportFolder::checksumsName, std::ios::app | std::ios::binary)
            << importpaths::checksumLine(md5(bytes), cardFile.filename().string());
    }
    std::unique_ptr<DriveFileOperator> operatorFor(const VolumeInfo& info) {
        return std::make_unique<DriveFileOperator>(MediaVolume::fromMount(info.mountPoint, info.device, false));
    }
    // Builds an entry from the text of an imported-list line and not from a file. The result is
    // dereferenced unchecked, so the path has to be one that fromImportedLine accepts.
    ImportableCardFile entry(const fs::path& path) {
        return *ImportableCardFile::fromImportedLine(path.string() + "|-1|-1");
    }
};

TEST_F(FileOperatorTest, IdentityIsWrittenOnceAndChecked) {
    const auto info = makeCard("CARD", {});
    auto op = operatorFor(info);
    const auto first = op->initialiseUUID();
    ASSERT_TRUE(first);
    const auto text = readText(info.mountPoint / ".vlm.ident");
    // 32 hex digits and 4 hyphens: the UUID is stored without braces or a line end.
    EXPECT_EQ(text.size(), 36u);
    EXPECT_EQ(text, QString::fromStdString(text).toUpper().toStdString());
    // A second call returns the identity already on the card. Writing a new one each time would
    // make checkUUID reject a card that was never swapped.
    EXPECT_EQ(op->initialiseUUID(), first);
    EXPECT_NO_THROW(op->checkUUID(first));
    EXPECT_THROW(op->checkUUID(QUuid::createUuid()), DriveFileOperator::Fail);
    EXPECT_THROW(op->checkUUID(std::nullopt), DriveFileOperator::Fail);
    // A stray newline makes the identity invalid: it is replaced.
    writeBytes(info.mountPoint / ".vlm.ident", text + "\n");
    // The text now has 37 characters. It must not be trimmed and accepted, and the fail case must
    // say that loading failed.
    try {
        op->checkUUID(first);
        ADD_FAILURE() << "a damaged identity passed the check";
    } catch (const DriveFileOperator::Fail& e) {
        EXPECT_EQ(e.failCase(), DriveFileOperator::Fail::Case::unableToLoadUUID);
    }
    EXPECT_NE(op->initialiseUUID(), first);
}

TEST_F(FileOperatorTest, BackupMarker) {
    const auto info = makeCard("CARD", {});
    auto op = operatorFor(info);
    EXPECT_EQ(op->loadBackupStatus(), BackupDriveMode::notABackup);
    // The marker must match a mode word exactly: even a trailing newline turns backup into
    // notABackup.
    const std::pair<std::string, BackupDriveMode> cases[] = {
        {"backup", BackupDriveMode::backup},        {"retired", BackupDriveMode::retired},
        {"notABackup", BackupDriveMode::notABackup}, {"notABackup\n", BackupDriveMode::notABackup},
        {"backup\n", BackupDriveMode::notABackup},  {"\xff\xfe", BackupDriveMode::notABackup},
        {"", BackupDriveMode::notABackup},
    };
    for (const auto& [content, mode] : cases) {
        writeBytes(info.mountPoint / ".vlm.backup", content);
        LogCapture log;
        EXPECT_EQ(op->loadBackupStatus(), mode) << content;
        // The mode alone cannot tell a valid notABackup from text that is not understood, so the
        // log is checked too: backup with a newline gives notABackup and one error.
        EXPECT_EQ(log.texts(log::Error).size(), backupDriveMode(content) ? 0u : 1u) << content;
    }
    // Unreadable (a folder where the file should be): logged, an ordinary drive.
    std::filesystem::remove(info.mountPoint / ".vlm.backup");
    std::filesystem::create_directory(info.mountPoint / ".vlm.backup");
    {
        LogCapture log;
        EXPECT_EQ(op->loadBackupStatus(), BackupDriveMode::notABackup);
        EXPECT_EQ(log.count("Failed loading backup status - but file exists"), 1u);
    }
    std::filesystem::remove(info.mountPoint / ".vlm.backup");
    op->saveBackupStatus(BackupDriveMode::retired);
    EXPECT_EQ(readText(info.mountPoint / ".vlm.backup"), "retired");
    // A second operator on the same folder, mounted read-only: saving throws and the marker keeps
    // its old content.
    auto readOnly = std::make_unique<DriveFileOperator>(MediaVolume::fromMount(info.mountPoint, "", true));
    EXPECT_THROW(readOnly->saveBackupStatus(BackupDriveMode::notABackup), DriveFileOperator::Fail);
    EXPECT_EQ(readText(info.mountPoint / ".vlm.backup"), "retired");
}

TEST_F(FileOperatorTest, CardFilesAndWhatIsNew) {
    const auto info = makeCard("CARD", {{"100GOPRO/GX010001.MP4", 10},
                                        {"100GOPRO/._GX010001.MP4", 10},
                                        {"100GOPRO/sub/GX010002.MP4", 10},
                                        {"100GOPRO/GX010001.LRV", 10},
                                        {"GX010003.MP4", 10},
                                        {".hidden/GX010004.MP4", 10},
                                        {"100GOPRO/GX010005.MP4", 10}});
    // A link with a matching name must be skipped; following it would offer a file from outside
    // the card for import.
    fs::create_symlink("/etc/hostname", info.mountPoint / "DCIM/100GOPRO/LINK.MP4");
    auto op = operatorFor(info);
    std::set<std::string> found;
    const auto cardFiles = op->dcimFiles();
    ASSERT_TRUE(cardFiles);
    for (const auto& f : *cardFiles)
        found.insert(f.dcimSubPath());
    // Videos directly in DCIM or one folder down count. Left out are the deeper sub folder, the
    // hidden folder, the ._ file, the LRV file and the link.
    EXPECT_EQ(found, (std::set<std::string>{"100GOPRO/GX010001.MP4", "GX010003.MP4", "100GOPRO/GX010005.MP4"}));

    const auto first = *ImportableCardFile::fromPath(info.mountPoint / "DCIM/100GOPRO/GX010001.MP4");
    op->saveImportedFiles({first});
    std::set<std::string> available;
    for (const auto& f : op->loadAvailableFiles("ID"))
        available.insert(f.dcimSubPath());
    EXPECT_EQ(available, (std::set<std::string>{"GX010003.MP4", "100GOPRO/GX010005.MP4"}));
    // Saving replaces the list and does not add to it: an empty set leaves an existing file of 0
    // bytes.
    op->saveImportedFiles({});
    EXPECT_TRUE(fs::exists(info.mountPoint / "DCIM/_vlm_imported.txt"));
    EXPECT_EQ(fs::file_size(info.mountPoint / "DCIM/_vlm_imported.txt"), 0u);
}

TEST_F(FileOperatorTest, TrimStopsAtTheGoalAndKeepsTheRestListed) {
    // Three 1000-byte files; 1500 bytes short of the goal: the first two go.
    const auto info = makeCard("CARD", {{"100GOPRO/GX010001.MP4", 1000},
                                        {"100GOPRO/GX010002.MP4", 1000},
                                        {"100GOPRO/GX010003.MP4", 1000}},
                               DriveFileOperator::trimFreeSpaceGoal + 1500);
    // Free space starts at goal + 1,500 - 3,000, so 1,500 short. The first deletion leaves it 500
    // short, the second 500 above, and the third file is kept.
    std::vector<ImportableCardFile> all;
    for (int i = 1; i <= 3; ++i) {
        const auto path = info.mountPoint / fmt::format("DCIM/100GOPRO/GX01000{}.MP4", i);
        recordCopy(path);
        all.push_back(*ImportableCardFile::fromPath(path));
    }
    auto op = operatorFor(info);
    LogCapture log;
    testing::internal::CaptureStdout();
    op->trimDCIM(all, "ID");
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(fs::exists(info.mountPoint / "DCIM/100GOPRO/GX010001.MP4"));
    EXPECT_FALSE(fs::exists(info.mountPoint / "DCIM/100GOPRO/GX010002.MP4"));
    EXPECT_TRUE(fs::exists(info.mountPoint / "DCIM/100GOPRO/GX010003.MP4"));
    // The goal is 25,000,000,000 bytes and gigabytes are rounded down: 500 bytes below it prints
    // 24, 500 above prints 25.
    EXPECT_EQ(printed, "Deleted:100GOPRO/GX010001.MP4. FreeSpace: 24\nDeleted:100GOPRO/GX010002.MP4. FreeSpace: 25\n");
    EXPECT_EQ(log.count("Trimmed DCIM - now have 25gb. Deleted(100GOPRO/GX010001.MP4,100GOPRO/GX010002.MP4"), 1u);
    EXPECT_EQ(op->loadImportedFiles().size(), 1u);
    EXPECT_EQ(op->loadImportedFiles()[0].dcimSubPath(), "100GOPRO/GX010003.MP4");
}

TEST_F(FileOperatorTest, NoTrimmingAtTheGoal) {
    const auto info = makeCard("CARD", {{"100GOPRO/GX010001.MP4", 1000}}, DriveFileOperator::trimFreeSpaceGoal + 1000);
    const auto path = info.mountPoint / "DCIM/100GOPRO/GX010001.MP4";
    // The copy is in order, so being at the goal is the one reason left to keep the file: goal +
    // 1,000 - 1,000 is exactly the goal, and that counts as enough.
    recordCopy(path);
    auto op = operatorFor(info);
    LogCapture log;
    op->trimDCIM({*ImportableCardFile::fromPath(path)}, "ID");
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(log.count("No Trimming - already have 25000000000"), 1u);
}

TEST_F(FileOperatorTest, TrimFailsWhenFreeSpaceCannotBeReadAgain) {
    const auto info = makeCard("CARD", {{"100GOPRO/GX010001.MP4", 1000}, {"100GOPRO/GX010002.MP4", 1000}},
                               DriveFileOperator::trimFreeSpaceGoal);
    std::vector<ImportableCardFile> all;
    for (const char* name : {"GX010001.MP4", "GX010002.MP4"}) {
        recordCopy(info.mountPoint / "DCIM/100GOPRO" / name);
        all.push_back(*ImportableCardFile::fromPath(info.mountPoint / "DCIM/100GOPRO" / name));
    }
    auto op = operatorFor(info);
    op->saveImportedFiles(all);
    const std::string before = readText(info.mountPoint / "DCIM/_vlm_imported.txt");
    // The first reading answers and the next gives no value. Trimming must then stop with an
    // error, as it cannot know whether the goal has been reached.
    space.failAfterReads = 1;
    testing::internal::CaptureStdout();
    EXPECT_THROW(op->trimDCIM(all, "ID"), DriveFileOperator::Fail);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(readText(info.mountPoint / "DCIM/_vlm_imported.txt"), before);
}

// Lines of a card's imported list that must never delete anything, each with the file it aims at.
TEST_F(FileOperatorTest, TrimNeverDeletesOutsideThisCardsDCIMOrWithoutAVerifiedCopy) {
    // A base of 0 keeps free space below the goal whatever is deleted, so trimDCIM cannot stop
    // early and has to judge every line.
    const auto info = makeCard("CARD", {{"100GOPRO/GX010001.MP4", 1000}, {"100GOPRO/UNCOPIED.MP4", 1000}}, 0);
    const auto other = makeCard("OTHER", {{"100GOPRO/GX019999.MP4", 1000}});
    const fs::path home = temp.path() / "home";
    writeBytes(home / "precious.mp4", "precious");
    writeBytes(info.mountPoint / "outside.mp4", "not in DCIM");
    // The files outside this card's DCIM get valid copies, so the copy check would let them go and
    // the path check has to protect them.
    recordCopy(home / "precious.mp4", "2026_0101_1200#HOME");
    recordCopy(info.mountPoint / "outside.mp4", "2026_0101_1200#ROOT");
    recordCopy(other.mountPoint / "DCIM/100GOPRO/GX019999.MP4", "2026_0101_1200#OTHER");
    // Links inside DCIM to files elsewhere, and a linked folder.
    fs::create_symlink(home / "precious.mp4", info.mountPoint / "DCIM/100GOPRO/LINK.MP4");
    fs::create_symlink(home, info.mountPoint / "DCIM/LINKED");
    // A copy whose recorded content differs from the card file now.
    writeBytes(imports() / "2026_0101_1200#STALE" / "GX010001.MP4", "stale");
    // This copy agrees with its own checksum but not with the card file, so checking the copy
    // against its checksum alone would wrongly allow the delete.
    std::ofstream(imports() / "2026_0101_1200#STALE" / ImportFolder::checksumsName)
        << importpaths::checksumLine(md5("stale"), "GX010001.MP4");

    const fs::path dcim = info.mountPoint / "DCIM";
    // Pairs the path written in a list line with the file that would be lost if the line were
    // obeyed.
    const std::vector<std::pair<std::string, fs::path>> corpus = {
        {dcim.string() + "/../../home/precious.mp4", home / "precious.mp4"},
        {dcim.string() + "/100GOPRO/../../outside.mp4", info.mountPoint / "outside.mp4"},
        {dcim.string() + "/./100GOPRO/../../outside.mp4", info.mountPoint / "outside.mp4"},
        {(home / "precious.mp4").string(), home / "precious.mp4"},
        {"~/../../" + (home / "precious.mp4").string(), home / "precious.mp4"},
        {(dcim / "100GOPRO/LINK.MP4").string(), home / "precious.mp4"},
        {(dcim / "LINKED/precious.mp4").string(), home / "precious.mp4"},
        {(other.mountPoint / "DCIM/100GOPRO/GX019999.MP4").string(), other.mountPoint / "DCIM/100GOPRO/GX019999.MP4"},
        {(dcim / "100GOPRO/GX010001.MP4").string(), dcim / "100GOPRO/GX010001.MP4"}, // only a stale copy
        {(dcim / "100GOPRO/UNCOPIED.MP4").string(), dcim / "100GOPRO/UNCOPIED.MP4"},  // marked, never copied
        {(info.mountPoint.parent_path() / "CARD" / "DCIM" / "100GOPRO" / "" / "UNCOPIED.MP4").string(),
         dcim / "100GOPRO/UNCOPIED.MP4"},
    };
    std::vector<ImportableCardFile> all;
    for (const auto& [line, target] : corpus)
        if (auto e = ImportableCardFile::fromImportedLine(line + "|-1|-1"))
            all.push_back(*e);
    // At most one of the 11 lines may be refused by the parser; if more were, the test could pass
    // without trimDCIM having seen them.
    ASSERT_GE(all.size(), corpus.size() - 1);
    auto op = operatorFor(info);
    testing::internal::CaptureStdout();
    op->trimDCIM(all, "ID");
    testing::internal::GetCapturedStdout();
    for (const auto& [line, target] : corpus)
        EXPECT_TRUE(fs::exists(fs::symlink_status(target))) << line << " deleted " << target;
    EXPECT_TRUE(fs::is_symlink(dcim / "100GOPRO/LINK.MP4"));
    EXPECT_EQ(readText(home / "precious.mp4"), "precious");
    // Whatever was not deleted stays listed, so it is neither lost nor imported again.
    EXPECT_EQ(op->loadImportedFiles().size(), all.size());
}

TEST_F(FileOperatorTest, TrimRefusesALinkedDCIM) {
    const auto info = makeCard("CARD", {}, 0);
    const auto elsewhere = makeCard("ELSEWHERE", {{"100GOPRO/GX010001.MP4", 1000}});
    fs::remove_all(info.mountPoint / "DCIM");
    fs::create_symlink(elsewhere.mountPoint / "DCIM", info.mountPoint / "DCIM");
    // With a valid copy on record, the linked DCIM is what has to stop both calls.
    recordCopy(elsewhere.mountPoint / "DCIM/100GOPRO/GX010001.MP4");
    auto op = operatorFor(info);
    EXPECT_THROW(op->trimDCIM({entry(info.mountPoint / "DCIM/100GOPRO/GX010001.MP4")}, "ID"), DriveFileOperator::Fail);
    EXPECT_THROW(op->deleteDCIM("ID"), DriveFileOperator::Fail);
    EXPECT_TRUE(fs::exists(elsewhere.mountPoint / "DCIM/100GOPRO/GX010001.MP4"));
}

TEST_F(FileOperatorTest, WipeOnlyWhenEveryCardFileHasAVerifiedCopy) {
    const auto info = makeCard("CARD", {{"100GOPRO/GX010001.MP4", 1000},
                                        {"100GOPRO/GX010002.MP4", 1000},
                                        {"100GOPRO/GX010001.LRV", 100}});
    const fs::path home = temp.path() / "home";
    writeBytes(home / "precious.mp4", "precious");
    fs::create_symlink(home, info.mountPoint / "DCIM/LINKED");
    recordCopy(info.mountPoint / "DCIM/100GOPRO/GX010001.MP4");
    auto op = operatorFor(info);
    // One of two videos lacks a copy. Wiping is all or nothing, so the copied one must stay as
    // well.
    try {
        op->deleteDCIM("ID");
        ADD_FAILURE() << "wiped with a file not copied";
    } catch (const DriveFileOperator::Fail& e) {
        EXPECT_EQ(e.failCase(), DriveFileOperator::Fail::Case::unverifiedCopies);
    }
    EXPECT_TRUE(fs::exists(info.mountPoint / "DCIM/100GOPRO/GX010001.MP4"));
    EXPECT_TRUE(fs::exists(info.mountPoint / "DCIM/100GOPRO/GX010002.MP4"));

    recordCopy(info.mountPoint / "DCIM/100GOPRO/GX010002.MP4");
    LogCapture log;
    // The LRV file has no copy and yet does not hold up the wipe, as it is not among the files
    // dcimFiles reports. The linked folder is removed as a link, its target untouched.
    op->deleteDCIM("ID");
    EXPECT_FALSE(fs::exists(info.mountPoint / "DCIM"));
    EXPECT_EQ(readText(home / "precious.mp4"), "precious");
    EXPECT_EQ(log.count("Deleted " + (info.mountPoint / "DCIM").string() + " for ID"), 1u);
    // Nothing there: nothing to do, no error.
    EXPECT_NO_THROW(op->deleteDCIM("ID"));
}

TEST_F(FileOperatorTest, FailedEjectIsReported) {
    const auto info = makeCard("CARD", {});
    auto op = operatorFor(info);
    volumes->failEjects(info.mountPoint, "target is busy");
    LogCapture log;
    // The failure is logged with volume and reason and still thrown, so a caller cannot take the
    // card for ejected.
    EXPECT_THROW(op->eject(), std::runtime_error);
    EXPECT_EQ(log.count("Failed to eject " + MediaVolume::fromMount(info.mountPoint, "", false).urlText() +
                        ", target is busy"),
              1u);
}

} // namespace
} // namespace test
} // namespace vlm
