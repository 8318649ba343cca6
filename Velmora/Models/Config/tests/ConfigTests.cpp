/*
 * Tests the build suffix, the wake lock, the background queue and the file reveal. The wake lock
 * runs against a counting fake put into the dependency container. The reveal tests each start a
 * D-Bus daemon of their own, so the desktop's real file manager is never asked, and they record
 * the folders handed to the fallback.
 */
#include "Velmora/Models/Config/BackgroundActor.h"
#include "Velmora/Models/Config/Config.h"
#include "Velmora/Models/Config/FileReveal.h"
#include "Velmora/Models/Config/WakeLock.h"

#include "tests/support/TestSupport.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QProcess>

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace vlm {
namespace {

TEST(Config, SuffixIsEmptyOnlyForProduction) {
    struct Case {
        const char* name;
        std::string expected;
    };
    // The comparison is exact: "production" in lower case is a suffix like any other name, and an
    // empty name gives an empty suffix.
    const Case cases[] = {{"Production", ""}, {"Beta", "Beta"}, {"production", "production"}, {"", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Config::suffixFor(c.name), c.expected);
    }
    EXPECT_EQ(Config::debugScreenshots().filename(), "debugScreenshots");
}

// Counts the locks held at this moment and keeps the reasons in the order they were asked for. The
// count follows the lifetime of the hold objects, so a lock released late or never shows up as a
// wrong number.
class CountingPower final : public PowerAssertion {
public:
    class CountedHold final : public Hold {
    public:
        explicit CountedHold(int& held) : m_held(held) { ++m_held; }
        ~CountedHold() override { --m_held; }

    private:
        // Refers to the counter in CountingPower, which therefore has to outlive its holds.
        int& m_held;
    };
    std::unique_ptr<Hold> preventIdleSleep(const std::string& reason) override {
        reasons.push_back(reason);
        return std::make_unique<CountedHold>(held);
    }
    int held = 0;
    std::vector<std::string> reasons;
};

TEST(WakeLock, ReleasesWhenTheOperationThrowsAndOverlappingUsesHoldTheirOwn) {
    auto power = std::make_shared<CountingPower>();
    // Must be in place before keepAwake is called, because that looks up the power service in the
    // container.
    Dependencies::Override<PowerAssertionKey> override(power);

    auto failing = WakeLock::keepAwake<int>("VLM Uploading", [&]() -> QCoro::Task<int> {
        EXPECT_EQ(power->held, 1);
        throw std::runtime_error("upload failed");
        // Never reached, but it makes the lambda a coroutine, so the exception is stored in the
        // task and passes through the co_await in keepAwake.
        co_return 0;
    });
    EXPECT_THROW(test::run(std::move(failing)), std::runtime_error);
    EXPECT_EQ(power->held, 0);

    int innerHeld = 0;
    auto outer = WakeLock::keepAwake<int>("VLM Project Processing", [&]() -> QCoro::Task<int> {
        auto inner = WakeLock::keepAwake<int>("VLM Uploading", [&]() -> QCoro::Task<int> {
            // Read while both operations run, so 2 is expected: a lock shared between them would
            // give 1.
            innerHeld = power->held;
            co_return 2;
        });
        const int two = co_await std::move(inner);
        EXPECT_EQ(power->held, 1); // the inner one is released, the outer one stays
        co_return two + 1;
    });
    EXPECT_EQ(test::run(std::move(outer)), 3);
    EXPECT_EQ(innerHeld, 2);
    EXPECT_EQ(power->held, 0);
    // One entry per use: the failing upload first, then the outer operation, then the one nested
    // in it.
    EXPECT_EQ(power->reasons, (std::vector<std::string>{"VLM Uploading", "VLM Project Processing", "VLM Uploading"}));
}

TEST(BackgroundActor, RunsOffTheMainThreadOneJobAtATime) {
    std::vector<int> order;
    std::thread::id worker;
    for (int i = 0; i < 5; ++i)
        BackgroundActor::shared().async([&, i] {
            order.push_back(i);
            worker = std::this_thread::get_id();
        });
    // Queued behind the five jobs, so its return means they have all run.
    BackgroundActor::shared().sync([] {});
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_NE(worker, std::this_thread::get_id());
}

// A file manager on a private session bus, recording what it was asked to show.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QStringList shown;
public slots:
    // Called over D-Bus: the slot's name and its parameters, a string list and a string, have to
    // match the call FileReveal makes.
    void ShowItems(const QStringList& uris, const QString&) { shown += uris; }
};

// Runs a dbus-daemon for the lifetime of the object and takes its address from the first line it
// prints. If the daemon does not start or print within 5 seconds each, the address stays empty,
// which the tests check before connecting.
class PrivateBus {
public:
    PrivateBus() {
        m_daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address"});
        if (!m_daemon.waitForStarted(5000) || !m_daemon.waitForReadyRead(5000))
            return;
        address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~PrivateBus() {
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }
    QString address;

private:
    QProcess m_daemon;
};

TEST(FileReveal, AsksTheFileManagerAndFallsBackToTheFolder) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address.isEmpty());
    auto server = QDBusConnection::connectToBus(bus.address, "fm-server");
    auto client = QDBusConnection::connectToBus(bus.address, "fm-client");
    ASSERT_TRUE(server.isConnected());

    std::vector<std::filesystem::path> opened;
    FileReveal reveal(client, [&](const std::filesystem::path& folder) { opened.push_back(folder); });
    // The bus is up but the service name has no owner, so the call fails; the item is not an
    // existing directory either, so its parent is opened.
    reveal.reveal("/data/projects2/ABC");
    EXPECT_EQ(opened, std::vector<std::filesystem::path>{"/data/projects2"}); // nobody answers yet

    FakeFileManager manager;
    // The object is registered before the name, so a caller that finds the service also finds the
    // object.
    ASSERT_TRUE(server.registerObject("/org/freedesktop/FileManager1", &manager, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(server.registerService("org.freedesktop.FileManager1"));
    // reveal() blocks its thread until the reply comes, while the slot runs on this thread's event
    // loop. Called from here, it would keep the fake from ever answering.
    std::thread caller([&] { reveal.reveal("/data/projects2/ABC"); });
    ASSERT_TRUE(test::spinUntil([&] { return !manager.shown.isEmpty(); }));
    caller.join();
    EXPECT_EQ(manager.shown, QStringList{"file:///data/projects2/ABC"});
    // Still the one entry from before the file manager existed: an answered call does not reach
    // the fallback.
    EXPECT_EQ(opened.size(), 1u);
    QDBusConnection::disconnectFromBus("fm-server");
    QDBusConnection::disconnectFromBus("fm-client");
}

// Without a file manager on the session bus nothing can be shown selected: a folder (an import row's import
// folder) is opened itself, not the folder of dozens of imports around it; a file, its folder.
TEST(FileReveal, WithoutAFileManagerAFolderIsOpenedItselfAndAFileItsFolder) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address.isEmpty());
    auto client = QDBusConnection::connectToBus(bus.address, "fm-none");
    ASSERT_TRUE(client.isConnected());
    test::TempDir dir;
    const auto imports = dir / "imports";
    const auto folder = imports / "2026_1217_0901#5F0C2A7E-1B2D-4C3E-9F40-0A1B2C3D4E5F";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "GX010001.MP4") << "clip";
    struct Case {
        const char* name;
        std::filesystem::path item;
        std::filesystem::path opened;
    };
    // GX010002.MP4 is never written, so the last case covers an item that is neither a file nor a
    // directory and still opens its parent.
    const Case cases[] = {
        {"an import folder", folder, folder},
        {"a file in it", folder / "GX010001.MP4", folder},
        {"a file no longer there", folder / "GX010002.MP4", folder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::filesystem::path> opened;
        FileReveal reveal(client, [&](const std::filesystem::path& f) { opened.push_back(f); });
        reveal.reveal(c.item);
        EXPECT_EQ(opened, std::vector<std::filesystem::path>{c.opened});
    }
    QDBusConnection::disconnectFromBus("fm-none");
}

} // namespace
} // namespace vlm

#include "ConfigTests.moc"
