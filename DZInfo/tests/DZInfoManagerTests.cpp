/*
 * Drives DZInfoManager against a real temporary folder and a hand-advanced clock, so the 60-second
 * retry runs without waiting. The fixture overrides the support folder and the clock before a test
 * makes a manager, since the constructor reads both and loads at once. Tests then check the
 * printed lines, the Qt signal, the posted notification and the file on disk. The last test covers
 * the in-memory DummyDZInfo.
 */
#include "DZInfo/DZInfoManager.h"

#include "TYHelpers/Dependencies.h"
#include "TYObserver/NotificationCenter.h"
#include "tests/support/TestSupport.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace vlm {
namespace {

using namespace std::chrono_literals;

// The members' order matters: the folder and the clock are made before the overrides that use
// them, and the overrides are destroyed first.
class DZInfoManagerTest : public ::testing::Test {
protected:
    std::filesystem::path file() const { return m_dir.path() / "com.example.app" / "dzinfo.json"; }
    void writeFile(const std::string& text) {
        std::filesystem::create_directories(file().parent_path());
        std::ofstream(file()) << text;
    }
    std::string readFile() const { return test::readText(file()); }
    // Output is captured around the constructor because the first load, and its failure line,
    // happens there. Without a prepared file the manager returned has a retry pending.
    std::unique_ptr<DZInfoManager> make(std::string* printed = nullptr) {
        testing::internal::CaptureStdout();
        auto m = std::make_unique<DZInfoManager>("com.example.app");
        const std::string out = testing::internal::GetCapturedStdout();
        if (printed)
            *printed = out;
        return m;
    }
    // Counts the posts from this one manager while fn runs. The count is read straight after fn,
    // so it relies on the observer being called within the post. The observer refers to the local
    // count and must be removed before returning.
    int countNotifications(DZInfoManager* manager, const std::function<void()>& fn) {
        int count = 0;
        const auto token = NotificationCenter::defaultCenter().addObserver(
            DZInfoManager::changedNotification, manager, NotificationQueue::posting, [&](const Notification& n) {
                EXPECT_EQ(n.object, manager);
                EXPECT_TRUE(std::filesystem::exists(file())) << "posted after the file is on disk";
                ++count;
            });
        fn();
        NotificationCenter::defaultCenter().removeObserver(token);
        return count;
    }

    test::TempDir m_dir;
    std::shared_ptr<TestClock> m_clock = std::make_shared<TestClock>();
    Dependencies::Override<ApplicationSupportFolderKey> m_folder{m_dir.path()};
    Dependencies::Override<ClockKey> m_clockOverride{m_clock};
};

TEST_F(DZInfoManagerTest, RetriesEverySixtySecondsUntilTheFileExists) {
    std::string printed;
    auto manager = make(&printed);
    EXPECT_EQ(printed, "Failed to load dz info: noDzInfoFile from " + file().string() + "\n");
    EXPECT_TRUE(manager->info().isPlaceholder);
    EXPECT_EQ(manager->loggingName(), "Unknown");
    // Attached after the first load, so it counts only the change made by the retry.
    QSignalSpy changed(manager.get(), &DZInfoManager::infoChanged);

    testing::internal::CaptureStdout();
    m_clock->advance(59s);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    writeFile(DZInfo::make(false, "Written by another process").toJson().dump());
    // The file exists at 59 s, but nothing watches it; the record changes only when the timer
    // fires at 60 s.
    EXPECT_TRUE(manager->info().isPlaceholder);
    m_clock->advance(1s);
    EXPECT_EQ(manager->info().name, "Written by another process");
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(manager->retryPending());
    EXPECT_EQ(m_clock->pendingTimers(), 0u);
}

TEST_F(DZInfoManagerTest, LoadsAnExistingFileWithoutNotifying) {
    writeFile(DZInfo::make(false, "Velmora DZ").toJson().dump(2));
    int posted = 0;
    // No sender is given because the manager does not exist yet; registering first lets a post
    // made during construction be counted.
    const auto token = NotificationCenter::defaultCenter().addObserver(
        DZInfoManager::changedNotification, nullptr, NotificationQueue::posting, [&](const Notification&) { ++posted; });
    std::string printed;
    auto manager = make(&printed);
    NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(manager->info().name, "Velmora DZ");
    EXPECT_EQ(posted, 0);
    EXPECT_EQ(m_clock->pendingTimers(), 0u);
}

TEST_F(DZInfoManagerTest, WritingSavesThenPostsOnceAndEqualWritesDoNothing) {
    auto manager = make();
    QSignalSpy changed(manager.get(), &DZInfoManager::infoChanged);
    DZInfo next = DZInfo::make(false, "New");
    // The path is absolute because fromJson refuses a relative one, and the round trip below would
    // fail.
    next.identityAssets[IdentityAsset::logo] = {"/data/logo.png", 0};

    EXPECT_EQ(countNotifications(manager.get(), [&] { EXPECT_TRUE(manager->setInfo(next)); }), 1);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(readFile(), next.toJson().dump(2));
    EXPECT_EQ(DZInfo::fromJson(nlohmann::json::parse(readFile())), next);

    // Moving the time stamp back an hour makes a rewrite show even if it happens within the file
    // system's time resolution.
    const auto before = std::filesystem::last_write_time(file());
    std::filesystem::last_write_time(file(), before - 1h);
    EXPECT_EQ(countNotifications(manager.get(), [&] { EXPECT_TRUE(manager->setInfo(next)); }), 0);
    EXPECT_EQ(std::filesystem::last_write_time(file()), before - 1h) << "an equal record is not written";
    EXPECT_EQ(changed.count(), 1);

    // The pending retry reads back the saved file; nothing changes, so nobody is told again.
    m_clock->advance(60s);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(manager->retryPending());

    // One changed field makes the copy differ, so it passes the equality check and is written.
    EXPECT_TRUE(manager->modifyInfo([](DZInfo& d) { d.allowsVipUpgrade = true; }));
    EXPECT_TRUE(DZInfo::fromJson(nlohmann::json::parse(readFile())).allowsVipUpgrade);
}

TEST_F(DZInfoManagerTest, InvalidFileKeepsThePlaceholderAndRetries) {
    nlohmann::json broken = DZInfo::make(false, "Broken").toJson();
    // The text is still valid JSON but lacks a required key, so the failure comes from decoding
    // and not from parsing.
    broken.erase("comboDisplayName");
    writeFile(broken.dump());
    std::string printed;
    auto manager = make(&printed);
    EXPECT_EQ(printed, "Failed to load dz info: comboDisplayName: missing member from " + file().string() + "\n");
    EXPECT_TRUE(manager->info().isPlaceholder);
    testing::internal::CaptureStdout();
    // Each failed load schedules the next one, so 120 s covers two attempts, at 60 s and 120 s,
    // and prints two lines.
    m_clock->advance(120s);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Failed to load dz info: comboDisplayName: missing member from " + file().string() + "\n"
              "Failed to load dz info: comboDisplayName: missing member from " + file().string() + "\n");
    // Replaces the broken file but does not cancel the pending retry. That retry fires 60 s later,
    // reads the good file and schedules no other.
    EXPECT_TRUE(manager->setInfo(DZInfo::make(false, "Fixed")));
    m_clock->advance(60s);
    EXPECT_EQ(manager->info().name, "Fixed");
    EXPECT_FALSE(manager->retryPending());
}

