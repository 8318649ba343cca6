/*
 * Runs card imports against fake volumes in a temporary folder and checks the drive's final state,
 * the import folders, the card's own list of imported files and the ejects. Some tests build a
 * DriveVM and start the import themselves; others create a DrivesVM and let its scans find the
 * card and start it. Imports report to one ImportListVM per test. Work goes on in the event loop
 * and on the test clock, so results are read after waitFor has seen the import or scan finish.
 */
#include "TYObserver/NotificationCenter.h"
#include "Velmora/Features/Drives/DrivesVM.h"
#include "Velmora/Features/Imports/ImportListVM.h"
#include "Velmora/Models/Importer/ImportFolder.h"

#include "DrivesTestSupport.h"

#include <fmt/format.h>

#include <set>

namespace vlm {
namespace test {
namespace {

namespace fs = std::filesystem;
using Case = DriveVM::State::Case;

class DriveImportTest : public DrivesTest {
protected:
    DriveRef makeDrive(const VolumeInfo& info) {
        return run(Drive::make(MediaVolume::fromMount(info.mountPoint, info.device, false)));
    }
    // Returns the controller once the import has stopped, whatever the outcome. waitFor tests its
    // condition before it spins the loop, so this relies on importRunning being true by the time
    // checkForPossibleImport returns; an import refused at once passes straight through.
    std::shared_ptr<DriveVM> importFrom(const DriveRef& drive) {
        auto vm = std::make_shared<DriveVM>(drive, &list);
        vm->checkForPossibleImport();
        EXPECT_TRUE(waitFor([&] { return !vm->importRunning(); }, *clock));
        return vm;
    }
    // Lists whatever lies directly in the imports folder, in no defined order, so taking front()
    // is meaningful only when there is exactly one entry.
    std::vector<fs::path> importFolders() const {
        std::vector<fs::path> folders;
        for (const auto& entry : fs::directory_iterator(imports()))
            folders.push_back(entry.path());
        return folders;
    }
    // Three jumps of six clips each.
    std::vector<std::pair<std::string, std::size_t>> threeJumps() const {
        // Jump 1, clip 3 becomes 101GOPRO/GX010013.MP4. The step of ten per jump keeps file names
        // unique across the three folders, which matters because the copies land side by side in
        // one import folder.
        std::vector<std::pair<std::string, std::size_t>> files;
        for (int jump = 0; jump < 3; ++jump)
            for (int clip = 1; clip <= 6; ++clip)
                files.push_back({fmt::format("10{}GOPRO/GX01{:04d}.MP4", jump, jump * 10 + clip), 1000});
        return files;
    }

