// The Status window as staff see it: the backup gauge over stand-in drives, its needle read off the drawn
// picture; the announcement's advice when this machine's avahi-daemon is not running; the music library and
// the jumps whose changes could not be saved.
#include "Velmora/Features/App/ItemSearch.h"
#include "Velmora/Features/App/ShellWindows.h"
#include "Velmora/Features/App/VelmoraApp.h"
#include "Velmora/Features/App/tests/ItemTree.h"
#include "Velmora/Features/Backup/BackupManager.h"
#include "Velmora/Features/MissionControl/tests/ShellFixtures.h"
#include "LocalMediaServer/BonjourPublisher.h"
#include "Music/MusicHealth.h"
#include "tests/support/FileSizeLimit.h"

#include <QImage>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <cmath>
#include <filesystem>

#include <gtest/gtest.h>

namespace vlm {
namespace {

using test::itemNamed;

// The direction of the orange needle in degrees clockwise from the x axis (y down), from the pixels inside
// the scale's ring and outside the hub; nullopt when nothing orange is drawn there.
std::optional<double> needleAngle(const QImage& image, QRectF gauge) {
    const double cx = gauge.center().x(), cy = gauge.center().y();
    const double size = std::min(gauge.width(), gauge.height());
    double sx = 0, sy = 0;
    int count = 0;
    for (int y = int(gauge.top()); y < int(gauge.bottom()); ++y)
        for (int x = int(gauge.left()); x < int(gauge.right()); ++x) {
            const double dx = x - cx, dy = y - cy;
            const double r = std::hypot(dx, dy);
            if (r < 10 || r > size / 2 - 26)
                continue;
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 220 && c.green() > 130 && c.green() < 190 && c.blue() < 60) {
                sx += dx / r;
                sy += dy / r;
                ++count;
            }
        }
    if (count < 5)
        return std::nullopt;
    double degrees = std::atan2(sy, sx) * 180 / M_PI;
    return degrees < 0 ? degrees + 360 : degrees;
}

using FreeSpaces = std::optional<std::vector<std::optional<std::int64_t>>>;

class StatusWindowItems : public test::ShellEnv, public ::testing::Test {
protected:
    std::unique_ptr<VelmoraApp> shell;
    std::unique_ptr<QQmlApplicationEngine> engine;
    FreeSpaces drives;
    std::unique_ptr<BackupManager> backup;
    std::unique_ptr<StatusVM> status;
    QQuickWindow* window = nullptr;