TEST_F(DZInfoManagerTest, FailedSaveIsReportedAndNotAnnounced) {
    auto manager = make();
    // A file where the folder should be: the folder cannot be made and the write fails.
    std::ofstream(m_dir.path() / "com.example.app") << "in the way";
    testing::internal::CaptureStdout();
    int posted = countNotifications(manager.get(), [&] { EXPECT_FALSE(manager->setInfo(DZInfo::make(false, "Unsaved"))); });
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(posted, 0);
    // rfind with position 0 tests for a prefix; the rest of the line is the error's own text and
    // is not fixed here.
    EXPECT_EQ(printed.rfind("Error saving DZInfo to file: ", 0), 0u) << printed;
    EXPECT_EQ(manager->info().name, "Unsaved") << "the new record stays in memory";
}

TEST_F(DZInfoManagerTest, RepeatingARecordWhoseSaveFailedWritesItThen) {
    auto manager = make();
    const auto blocker = m_dir.path() / "com.example.app";
    std::ofstream(blocker) << "in the way";
    // Keeps the expected error line out of the test output; the captured text is dropped.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(manager->setInfo(DZInfo::make(false, "Retried")));
    testing::internal::GetCapturedStdout();
    std::filesystem::remove(blocker);

    // The same record again: it is held in memory but not on disk yet, so it is written now.
    int posted = countNotifications(manager.get(), [&] { EXPECT_TRUE(manager->setInfo(DZInfo::make(false, "Retried"))); });
    EXPECT_EQ(posted, 1);
    ASSERT_TRUE(std::filesystem::exists(file()));
    EXPECT_EQ(DZInfo::fromJson(nlohmann::json::parse(readFile())).name, "Retried");

    // Once on disk, a further repeat changes nothing.
    posted = countNotifications(manager.get(), [&] { EXPECT_TRUE(manager->setInfo(DZInfo::make(false, "Retried"))); });
    EXPECT_EQ(posted, 0);
}

TEST_F(DZInfoManagerTest, ReleasedManagerIsNotKeptAliveByItsRetry) {
    auto manager = make();
    // No file was written, so the constructor's load failed and left one timer.
    EXPECT_EQ(m_clock->pendingTimers(), 1u);
    manager.reset();
    EXPECT_EQ(m_clock->pendingTimers(), 0u);
    // Passes two retry times; a callback still touching the destroyed manager would show here.
    m_clock->advance(120s);
}

TEST_F(DZInfoManagerTest, TwoManagersShareTheFile) {
    auto app = make();
    ASSERT_TRUE(app->setInfo(DZInfo::make(false, "From the app")));
    // Made after the first save, so its own load succeeds and leaves no retry that could pick up
    // the later record.
    auto service = make();
    EXPECT_EQ(service->info().name, "From the app");
    ASSERT_TRUE(app->setInfo(DZInfo::make(false, "Later")));
    EXPECT_EQ(service->info().name, "From the app") << "the file is not watched";
}

TEST_F(DZInfoManagerTest, BundleIdMustBeAPlainFolderName) {
    // The empty string is an id that was given, so it is refused and does not fall back to the
    // program's own id as nullopt would.
    for (const char* id : {"../evil", "a/b", "..", ""}) {
        SCOPED_TRACE(id);
        EXPECT_THROW(DZInfoManager(std::string(id)), DZInfoManager::Fail);
    }
}

TEST(DummyDZInfo, HoldsWhatWasWritten) {
    DummyDZInfo dummy;
    EXPECT_EQ(dummy.info().name, "Dummy");
    EXPECT_FALSE(dummy.info().isPlaceholder);
    EXPECT_EQ(dummy.loggingName(), "Dummy");
    EXPECT_TRUE(dummy.setInfo(DZInfo::make(false, "Other")));
    EXPECT_EQ(dummy.loggingName(), "Other");
    // The provider from Dependencies is a separate object, so it still has the name "Dummy" after
    // the local one was changed.
    EXPECT_EQ(Dependencies::get<DZInfoProviderKey>()->loggingName(), "Dummy");
}

} // namespace
} // namespace vlm