    // Built after the base class has installed its clock, volume and free-space overrides, and
    // destroyed before they are lifted. Controllers get a plain pointer to it, so it must outlive
    // them.
    ImportListVM list{ImportListVM::Empty{}};
};

TEST_F(DriveImportTest, CardIsImportedOnceTrimmedToTheGoalWithVerifiedCopiesAndEjected) {
    Defaults::deleteModeAfterImport.write(DriveDeleteMode::trim);
    // 18 clips of 1000 bytes; the goal is reached once 9 of them are gone.
    const auto info = makeCard("GOPRO", threeJumps(), DriveFileOperator::trimFreeSpaceGoal + 18'000 - 9'000);
    std::map<std::string, std::string> original;
    for (const auto& [sub, size] : threeJumps())
        original[sub] = readText(info.mountPoint / "DCIM" / sub);
    DrivesVM drives(&list);
    ASSERT_TRUE(waitFor([&] { return !drives.driveVMs().empty(); }, *clock));
    auto vm = drives.driveVMs().begin()->second;
    // importRunning is also false before the import has begun, so the state must have left ready
    // as well, or the wait could end too early.
    ASSERT_TRUE(waitFor([&] { return !vm->importRunning() && vm->state().c != Case::ready; }, *clock));
    EXPECT_EQ(vm->state().c, Case::trimmed) << vm->state().text();
    // The eject's unmount event takes the drive off the list; its controller stays on show for a while.
    ASSERT_TRUE(waitFor([&] { return drives.drives().empty(); }, *clock));
    EXPECT_EQ(drives.driveVMs().size(), 1u);
    EXPECT_EQ(volumes->ejected(), std::vector<fs::path>{info.mountPoint});
    EXPECT_TRUE(vm->drive()->invalidated());
    ASSERT_EQ(list.imports().size(), 1u);
    EXPECT_EQ(importFolders().size(), 1u);
    const fs::path folder = importFolders().front();

    // Every card file is either still on the card, or gone with a byte-identical copy in the import folder.
    int deleted = 0;
    for (const auto& [sub, bytes] : original) {
        const fs::path copy = folder / fs::path(sub).filename();
        EXPECT_EQ(readText(copy), bytes) << sub;
        if (!fs::exists(info.mountPoint / "DCIM" / sub))
            ++deleted;
    }
    // The card starts with goal + 9,000 - 18,000 bytes free, which is 9,000 short. Each deleted
    // clip returns 1,000, so the goal is met exactly after the ninth and the other nine stay.
    EXPECT_EQ(deleted, 9);
    // The earliest imports went first.
    EXPECT_FALSE(fs::exists(info.mountPoint / "DCIM/100GOPRO/GX010001.MP4"));
    EXPECT_TRUE(fs::exists(info.mountPoint / "DCIM/102GOPRO/GX010026.MP4"));

    // Put back: the ejected card's entry is still shown, yet the new insertion is checked, and imports nothing.
    volumes->mount(info);
    volumes->post(VolumeEvent::appeared);
    ASSERT_TRUE(waitFor(
        [&] {
            // The key may still lead to the entry of the ejected card, so finding one is not
            // enough: it must hold a different controller, and that one must have left ready.
            const auto found = drives.driveVMs().find(MediaVolume::fromMount(info.mountPoint, info.device, false).volumeKey());
            return found != drives.driveVMs().end() && found->second != vm &&
                   found->second->state().c != Case::ready;
        },
        *clock));
    // The old entry lapses at ejectedAt plus keepEjectedFor. Being earlier than that shows the new
    // insertion did not have to wait for it.
    EXPECT_LT(clock->now(), *vm->drive()->ejectedAt() + DrivesVM::keepEjectedFor) << "checked only once the old entry went";
    const auto again = drives.driveVMs().begin()->second;
    EXPECT_EQ(again->state().c, Case::previouslyImported) << again->state().text();
    EXPECT_EQ(importFolders().size(), 1u);
    EXPECT_EQ(list.imports().size(), 1u);
}

TEST_F(DriveImportTest, ModeNoneKeepsTheCardAndEjects) {
    const auto info = makeCard("CARD", {{"100GOPRO/GX010001.MP4", 100}, {"100GOPRO/GX010002.MP4", 100}});
    LogCapture log;
    auto vm = importFrom(makeDrive(info));
    EXPECT_EQ(vm->state().c, Case::imported);
    EXPECT_EQ(vm->state().text(), "Imported (and ejected!)");
    EXPECT_TRUE(fs::exists(info.mountPoint / "DCIM/100GOPRO/GX010001.MP4"));
    EXPECT_EQ(volumes->ejected().size(), 1u);
    for (const auto& line : log.texts())
        EXPECT_FALSE(line.starts_with("Checking for delete ")) << line;
    EXPECT_EQ(parseImportedList(readText(info.mountPoint / "DCIM/_vlm_imported.txt")).size(), 2u);
    EXPECT_EQ(vm->importProgress(), nullptr);
}

TEST_F(DriveImportTest, FailedEjectIsShownNotClaimed) {
    const auto info = makeCard("CARD", {{"100GOPRO/GX010001.MP4", 100}});
    volumes->failEjects(info.mountPoint, "target is busy");
    auto vm = importFrom(makeDrive(info));
    EXPECT_EQ(vm->state().c, Case::error);
    EXPECT_EQ(vm->state().text(), "Error: Imported, but the card could not be ejected: target is busy");
}

// Pins the boundary to the byte: 9,999,999,999 free bytes are refused and 10,000,000,000 are
// enough. A reading without a value does not block the import.
TEST_F(DriveImportTest, MachineFreeSpaceFloor) {
    const struct {
        std::optional<std::int64_t> free;
        Case outcome;
    } cases[] = {{9'999'999'999, Case::error}, {10'000'000'000, Case::imported}, {std::nullopt, Case::imported}};
    int n = 0;
    for (const auto& c : cases) {
        space.machineFree = c.free;
        // A fresh card per round. The second round leaves an imported list behind, so reusing its
        // card would make the third end as previously imported.
        const auto info = makeCard("CARD" + std::to_string(++n), {{"100GOPRO/GX010001.MP4", 100}});
        auto vm = importFrom(makeDrive(info));
        EXPECT_EQ(vm->state().c, c.outcome) << vm->state().text();
        if (c.outcome == Case::error) {
            EXPECT_EQ(vm->state().message, "Insufficent space on this computer. Please check that your backup drive has "
                                           "space to offload projects.");
            EXPECT_FALSE(fs::exists(info.mountPoint / "DCIM/_vlm_imported.txt"));
            EXPECT_EQ(volumes->ejected().back(), info.mountPoint) << "ejected untouched";
        }
    }
}

// Checks the file count alone, as one-byte files keep space out of it. 51 videos are refused by
// default, 201 even with allowLargeImport on, and 2001 images by default.
TEST_F(DriveImportTest, SelectionLimits) {
    const struct {
        int videos;
        int images;
        bool large;
        Case outcome;
    } cases[] = {{51, 0, false, Case::tooManyFiles}, {201, 0, true, Case::tooManyFiles}, {0, 2001, false, Case::tooManyFiles}};
    int n = 0;
    for (const auto& c : cases) {
        Defaults::allowLargeImport.write(c.large);
        std::vector<std::pair<std::string, std::size_t>> files;
        for (int i = 0; i < c.videos; ++i)
            files.push_back({fmt::format("100GOPRO/GX{:06d}.MP4", i), 1});
        for (int i = 0; i < c.images; ++i)
            files.push_back({fmt::format("100GOPRO/IMG{:05d}.JPG", i), 1});
        const auto info = makeCard("LIMIT" + std::to_string(++n), files);
        auto vm = importFrom(makeDrive(info));
        EXPECT_EQ(vm->state().c, c.outcome) << c.videos << " " << c.images;
        EXPECT_TRUE(importFolders().empty());
    }
    // Exactly at the limit: imported.
    Defaults::allowLargeImport.write(false);
    std::vector<std::pair<std::string, std::size_t>> fifty;
    for (int i = 0; i < 50; ++i)
        fifty.push_back({fmt::format("100GOPRO/GX{:06d}.MP4", i), 1});
    auto vm = importFrom(makeDrive(makeCard("FIFTY", fifty)));
    EXPECT_EQ(vm->state().c, Case::imported);
}

// With this delete mode an import started by mistake could also cost the card its clip, which the
// checks below would notice.
TEST_F(DriveImportTest, IgnoredAndBackupDrivesAreNeverImported) {
    Defaults::deleteModeAfterImport.write(DriveDeleteMode::delete_);
    const auto ignored = makeCard("IGNORED", {{"100GOPRO/GX010001.MP4", 100}});
    writeBytes(ignored.mountPoint / ".vlm.ignore", "");
    const auto backup = makeCard("BACKUP", {{"100GOPRO/GX010001.MP4", 100}});
    writeBytes(backup.mountPoint / ".vlm.backup", "backup");
    for (const auto& info : {ignored, backup}) {
        auto drive = makeDrive(info);
        // Lets the drive's ignore task finish first, so that the import check below works with its
        // answer and does not run ahead of it.
        ASSERT_TRUE(waitFor([&] { return !drive->ignoreTaskRunning(); }, *clock));
        auto vm = importFrom(drive);
        EXPECT_EQ(vm->state().c, Case::ready);
        EXPECT_TRUE(fs::exists(info.mountPoint / "DCIM/100GOPRO/GX010001.MP4"));
    }
    EXPECT_TRUE(importFolders().empty());
    EXPECT_TRUE(volumes->ejected().empty());
}

TEST_F(DriveImportTest, VerificationFailureDeletesNothing) {
    Defaults::deleteModeAfterImport.write(DriveDeleteMode::delete_);
    const auto info = makeCard("CARD", {{"100GOPRO/GX010001.MP4", 100}});
    auto drive = makeDrive(info);
    auto vm = std::make_shared<DriveVM>(drive, &list);
    const fs::path source = info.mountPoint / "DCIM/100GOPRO/GX010001.MP4";
    writeBytes(imports() / "F" / "GX010001.MP4", readText(source).substr(1));
    const struct {
        // Maps a card file to its copy. The rounds give it a copy one byte short (99 against 100),
        // no entry at all, and a path where no file exists.
        std::map<std::string, std::string> destinations;
        std::string logLine;
    } cases[] = {
        {{{source.string(), (imports() / "F" / "GX010001.MP4").string()}}, "Size Mismatch on import 100 99"},
        {{}, "Unable to get destination for " + source.string()},
        {{{source.string(), (imports() / "F" / "MISSING.MP4").string()}},
         "Unable to get size of destination " + (imports() / "F" / "MISSING.MP4").string()},
    };
    for (const auto& c : cases) {
        LogCapture log;
        vm->setState(DriveVM::State::of(Case::imported));
        try {
            run(vm->deleteAsAppropriate({source}, c.destinations, {}));
            ADD_FAILURE() << "verified";
        } catch (const DriveVM::Fail& e) {
            EXPECT_EQ(e.failCase(), DriveVM::Fail::Case::unableToVerifyImport);
            EXPECT_STREQ(e.what(), "Unable to verify import. Not deleting DCIM");
        }
        EXPECT_EQ(log.count(c.logLine), 1u) << c.logLine;
        EXPECT_TRUE(fs::exists(source));
    }
}

TEST_F(DriveImportTest, MarkAsImportedRecordsWithoutCopyingAndTrimKeepsThoseFiles) {
    std::vector<std::pair<std::string, std::size_t>> files;
    for (int i = 0; i < 51; ++i)
        files.push_back({fmt::format("100GOPRO/GX{:06d}.MP4", i), 1000});
    // With a base of 0 the card reports 0 - 51,000 bytes free, far below the trim goal, so
    // trimming has every reason to delete.
    const auto info = makeCard("CARD", files, 0);
    auto drive = makeDrive(info);
    auto vm = importFrom(drive);
    ASSERT_EQ(vm->state().c, Case::tooManyFiles);
    run(vm->markAsImported());
    EXPECT_EQ(vm->state().c, Case::previouslyImported);
    EXPECT_TRUE(volumes->ejected().empty());
    auto op = drive->fileOperatorRef();
    const auto listed = op->loadImportedFiles();
    EXPECT_EQ(listed.size(), 51u);
    testing::internal::CaptureStdout();
    op->trimDCIM(listed, "ID");
    testing::internal::GetCapturedStdout();
    for (const auto& [sub, size] : files)
        EXPECT_TRUE(fs::exists(info.mountPoint / "DCIM" / sub)) << sub;
}

TEST_F(DriveImportTest, DismissingAnErrorPostsOnce) {
    const auto info = makeCard("EMPTY", {});
    auto vm = importFrom(makeDrive(info));
    EXPECT_EQ(vm->state().text(), "Error: No mp4 files found");
    int posted = 0;
    // The posting queue calls the observer during the post, so the count is current as soon as
    // dismissError returns.
    const auto token = NotificationCenter::defaultCenter().addObserver(
        driveVMDismissedErrorNotification, nullptr, NotificationQueue::posting, [&](const Notification&) { ++posted; });
    int changes = 0;
    QObject::connect(vm.get(), &DriveVM::stateChanged, [&] { ++changes; });
    vm->dismissError();
    // Sets the state it already has, which must neither signal a change nor post again.
    vm->setState(DriveVM::State::of(Case::errorDismissed));
    NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(vm->state().text(), "Please eject and re-insert");
    EXPECT_FALSE(vm->state().color());
}

TEST_F(DriveImportTest, DriveListFollowsVolumesWithoutOverlappingScans) {
    DrivesVM drives(&list);
    // scansRun proves that a first scan has taken place; not scanning would also hold before it.
    ASSERT_TRUE(waitFor([&] { return drives.scansRun() >= 1 && !drives.scanning(); }, *clock));
    EXPECT_TRUE(drives.drives().empty());
    EXPECT_FALSE(drives.driveVMsForStatus());

    const auto card = makeCard("Card 10", {});
    const auto second = makeCard("Card 2", {});
    const auto backup = makeCard("Backup", {});
    writeBytes(backup.mountPoint / ".vlm.backup", "backup");
    // Three copies of a good card, each turned into something that must be left out: a disk image,
    // an internal disk that cannot be ejected, and a network volume.
    VolumeInfo image = card;
    image.mountPoint = temp.path() / "image";
    image.isDiskImage = true;
    volumes->mount(image);
    VolumeInfo internal = card;
    internal.mountPoint = temp.path() / "root";
    internal.isInternal = true;
    internal.isEjectable = false;
    volumes->mount(internal);
    VolumeInfo network = card;
    network.mountPoint = temp.path() / "nas";
    network.isLocal = false;
    volumes->mount(network);

    // A burst of events and dismissals while scans run: one scan at a time.
    LogCapture log;
    for (int i = 0; i < 20; ++i) {
        volumes->post(VolumeEvent::appeared);
        postNotification(driveVMDismissedErrorNotification);
    }
    ASSERT_TRUE(waitFor([&] { return drives.drives().size() == 3 && !drives.scanning(); }, *clock));
    // The burst asks for a scan 40 times, twice per round, yet no two listings of the volumes may
    // overlap.
    EXPECT_EQ(volumes->maxConcurrentListings(), 1);
    std::vector<std::string> names;
    for (const auto& d : drives.drives())
        names.push_back(d->name());
    // Names sort by number value, so 2 comes before 10; plain text order would put Card 10 first.
    EXPECT_EQ(names, (std::vector<std::string>{"Backup", "Card 2", "Card 10"}));
    EXPECT_EQ(drives.driveVMs().size(), 3u);
    ASSERT_TRUE(drives.driveVMsForStatus());
    EXPECT_EQ(drives.driveVMsForStatus()->size(), 2u);

    // Pulled without eject: the drive is invalidated and its controller goes at the next scan.
    const auto pulled = drives.drives()[1];
    // Takes Card 2 away, index 1 in the order above. Without an eject its controller gets no grace
    // period and leaves with the drive.
    volumes->unmount(second.mountPoint);
    volumes->post(VolumeEvent::disappeared);
    ASSERT_TRUE(waitFor([&] { return drives.drives().size() == 2 && !drives.scanning(); }, *clock));
    EXPECT_TRUE(pulled->invalidated());
    EXPECT_EQ(drives.driveVMs().size(), 2u);

    // Mounted while no event arrives: the timer scan finds it and restarts monitoring.
    clock->advance(std::chrono::seconds(3)); // throttled scans still pending run now
    // Lets pending scans run out before the next card is mounted; otherwise one of them could find
    // it and the timer would have nothing to report.
    ASSERT_TRUE(waitFor([&] { return !drives.scanning(); }, *clock));
    log.clear();
    // makeCard mounts the card but posts no event, so finding it is left to the timer, which the
    // advancing test clock sets off.
    makeCard("LATE", {});
    ASSERT_TRUE(waitFor([&] { return drives.drives().size() == 3; }, *clock));
    ASSERT_TRUE(waitFor([&] { return log.count("DrivesChanged from timer, not events. Restarting monitoring") == 1; },
                        *clock))
        << ::testing::PrintToString(log.texts());

    // No volume list at all: every drive is dropped.
    volumes->setUnavailable(true);
    // The source now gives no list, and drives from the previous scan must not be kept on its
    // strength.
    volumes->post(VolumeEvent::disappeared);
    ASSERT_TRUE(waitFor([&] { return drives.drives().empty() && !drives.scanning(); }, *clock));
    EXPECT_FALSE(drives.driveVMsForStatus());
}

TEST_F(DriveImportTest, EjectedDriveStaysListedForFifteenSeconds) {
    const auto info = makeCard("CARD", {{"100GOPRO/GX010001.MP4", 100}});
    DrivesVM drives(&list);
    ASSERT_TRUE(waitFor([&] { return !drives.driveVMs().empty(); }, *clock));
    auto vm = drives.driveVMs().begin()->second;
    ASSERT_TRUE(waitFor([&] { return vm->state().c == Case::imported && !vm->importRunning(); }, *clock));
    const auto ejectedAt = *vm->drive()->ejectedAt();
    volumes->post(VolumeEvent::disappeared);
    ASSERT_TRUE(waitFor([&] { return drives.drives().empty() && !drives.scanning(); }, *clock));
    EXPECT_EQ(drives.driveVMs().size(), 1u);
    // A larger round limit than the default: 15 s of test time is 1,500 steps of 10 ms at 64
    // rounds each, so 96,000 rounds at the least.
    ASSERT_TRUE(waitFor([&] { return drives.driveVMs().empty(); }, *clock, 2'000'000));
    // Gone at the first update after 15 s: a timer scan, or the re-run 0.1 s later at the latest.
    EXPECT_GE(clock->now(), ejectedAt + std::chrono::seconds(15));
    // 15,100 ms is the hold plus the re-run delay; the extra 20 ms allow for two 10 ms steps of
    // the test clock.
    EXPECT_LE(clock->now(), ejectedAt + std::chrono::milliseconds(15'100 + 20));
}

} // namespace
} // namespace test
} // namespace vlm