    void SetUp() override {
        shell = std::make_unique<VelmoraApp>(
            VelmoraApp::Options{.preview = true, .loadingRepaintMs = 0, .mediaServerPort = std::nullopt});
        engine = std::make_unique<QQmlApplicationEngine>();
        ASSERT_TRUE(shellWindows::open(*shell, *engine));
        // Stand-in drives: each reports the free space given, or none when it cannot be read.
        backup = std::make_unique<BackupManager>([this] {
            std::vector<BackupDrive> list;
            for (std::size_t i = 0; drives && i < drives->size(); ++i)
                list.push_back({"Backup " + std::to_string(i), dir.path() / ("backup" + std::to_string(i)),
                                [free = (*drives)[i]] { return free; }});
            return list;
        });
    }
    // The window over these items; the backup manager's alone unless given.
    void openWindow(std::vector<StatusItem*> items = {}) {
        if (items.empty())
            items.push_back(backup.get());
        status = std::make_unique<StatusVM>(std::move(items));
        QQmlComponent component(engine.get(), QUrl(QStringLiteral("qrc:/shell/StatusWindow.qml")));
        ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
        window = qobject_cast<QQuickWindow*>(
            component.createWithInitialProperties({{QStringLiteral("vm"), QVariant::fromValue(status.get())}}));
        ASSERT_TRUE(window);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    void TearDown() override {
        delete window;
        window = nullptr;
        status.reset();
        backup.reset();
        engine.reset();
        shell.reset();
    }
    void pass(FreeSpaces free) {
        drives = std::move(free);
        backup->runNow();
        ASSERT_TRUE(test::spinUntil([&] { return backup->backupStatus().kind() != BackupStatus::Kind::running; }));
    }
    QQuickItem* gauge() const {
        auto* reading = itemNamed(window->contentItem(), QStringLiteral("gaugeReading"));
        return reading ? reading->parentItem() : nullptr;
    }
};

// The needle is drawn where the reading says, whatever the drives report: before the first pass and with no
// readable drive there is no gauge; a full drive points at the start of the scale, 100 jumps of room at the
// top, more than 200 at the end; and it goes back to the start after a pass with more room.
TEST_F(StatusWindowItems, TheNeedlePointsWhereTheReadingSays) {
    openWindow();
    auto* g = gauge();
    ASSERT_TRUE(g);
    EXPECT_FALSE(g->isVisible()) << "no gauge before the first pass";

    struct Case {
        const char* name;
        FreeSpaces free;
        QString reading;          // empty: no gauge
        double degrees = 0;       // the drawn needle, clockwise from the x axis
    };
    using Spaces = std::vector<std::optional<std::int64_t>>;
    const Case cases[] = {
        {"no backup drive", std::nullopt, ""},
        {"a full drive", Spaces{0}, "0 Jumps", 135},
        {"less than one jump", Spaces{1'999'999'999}, "0 Jumps", 135},
        {"no readable drive", Spaces{std::nullopt}, ""},
        {"100 jumps of room", Spaces{200'000'000'000}, "100 Jumps", 270},
        {"full again", Spaces{0}, "0 Jumps", 135},
        {"the least of three, one unreadable", Spaces{500'000'000'000, std::nullopt, 120'000'000'000}, "60 Jumps", 216},
        {"beyond the scale", Spaces{500'000'000'000}, "250 Jumps", 45},
        {"an empty drive of 1 TB and a full one", Spaces{1'000'000'000'000, 1'000'000'000}, "0 Jumps", 135},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pass(c.free);
        if (c.reading.isEmpty()) {
            EXPECT_TRUE(test::spinUntil([&] { return !g->isVisible(); }));
            continue;
        }
        auto* reading = itemNamed(g, QStringLiteral("gaugeReading"));
        std::optional<double> drawn;
        const bool matched = test::spinUntil([&] {
            if (!g->isVisible() || reading->property("text").toString() != c.reading)
                return false;
            drawn = needleAngle(window->grabWindow(), itemSearch::sceneRect(g));
            return drawn && std::abs(std::remainder(*drawn - c.degrees, 360.0)) < 6;
        });
        EXPECT_TRUE(matched) << "reading " << reading->property("text").toString().toStdString() << ", needle at "
                             << (drawn ? *drawn : -1.0) << " degrees";
    }
}

// A failed announcement on this machine, as Avahi itself answers without its daemon: the publisher's reason,
// read as the application reads it, reaches the window as the advice to start avahi-daemon.
TEST_F(StatusWindowItems, TheAnnouncementSaysThatAvahiDaemonIsNotRunning) {
    if (std::filesystem::exists("/run/avahi-daemon/socket"))
        GTEST_SKIP() << "an Avahi daemon runs here";
    BonjourPublisher publisher(std::make_shared<AvahiAnnouncer>());
    BonjourPublisherStatusVM item([&] { return BonjourStatus(int(publisher.bonjourStatus())); }, [] { return true; },
                                  nullptr, [&] {
                                      const auto reason = publisher.failureReason();
                                      return BonjourPublisherStatusVM::Failure{reason, BonjourPublisher::daemonNotRunning(reason)};
                                  });
    openWindow({&item});
    QQuickItem* advice = itemNamed(window->contentItem(), QStringLiteral("bonjourAdvice"));
    ASSERT_TRUE(advice);
    EXPECT_FALSE(advice->isVisible()) << "nothing failed yet";
    publisher.startService(8900, QUuid::createUuid());
    ASSERT_EQ(publisher.bonjourStatus(), BonjourPublisher::Status::failed);
    item.publisherStatusChanged();
    EXPECT_TRUE(test::spinUntil([&] { return advice->isVisible(); }));
    EXPECT_EQ(advice->property("text").toString().toStdString(),
              "avahi-daemon is not running, so the video server cannot be announced on the network. Start it with: "
              "sudo systemctl enable --now avahi-daemon");
    delete window; // before the item it shows
    window = nullptr;
}

// A box hidden while its item had nothing to say appears once it has: the music library read empty after the
// window opened, and goes again when music arrives.
TEST_F(StatusWindowItems, AHiddenBoxAppearsWhenItsItemHasSomethingToSay) {
    auto health = std::make_shared<MusicHealth>();
    MusicStatusVM music(health);
    openWindow({&music});
    QQuickItem* problem = itemNamed(window->contentItem(), QStringLiteral("musicProblem"));
    ASSERT_TRUE(problem);
    EXPECT_FALSE(problem->isVisible()) << "the library is not read yet";
    health->setTrackCount(0);
    EXPECT_TRUE(test::spinUntil([&] { return problem->isVisible(); }));
    EXPECT_EQ(problem->property("text").toString().toStdString(), "Renders will have no music: the music library is empty");
    health->setTrackCount(12);
    EXPECT_TRUE(test::spinUntil([&] { return !problem->isVisible(); }));
    delete window;
    window = nullptr;
}

// The web service's box: why the bookings and the dropzone record cannot be had, gone once they can.
TEST_F(StatusWindowItems, TheWebServiceBoxSaysWhyTheBookingsAndTheDropzoneCannotBeHad) {
    std::vector<std::string> problems{"Bookings and filmers could not be fetched: Not signed in.",
                                      "The dropzone info could not be fetched: No API token."};
    WebServiceStatusVM web([&] { return problems; });
    StatusVM vm({&web});
    EXPECT_EQ(vm.overallStatus(), StatusLevel::warning);
    openWindow({&web});
    QQuickItem* first = itemNamed(window->contentItem(), QStringLiteral("webServiceProblem0"));
    QQuickItem* second = itemNamed(window->contentItem(), QStringLiteral("webServiceProblem1"));
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(test::spinUntil([&] { return first->isVisible(); }));
    EXPECT_EQ(first->property("text").toString().toStdString(), problems[0]);
    EXPECT_EQ(second->property("text").toString().toStdString(), problems[1]);
    problems.clear();
    web.refresh();
    EXPECT_EQ(vm.overallStatus(), StatusLevel::ok);
    QQuickItem* box = itemNamed(window->contentItem(), QStringLiteral("statusBox_WebServiceView"));
    ASSERT_TRUE(box);
    EXPECT_TRUE(test::spinUntil([&] { return !box->isVisible(); }));
    delete window;
    window = nullptr;
}

} // namespace
} // namespace vlm

namespace vlm {
namespace {

// The window opens at its default size, and made as small as it goes its list still has 300 by 400 points.
TEST_F(StatusWindowItems, TheListKeepsItsLeastSizeAndTheWindowOpensAtItsDefault) {
    openWindow();
    EXPECT_EQ(window->width(), 1400);
    EXPECT_EQ(window->height(), 800);
    window->resize(window->minimumWidth(), window->minimumHeight());
    QQuickItem* list = itemNamed(window->contentItem(), QStringLiteral("statusList"));
    ASSERT_TRUE(list);
    // The list follows the window's new size once the window has laid it out again.
    EXPECT_TRUE(test::spinUntil([&] { return list->width() <= 300 + 1 && list->height() <= 400 + 1; }))
        << list->width() << " x " << list->height();
    EXPECT_GE(list->width(), 300);
    EXPECT_GE(list->height(), 400);
}

// A jump whose change the full disk did not take is named in the window with what to do, until a retry on the
// clock has saved it.
TEST_F(StatusWindowItems, AJumpThatCannotBeSavedIsNamedUntilItIsSaved) {
    auto p = make("Jump on a full disk", {{CameraType::handcam}});
    p->save();
    std::vector<ProjectRef> projects{p};
    ProjectSavesStatusVM saves([&] { return projects; });
    openWindow({&saves});
    QQuickItem* advice = itemNamed(window->contentItem(), QStringLiteral("projectSavesAdvice"));
    ASSERT_TRUE(advice);
    EXPECT_FALSE(advice->isVisible()) << "every jump is saved";
    {
        test::FileSizeLimit full(64);
        p->setFavourite(true);
        clock->advance(std::chrono::milliseconds(0));
    }
    EXPECT_TRUE(test::spinUntil([&] { return advice->isVisible(); }));
    QQuickItem* problem = itemNamed(window->contentItem(), QStringLiteral("projectSaveProblem"));
    ASSERT_TRUE(problem);
    EXPECT_TRUE(problem->isVisible());
    EXPECT_EQ(problem->property("text").toString().toStdString(), "Jump on a full disk: Not saved: the disk is full");
    EXPECT_TRUE(advice->property("text").toString().contains("make room on the disk"));
    clock->advance(Project::saveRetryFirst);
    EXPECT_TRUE(test::spinUntil([&] { return !advice->isVisible(); }));
    delete window; // before the item it shows
    window = nullptr;
}

} // namespace
} // namespace vlm
