/*
 * Drives one MediaServerHost through start, stop and restart, and checks it from outside with curl
 * and a fake announcer. The steps build on each other: the port found at the first start is the
 * one the later requests use. The test clock stands still until the test moves it, which makes the
 * delayed announcement happen at a known step. turnLoop lets work posted to the main thread run
 * before the next check.
 */
#include "tests/support/TestSupport.h"

#include "Velmora/Features/MediaServer/tests/Curl.h"

#include "LocalMediaServer/tests/ServerHarness.h"
#include "TYHelpers/Dependencies.h"
#include "TYObserver/NotificationCenter.h"
#include "VLMHelpers/Defaults.h"
#include "Velmora/Features/MediaServer/MediaServerHost.h"
#include "Velmora/Features/MissionControl/ProjectListVM.h"

#include <QCoreApplication>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <future>

namespace vlm::test {
namespace {

// Several passes, because work handled in one pass may post more for the next.
void turnLoop() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

TEST(MediaServerHostTest, AnswersCurlOnTheNextFreePortAnnouncesItAndFollowsTheSwitch) {
    if (std::system("curl --version > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "curl is not installed";
    auto clock = std::make_shared<TestClock>();
    Dependencies::Override<ClockKey> useClock(clock);
    TempDir dir;
    // One extra port, since the first of the run is occupied below and the server has to move up
    // from it.
    const auto base = freePortRun(LocalMediaServer::portAttempts + 1);
    ASSERT_NE(base, 0);
    // Another program holds the first port.
    boost::asio::io_context io;
    // Held until the test ends, so the second start has to settle on base + 1 as well.
    boost::asio::ip::tcp::acceptor taken(io, {boost::asio::ip::address_v4::any(), base});

    auto fake = std::make_shared<FakeServiceAnnouncer>();
    MediaServerHost::Options options;
    options.basePort = base;
    options.tlsBasePort = freePortRun(LanTLSServer::tries);
    options.announcer = fake;
    options.certificateFile = dir / "lanCertificate.json";
    const QUuid computer = QUuid::createUuid();
    Defaults::vidServerEnabled.write(true);
    auto projects = std::make_shared<ProjectListVM>();
    MediaServerHost host(projects, nullptr, [] { return std::vector<std::filesystem::path>{}; }, computer, options);
    int bonjourChanges = 0;
    host.addBonjourStatusListener([&] { ++bonjourChanges; });
    host.startIfEnabled();
    host.observeSetting();
    ASSERT_EQ(host.port(), base + 1);

    const auto jumps = curl(base + 1, "/2/jumps");
    EXPECT_EQ(jumps.status, "200");
    EXPECT_NE(jumps.body.find(computer.toString(QUuid::WithoutBraces).toUpper().toStdString()), std::string::npos)
        << jumps.body;
    EXPECT_EQ(curl(base + 1, "/2/vid/not-a-uuid/main/videographer/x").status, "400");

    // The clock has not moved yet, so the second between the start and the announcement has not
    // passed.
    EXPECT_TRUE(fake->published().empty());
    clock->advance(std::chrono::seconds(1));
    turnLoop();
    ASSERT_EQ(fake->published().size(), 1u);
    EXPECT_EQ(fake->published()[0].port, base + 1);
    fake->report(true);
    turnLoop();
    EXPECT_EQ(host.bonjourStatus(), BonjourPublisher::Status::published);
    EXPECT_GE(bonjourChanges, 1);

    Defaults::vidServerEnabled.write(false);
    postNotification(serverActivationChangedNotification);
    turnLoop();
    EXPECT_EQ(host.port(), std::nullopt);
    EXPECT_EQ(curl(base + 1, "/2/jumps").status, "000");
    EXPECT_FALSE(fake->active());

    Defaults::vidServerEnabled.write(true);
    postNotification(serverActivationChangedNotification);
    // No turn of the loop in between: the start has to be complete when postNotification returns.
    ASSERT_EQ(host.port(), base + 1);
    EXPECT_EQ(curl(base + 1, "/2/jumps").status, "200");
}

} // namespace
} // namespace vlm::test
