#include "tests/support/TestSupport.h"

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

struct CurlAnswer {
    std::string status; // "000" when nothing answered
    std::string body;
};

// curl on loopback, run off the main thread while the event loop turns (the jump list is read there).
CurlAnswer curl(std::uint16_t port, const std::string& path) {
    auto run = std::async(std::launch::async, [port, path] {
        const std::string command =
            fmt::format("curl -s -m 20 -w '\\n%{{http_code}}' http://127.0.0.1:{}{} 2>/dev/null", port, path);
        std::string out;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char buf[4096];
            while (const auto n = std::fread(buf, 1, sizeof buf, pipe))
                out.append(buf, n);
            ::pclose(pipe);
        }
        return out;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (run.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready &&
           std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const auto out = run.get();
    const auto cut = out.rfind('\n');
    if (cut == std::string::npos)
        return {out, {}};
    return {out.substr(cut + 1), out.substr(0, cut)};
}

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
    const auto base = freePortRun(LocalMediaServer::portAttempts + 1);
    ASSERT_NE(base, 0);
    // Another program holds the first port.
    boost::asio::io_context io;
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
    ASSERT_EQ(host.port(), base + 1);
    EXPECT_EQ(curl(base + 1, "/2/jumps").status, "200");
}

} // namespace
} // namespace vlm::test
