/*
 * Drives the status items and the two background managers through a Qt event loop with a test
 * clock, so that timers fire when a test advances the time. Settings reach the items as callbacks
 * over local variables: a test changes the variable, triggers a read or posts a notification,
 * turns the loop and then checks status, text and signal counts. Backup and eviction work on real
 * temporary files away from the main thread, so those tests wait for a condition before they look
 * at results. Clock and folder overrides must be in place before the object under test is made,
 * because it takes them from there.
 */
#include "tests/support/TestSupport.h"

#include "BackupTestSupport.h"
#include "Music/MusicHealth.h"
#include "TYHelpers/Dependencies.h"
#include "TYHelpers/MainThread.h"
#include "TYObserver/NotificationCenter.h"
#include "TYObserver/TYObserver.h"
#include "Velmora/Features/Backup/BackupManager.h"
#include "Velmora/Features/Backup/EvictorVM.h"
#include "Velmora/Features/Backup/StatusItems.h"
#include "Velmora/Models/Folders/FolderProvider.h"
#include "Velmora/Models/Project/tests/ProjectFakes.h"
#include "tests/support/FileSizeLimit.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

namespace vlm::test {
namespace {

void turnLoop(int times = 5) {
    // Several turns, because handling one event may queue another that needs a turn of its own.
    for (int i = 0; i < times; ++i)
        QCoreApplication::processEvents();
}

// Turns the event loop until the condition holds (the passes copy real files on their own thread); a time-out
// of one minute on the monotonic clock.
template <class Condition>
bool loopUntil(Condition condition) {
    return test::spinUntil(condition, std::chrono::minutes(1));
}

// An item with nothing but the stored status of its base, so a test can set any level by hand.
class PlainItem : public StatusItem {
public:
    QString view() const override { return QStringLiteral("UpgradeView"); }
};

// Counts the posts of the names it is given, on the main thread.
struct NotificationCounter {
    // A name gets its entry when it is first posted, so an empty map means that nothing came.
    // Reading with [] also adds an entry, with zero.
    std::map<std::string, int> counts;
    // Declared after counts and so destroyed before it: no post can reach the map once it is gone.
    // The handler captures this, so the counter must stay where it was made.
    std::shared_ptr<TYObserver> observer;
    explicit NotificationCounter(std::vector<std::string> names)
        : observer(TYObserver::make(std::move(names), nullptr, [this](const Notification& n) { ++counts[n.name]; })) {}
};

TEST(StatusVMTest, OverallStatusIsTheWorstAndIsToldOnlyOnChange) {
    struct Case { const char* name; std::vector<StatusLevel> levels; StatusLevel overall; };
    const std::vector<Case> cases{
        {"one warning", {StatusLevel::ok, StatusLevel::warning, StatusLevel::ok, StatusLevel::ok, StatusLevel::ok},
         StatusLevel::warning},
        {"error among warnings", {StatusLevel::warning, StatusLevel::error, StatusLevel::warning, StatusLevel::ok,
                                  StatusLevel::ok}, StatusLevel::error},
        {"all ok", {StatusLevel::ok, StatusLevel::ok, StatusLevel::ok, StatusLevel::ok, StatusLevel::ok}, StatusLevel::ok},
        {"no items", {}, StatusLevel::ok}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the view model, which is given raw pointers, so the items outlive it.
        std::vector<std::unique_ptr<PlainItem>> owned;
        std::vector<StatusItem*> items;
        for (std::size_t i = 0; i < c.levels.size(); ++i) {
            owned.push_back(std::make_unique<PlainItem>());
            items.push_back(owned.back().get());
        }
        StatusVM vm(items);
        QSignalSpy changed(&vm, &StatusVM::overallStatusChanged);
        int expectedChanges = 0;
        StatusLevel before = StatusLevel::ok;
        for (std::size_t i = 0; i < c.levels.size(); ++i) {
            owned[i]->setStatus(c.levels[i]);
            // Follows the worst level so far, which relies on the levels being ordered from ok to
            // error. For the error among warnings it goes from ok to warning to error, so two
            // signals are expected; the later warning and ok change nothing.
            const StatusLevel worst = std::max(before, c.levels[i]);
            expectedChanges += worst != before ? 1 : 0;
            before = worst;
        }
        EXPECT_EQ(vm.overallStatus(), c.overall);
        EXPECT_EQ(changed.count(), expectedChanges);
    }
}

TEST(StatusVMTest, SeesTheComputedReadOfTheBonjourItem) {
    BonjourStatus publisher = BonjourStatus::unknown;
    bool enabled = true;
    // The item reads both variables through its callbacks whenever it is asked, so a change shows
    // in status() without any call in between.
    BonjourPublisherStatusVM bonjour([&] { return publisher; }, [&] { return enabled; });
    PlainItem upgrade;
    StatusVM vm({&upgrade, &bonjour});
    QSignalSpy changed(&vm, &StatusVM::overallStatusChanged);

    struct Case { BonjourStatus publisher; bool enabled; StatusLevel status; };
    const std::vector<Case> cases{{BonjourStatus::unknown, true, StatusLevel::ok},
                                  {BonjourStatus::published, true, StatusLevel::ok},
                                  {BonjourStatus::failed, true, StatusLevel::warning},
                                  {BonjourStatus::failed, false, StatusLevel::ok}};
    for (const auto& c : cases) {
        publisher = c.publisher;
        enabled = c.enabled;
        EXPECT_EQ(bonjour.status(), c.status);
        bonjour.setStatus(StatusLevel::error); // ignored
        EXPECT_EQ(bonjour.status(), c.status);
    }
    publisher = BonjourStatus::failed;
    enabled = true;
    // The item cannot notice by itself that the variable changed; this call is what makes it tell
    // the overall status.
    bonjour.publisherStatusChanged();
    EXPECT_EQ(vm.overallStatus(), StatusLevel::warning);
    // One signal in all, so neither the reads in the table nor the ignored setStatus calls got
    // through to the overall status.
    EXPECT_EQ(changed.count(), 1);
    publisher = BonjourStatus::published;
    bonjour.publisherStatusChanged();
    EXPECT_EQ(vm.overallStatus(), StatusLevel::ok);
    EXPECT_EQ(changed.count(), 2);
}

TEST(UpgradeVMTest, DebianBefore12NeedsAnUpgradeAndTheStatusFollowsOneTurnLater) {
    struct Case { const char* text; bool required; };
    // Both the ID and the number count: Debian 11 needs the upgrade, while another system with a
    // lower number does not. A text without either asks for nothing.
    const std::vector<Case> cases{{"ID=debian\nVERSION_ID=\"11\"\n", true},
                                  {"PRETTY_NAME=\"Debian GNU/Linux 12\"\nID=debian\nVERSION_ID=\"12\"\n", false},
                                  {"ID=debian\nVERSION_ID=\"13\"\n", false},
                                  {"ID=ubuntu\nVERSION_ID=\"10.04\"\n", false},
                                  {"", false}};
    for (const auto& c : cases)
        EXPECT_EQ(UpgradeVM::osUpgradeRequiredFor(c.text), c.required) << c.text;

    UpgradeVM old(true);
    EXPECT_EQ(old.status(), StatusLevel::ok);
    // The warning is set from the event loop and not in the constructor, so whoever connects right
    // after construction still gets the change.
    turnLoop();
    EXPECT_EQ(old.status(), StatusLevel::warning);
    UpgradeVM current(false);
    turnLoop();
    EXPECT_EQ(current.status(), StatusLevel::ok);
}

TEST(DiskSpaceVMTest, MeasuresAtStartOnTheTimerAndAfterEveryEviction) {
    auto clock = std::make_shared<TestClock>();
    // Must stand before the view model, whose timer has to run on the test clock.
    Dependencies::Override<ClockKey> useClock(clock);
    std::optional<std::int64_t> free = 152'340'000'000;
    int reads = 0;
    DiskSpaceVM vm([&] {
        ++reads;
        return free;
    });
    // The measurement is made during construction, but its result is delivered by the event loop,
    // so the old value is still seen below.
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(vm.spaceGB(), 11); // until the first value lands
    EXPECT_EQ(vm.status(), StatusLevel::ok);
    QSignalSpy spaceChanged(&vm, &DiskSpaceVM::spaceGBChanged);
    QSignalSpy statusChanged(&vm, &StatusItem::statusChanged);
    turnLoop();
    // Decimal gigabytes, rounded down: 152,340,000,000 bytes give 152.
    EXPECT_EQ(vm.spaceGB(), 152);
    EXPECT_EQ(spaceChanged.count(), 1);

    // The same value again tells nobody.
    vm.update();
    turnLoop();
    EXPECT_EQ(spaceChanged.count(), 1);
    EXPECT_EQ(statusChanged.count(), 0);

    // One byte under 50 GB shows as 49 and is an error, while exactly 50 GB at the end of this
    // test is a warning.
    free = 49'999'999'999;
    postNotification(didRunEvictionNotification);
    turnLoop();
    EXPECT_EQ(reads, 3);
    EXPECT_EQ(vm.spaceGB(), 49);
    EXPECT_EQ(vm.status(), StatusLevel::error);

    free = std::nullopt;
    // The clock has not moved since construction, so 299 seconds fall one short of the 300-second
    // period and the count stays at 3. The next second brings the fourth read.
    clock->advance(std::chrono::seconds(299));
    turnLoop();
    EXPECT_EQ(reads, 3);
    clock->advance(std::chrono::seconds(1));
    turnLoop();
    EXPECT_EQ(reads, 4);
    EXPECT_EQ(vm.spaceGB(), std::nullopt);
    // A failed measurement counts as an error and clears the number, so an old value is not shown
    // as current.
    EXPECT_EQ(vm.status(), StatusLevel::error);
    free = 50'000'000'000;
    clock->advance(std::chrono::seconds(300));
    turnLoop();
    EXPECT_EQ(vm.spaceGB(), 50);
    EXPECT_EQ(vm.status(), StatusLevel::warning);
}

TEST(PermissionsVMTest, ProbesAgainOnMountsUntilGrantedWhichIsFinal) {
    std::vector<RemovableVolumeAccess> answers{RemovableVolumeAccess::undetermined, RemovableVolumeAccess::denied,
                                               RemovableVolumeAccess::granted};
    std::size_t probes = 0;
    BonjourStatus publisher = BonjourStatus::unknown;
    bool enabled = true;
    // The probe counter goes up on every call while the index stops at the last answer, so one
    // probe too many would show in the count instead of reading past the end.
    PermissionsVM vm([&] { return answers[std::min(probes++, answers.size() - 1)]; }, [&] { return publisher; },
                     [&] { return enabled; });
    QSignalSpy changed(&vm, &PermissionsVM::removableVolumeAccessChanged);
    vm.checkRemovableVolumeAccess();
    vm.startObserving({"mounted", "unmounted"});
    EXPECT_EQ(vm.removableVolumeAccess(), RemovableVolumeAccess::undetermined);
    // The first answer equals the value the view model starts with, so no signal is due.
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(vm.observing());
    EXPECT_FALSE(vm.needsAttention());
    // No notification is sent here: needsAttention reads the publisher's state when it is asked.
    publisher = BonjourStatus::failed;
    EXPECT_TRUE(vm.needsAttention());
    enabled = false;
    EXPECT_FALSE(vm.needsAttention());

    postNotification("mounted");
    EXPECT_EQ(vm.removableVolumeAccess(), RemovableVolumeAccess::denied);
    // Announcing was switched off just above, so the denied access alone is the reason.
    EXPECT_TRUE(vm.needsAttention());
    postNotification("unmounted");
    EXPECT_EQ(vm.removableVolumeAccess(), RemovableVolumeAccess::granted);
    EXPECT_FALSE(vm.observing());
    EXPECT_EQ(changed.count(), 2);
    postNotification("mounted");
    // One explicit check and two posts. The last post finds no observer, as access was granted and
    // watching has ended.
    EXPECT_EQ(probes, 3u);
}

// Members are set up in this order: the clock exists before its override, and the base has already
// made the two folders that the providers hand out. A manager made after the fixture finds the
// overrides, and is destroyed before they are taken back.
struct ManagerFixture : BackupFixture {
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    Dependencies::Override<ClockKey> useClock{clock};
    Dependencies::Override<ImportFolderProviderKey> useImports{std::make_shared<FixedFolderProvider>(imports)};
    Dependencies::Override<ProjectFolderProviderKey> useProjects{std::make_shared<FixedFolderProvider>(projects)};
    NotificationCounter posts{{backupManagerDidBackupNotification, backupManagerCheckpointNotification}};
};

TEST(BackupManagerTest, TwoDrivesEachReceiveEveryFolderWithOneCheckpointPerFivePairs) {
    ManagerFixture fx;
    for (int i = 0; i < 3; ++i)
        fx.importFolder("2024-05-0" + std::to_string(i + 1) + " 10-00-00", 2, 1000, unsigned(i + 1));
    fx.projectFolder("a", true);
    const fs::path driveA = fx.dir / "A", driveB = fx.dir / "B";
    // The manager asks for the drives through a reference to this vector, so the vector must live
    // as long as the manager.
    std::vector<BackupDrive> drives{driveAt("A", driveA, 400'000'000'000), driveAt("B", driveB, 200'000'000'000)};
    BackupManager manager([&] { return drives; });
    QSignalSpy stateChanged(&manager, &BackupManager::stateChanged);
    manager.runNow();
    ASSERT_TRUE(loopUntil([&] { return !manager.backupStatus().running(); }));
    // The loop above stops as soon as the state says the pass is over; these turns deliver what
    // was queued along with it.
    turnLoop();

    EXPECT_EQ(manager.backupStatus().kind(), BackupStatus::Kind::backupSuccesful);
    for (const auto& root : {driveA, driveB}) {
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(fs::exists(root / "imports" / ("2024-05-0" + std::to_string(i + 1) + " 10-00-00") /
                                   "GX010000.MP4"));
        // Looks for any entry, because the folder's name on the drive contains a date and the
        // customer's name.
        EXPECT_FALSE(fs::is_empty(root / "projects"));
    }
    EXPECT_EQ(fx.posts.counts[backupManagerDidBackupNotification], 1);
    // Three folders on two drives make six pairs: the fifth brings a checkpoint and the sixth does
    // not reach the next.
    EXPECT_EQ(fx.posts.counts[backupManagerCheckpointNotification], 1); // six folder-and-drive pairs
    EXPECT_EQ(manager.backupStatus().leastSpace(), 200'000'000'000);
    // Drive B has the least space of the two, and its 200 GB decide the state even though the
    // backup succeeded.
    EXPECT_EQ(manager.backupStatus().spaceState(), BackupStatus::SpaceState::warning);
    EXPECT_GE(stateChanged.count(), 2);
    EXPECT_TRUE(manager.statusText().startsWith("Succesful backup at: "));
}

TEST(BackupManagerTest, NoBackupDriveIsAnErrorThatPostsNothing) {
    ManagerFixture fx;
    BackupManager manager([] { return std::vector<BackupDrive>{}; });
    manager.runNow();
    turnLoop();
    EXPECT_EQ(manager.backupStatus().kind(), BackupStatus::Kind::noBackupDrives);
    EXPECT_EQ(manager.status(), StatusLevel::error);
    EXPECT_EQ(manager.statusText(), "No Backup drives connected\nClick on settings to configure");
    // Checked on the whole map, without [] before it, since that would add an entry and the map
    // would no longer be empty.
    EXPECT_TRUE(fx.posts.counts.empty());
}

TEST(BackupManagerTest, FirstPassAfterTenSecondsThenOnTheTimerAndDriveChangesDuringAPassAreDropped) {
    ManagerFixture fx;
    fx.importFolder("2024-05-01 10-00-00", 1);
    int passes = 0;
    std::vector<BackupDrive> drives{driveAt("A", fx.dir / "A", 400'000'000'000)};
    BackupManager manager([&] {
        // The drives are asked for once per pass, so counting these calls counts the passes.
        ++passes;
        // A drive-mode change while the pass is under way.
        postNotification(BackupManager::driveBackupStatusChanged);
        return drives;
    });
    manager.start();
    fx.clock->advance(std::chrono::milliseconds(9'900));
    turnLoop();
    EXPECT_EQ(passes, 0);
    // Completes the ten seconds: 9,900 and 100 milliseconds.
    fx.clock->advance(std::chrono::milliseconds(100));
    turnLoop();
    EXPECT_EQ(passes, 1);
    ASSERT_TRUE(loopUntil([&] { return !manager.backupStatus().running(); }));
    EXPECT_EQ(manager.backupStatus().kind(), BackupStatus::Kind::backupSuccesful);
    // The notification posted from inside the callback came while this pass was running. Had it
    // been kept for later, a second pass would have started by now.
    EXPECT_EQ(passes, 1);
    EXPECT_EQ(fx.posts.counts[backupManagerDidBackupNotification], 1);

    fx.clock->advance(std::chrono::seconds(int(BackupManager::passInterval())));
    turnLoop();
    EXPECT_EQ(passes, 2);
    ASSERT_TRUE(loopUntil([&] { return !manager.backupStatus().running(); }));
    // The same notification while the manager is idle starts a pass at once, which shows that the
    // earlier one was dropped because of the pass under way. The test does not wait for this third
    // pass; the manager's destructor ends it.
    postNotification(BackupManager::driveBackupStatusChanged);
    turnLoop();
    EXPECT_EQ(passes, 3);
}

// A copy that takes until it is cancelled.
class EndlessCopier : public FileCopier {
public:
    // Both flags are set on the pass's thread and read by the test, hence atomic, and mutable
    // because copy is const.
    mutable std::atomic<bool> entered{false};
    mutable std::atomic<bool> sawCancel{false};
    Result copy(const std::filesystem::path&, const std::filesystem::path&, const CancellationToken& token,
                const BeforeRename&) const override {
        entered = true;
        // A limit on real time, so a manager that does not cancel makes the test fail after 30
        // seconds instead of hanging it.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!token.isCancelled() && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        sawCancel = token.isCancelled();
        // Leaves by the cancellation exception in the expected case; the line after it is reached
        // only when the time ran out.
        token.throwIfCancelled();
        throw std::runtime_error("not cancelled");
    }
};

TEST(BackupManagerTest, GoingAwayCancelsTheCopyUnderWayInsteadOfWaitingForThePass) {
    ManagerFixture fx;
    fx.importFolder("2024-05-01 10-00-00", 3);
    auto copier = std::make_shared<EndlessCopier>();
    std::vector<BackupDrive> drives{driveAt("A", fx.dir / "A", 400'000'000'000)};
    auto manager = std::make_unique<BackupManager>([&] { return drives; }, copier);
    manager->runNow();
    // The manager must not go before a copy has begun, or there would be nothing under way to
    // cancel.
    ASSERT_TRUE(loopUntil([&] { return copier->entered.load(); }));
    // The flag is read directly after this line, so the destructor has to cancel and also wait
    // until the copier has seen it. The test's own pointer keeps the copier alive for that.
    manager.reset();
    EXPECT_TRUE(copier->sawCancel) << "the pass was waited for instead of cancelled";
    // Events the pass queued may still be delivered now, after the manager is gone, and must do no
    // harm.
    turnLoop();
    // Nothing under a final name on the drive.
    EXPECT_FALSE(fs::exists(fx.dir / "A" / "imports" / "2024-05-01 10-00-00" / "GX010000.MP4"));
}

TEST(EvictorVMTest, RunsAfterABackupAsksTheProjectListOnTheMainThreadAndPostsItsEnd) {
    ManagerFixture fx;
    fx.clock->setNow(later());
    const Date uploaded = std::chrono::system_clock::now() - std::chrono::hours(24);
    std::vector<fs::path> folders;
    for (int i = 0; i < 3; ++i) {
        // Created 100, 99 and 98 hours ago, so p0 is the oldest.
        folders.push_back(fx.projectFolder('p' + std::to_string(i), true, uploaded,
                                           std::chrono::system_clock::now() - std::chrono::hours(100 - i)));
        writeBytes(folders.back() / "_VLM_BackedUp", "");
    }
    fx.projectFolder("waiting", true); // not uploaded: never evictable
    int deleterCalls = 0;
    bool offMain = false;
    EvictorVM::ProjectList list;
    list.deleteProject = [&](const fs::path&) {
        ++deleterCalls;
        offMain = offMain || !isMainThread();
        // Refuses each time, which leaves the removal of a folder that is not loaded to the
        // evictor itself.
        return false;
    };
    list.loadedProjectFolders = [&] {
        // The eviction runs on another thread, but the project list belongs to the main thread, so
        // both callbacks record whether they were called anywhere else.
        offMain = offMain || !isMainThread();
        return std::set<fs::path>{fs::canonical(folders[0])}; // the oldest is loaded
    };
    // A target of one project, with ample free space, so it is the count that causes eviction and
    // not a lack of room.
    EvictorVM vm(1, list, [] { return std::optional<std::int64_t>(500'000'000'000); });
    vm.start();
    NotificationCounter ran({didRunEvictionNotification});
    EXPECT_EQ(vm.lastRunText(), "Waiting to run");
    postNotification(backupManagerDidBackupNotification);
    // The state changes during the post itself, before the event loop turns, so a second
    // notification already finds the eviction running.
    EXPECT_TRUE(vm.runningEviction());
    postNotification(backupManagerCheckpointNotification); // dropped
    ASSERT_TRUE(loopUntil([&] { return !vm.runningEviction(); }));
    EXPECT_FALSE(vm.runningEviction());
    // Two triggers and one end: the checkpoint did not lead to a second run afterwards.
    EXPECT_EQ(ran.counts[didRunEvictionNotification], 1);
    EXPECT_FALSE(offMain);
    // Oldest first down to one: the loaded oldest stays, the next goes.
    EXPECT_EQ(deleterCalls, 2);
    EXPECT_TRUE(fs::exists(folders[0]));
    EXPECT_FALSE(fs::exists(folders[1]));
    EXPECT_TRUE(fs::exists(folders[2]));
    ASSERT_TRUE(vm.counts());
    // The project named waiting, which has no upload time.
    EXPECT_EQ(vm.counts()->nonEvictableProjectCount, 1);
    EXPECT_EQ(vm.counts()->evictableProjectCount, 1);
    EXPECT_EQ(vm.status(), StatusLevel::ok);
    EXPECT_TRUE(vm.lastRunText().startsWith("Last eviction: "));
}

// A failed announcement says what to do on this desktop: start avahi-daemon when it is not running.
TEST(StatusItems, TheAnnouncementAdviceNamesTheCause) {
    // The item reads publisher and failure by reference, so each case of the table is put in place
    // by assigning the two variables.
    BonjourStatus publisher = BonjourStatus::failed;
    BonjourPublisherStatusVM::Failure failure;
    BonjourPublisherStatusVM bonjour([&] { return publisher; }, [] { return true; }, nullptr, [&] { return failure; });
    struct Case {
        const char* name;
        BonjourStatus publisher;
        BonjourPublisherStatusVM::Failure failure;
        QString advice;
    };
    // The failures are made here rather than by {}: GCC 12's optimiser took {}-made reasons for uninitialised
    // where the table was destroyed.
    const auto failed = [](std::string reason, bool daemonNotRunning) {
        BonjourPublisherStatusVM::Failure made;
        made.reason = std::move(reason);
        made.daemonNotRunning = daemonNotRunning;
        return made;
    };
    // Three outcomes: no advice while the announcement works, the command to start the daemon when
    // it is known not to run, and otherwise the reason given by the failure inside a general hint.
    const Case cases[] = {
        {"published", BonjourStatus::published, failed("", false), ""},
        {"daemon not running", BonjourStatus::failed, failed("Daemon not running", true),
         "avahi-daemon is not running, so the video server cannot be announced on the network. Start it with: sudo "
         "systemctl enable --now avahi-daemon"},
        {"name collision", BonjourStatus::failed, failed("Local name collision", false),
         "The network announcement failed: Local name collision. Check that avahi-daemon is running."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        publisher = c.publisher;
        failure = c.failure;
        EXPECT_EQ(bonjour.advice(), c.advice);
        EXPECT_FALSE(bonjour.advice().contains("Privacy")) << "no other platform's panels";
    }
}

// The music item: a warning with the reason while renders would be silent or the catalogue fails to sync.
TEST(StatusItems, TheMusicItemSaysWhyRendersWouldBeSilent) {
    auto health = std::make_shared<MusicHealth>();
    MusicStatusVM music(health);
    PlainItem upgrade;
    StatusVM vm({&upgrade, &music});
    QSignalSpy changed(&music, &StatusItem::statusChanged);
    EXPECT_EQ(music.status(), StatusLevel::ok) << "library not read yet";
    EXPECT_EQ(music.problem(), "");
    health->setTrackCount(0);
    EXPECT_EQ(music.status(), StatusLevel::warning);
    EXPECT_EQ(music.problem(), "Renders will have no music: the music library is empty");
    // The level stays at warning, but the text gains the sync failure, so the item has to announce
    // this change too.
    health->setSyncFailure("HTTP 500 Internal Server Error");
    EXPECT_EQ(music.problem(),
              "Renders will have no music: the music library is empty and failed to sync: HTTP 500 Internal Server Error");
    // With tracks present the part about silent renders goes, while the failed sync alone keeps
    // the warning.
    health->setTrackCount(12);
    EXPECT_EQ(music.status(), StatusLevel::warning);
    EXPECT_EQ(music.problem(), "The music library failed to sync: HTTP 500 Internal Server Error");
    health->setSyncFailure(std::nullopt);
    EXPECT_EQ(music.status(), StatusLevel::ok);
    EXPECT_EQ(vm.overallStatus(), StatusLevel::ok);
    // One signal for each of the four setter calls, two of which changed the text and left the
    // level alone.
    EXPECT_EQ(changed.count(), 4);
}

// The saves item: an error naming each jump whose changes the disk did not take, in list order, with what
// staff can do; back to nothing to say when a retry saved them.
TEST(StatusItems, TheSavesItemNamesEachJumpThatCannotBeSaved) {
    ProjectEnv env;
    std::vector<ProjectRef> projects;
    for (const char* name : {"Jump A", "Jump B", "Jump C"}) {
        projects.push_back(Project::make(nullptr, StillsSourceManager::make(nullptr), std::string(name), std::nullopt));
        // Saved once while the disk still takes data, so the item starts with nothing to report.
        projects.back()->save();
    }
    ProjectSavesStatusVM saves([&] { return projects; });
    PlainItem upgrade;
    StatusVM vm({&upgrade, &saves});
    QSignalSpy changed(&saves, &StatusItem::statusChanged);
    EXPECT_EQ(saves.status(), StatusLevel::ok);
    EXPECT_TRUE(saves.problems().isEmpty());
    EXPECT_EQ(saves.advice(), "");
    {
        // Saves fail as on a full disk while this object lives; the end of the block lifts the
        // limit.
        FileSizeLimit full(64);
        // Jump C is changed before Jump A, so the expected order below, A and then C, can come
        // only from the project list and not from the order of the failures.
        projects[2]->setFavourite(true);
        projects[0]->setFavourite(true);
        // Runs the work that is due now. It has to happen inside the block, or the saves would
        // come after the limit was lifted and succeed.
        env.clock->advance(std::chrono::milliseconds(0));
    }
    EXPECT_EQ(saves.status(), StatusLevel::error);
    EXPECT_EQ(vm.overallStatus(), StatusLevel::error);
    EXPECT_EQ(saves.problems(),
              (QStringList{"Jump A: Not saved: the disk is full", "Jump C: Not saved: the disk is full"}));
    EXPECT_TRUE(saves.advice().contains("make room on the disk")) << saves.advice().toStdString();
    // One signal per failing jump, even though the level was already at error for the second.
    EXPECT_EQ(changed.count(), 2);
    // Moves the clock to the first retry, which now succeeds for both jumps and adds the two
    // signals counted at the end.
    env.clock->advance(Project::saveRetryFirst);
    EXPECT_EQ(saves.status(), StatusLevel::ok);
    EXPECT_EQ(vm.overallStatus(), StatusLevel::ok);
    EXPECT_TRUE(saves.problems().isEmpty());
    EXPECT_EQ(changed.count(), 4);
}

} // namespace
} // namespace vlm::test
