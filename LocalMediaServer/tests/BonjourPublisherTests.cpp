/*
 * Tests how the publisher announces the media server and tracks the outcome, and how the server's
 * start and stop drive it. Most tests use a fake announcer, whose outcomes the test reports
 * itself, and a test clock moved by hand, so the time limits are checked exactly and without
 * waiting. One test uses the real Avahi announcer and runs only where no daemon socket exists.
 */
#include "LocalMediaServer/BonjourPublisher.h"
#include "LocalMediaServer/tests/ServerHarness.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

namespace vlm::test {
namespace {

using Status = BonjourPublisher::Status;

// The clock override is declared before the publisher, so it is in place when the publisher is
// built and is removed only after the publisher is gone. changes collects the reported statuses in
// order.
class BonjourPublisherTest : public ::testing::Test {
protected:
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    Dependencies::Override<ClockKey> clockOverride{clock};
    std::shared_ptr<FakeServiceAnnouncer> fake = std::make_shared<FakeServiceAnnouncer>();
    BonjourPublisher publisher{fake};
    QUuid computer = QUuid::fromString(QStringLiteral("0a0b0c0d-0000-4000-8000-00000000000f"));
    std::vector<Status> changes;
    void SetUp() override {
        publisher.setStatusObserver([this](Status s) { changes.push_back(s); });
    }
};

TEST_F(BonjourPublisherTest, AnnouncesTheServiceWithItsTxtRecord) {
    LogCapture log;
    publisher.startService(8901, computer);
    ASSERT_EQ(fake->published().size(), 1u);
    const auto s = fake->published()[0];
    EXPECT_EQ(s.type, "_vlm-vid-publisher._tcp");
    EXPECT_EQ(s.name, "");
    EXPECT_EQ(s.port, 8901);
    // The computer's id is given in lower case and must appear in upper case, the form
    // JumpsResponse also uses for UUIDs. The version is spelled out, so raising
    // JumpsResponse::apiVersion means changing this line too.
    EXPECT_EQ(s.txt, (std::vector<std::pair<std::string, std::string>>{
                         {"apiversion", "3.1.0"}, {"vidserverid", "0A0B0C0D-0000-4000-8000-00000000000F"}}));
    EXPECT_EQ(log.count("Publishing VidServer: 0A0B0C0D-0000-4000-8000-00000000000F"), 1u);
    fake->report(true, "host");
    EXPECT_EQ(publisher.bonjourStatus(), Status::published);
    // One second past the time limit: a success must keep the limit from turning the status to
    // failed later.
    clock->advance(std::chrono::seconds(21));
    EXPECT_EQ(publisher.bonjourStatus(), Status::published);
    EXPECT_EQ(log.count("Failed to publish service within 20 seconds"), 0u);
    EXPECT_EQ(changes, (std::vector<Status>{Status::published}));
}

TEST_F(BonjourPublisherTest, NoOutcomeWithinTwentySecondsFails) {
    LogCapture log;
    publisher.startService(8900, computer);
    // Checks both sides of the limit: at 19 seconds the outcome is still open, at exactly 20 it is
    // a failure.
    clock->advance(std::chrono::seconds(19));
    EXPECT_EQ(publisher.bonjourStatus(), Status::unknown);
    clock->advance(std::chrono::seconds(1));
    EXPECT_EQ(publisher.bonjourStatus(), Status::failed);
    EXPECT_EQ(log.count("Failed to publish service within 20 seconds"), 1u);
    fake->report(true, "late"); // a late success still counts
    EXPECT_EQ(publisher.bonjourStatus(), Status::published);
}

TEST_F(BonjourPublisherTest, StatusStartsAgainAtEachStart) {
    publisher.startService(8900, computer);
    fake->report(true);
    // A second start without a stop between them drops the published status and waits for an
    // outcome of its own. None is reported, so it fails after 20 seconds.
    publisher.startService(8901, computer);
    EXPECT_EQ(publisher.bonjourStatus(), Status::unknown);
    clock->advance(std::chrono::seconds(20));
    EXPECT_EQ(publisher.bonjourStatus(), Status::failed);
    EXPECT_EQ(changes, (std::vector<Status>{Status::published, Status::unknown, Status::failed}));
}

TEST(AvahiAnnouncer, WithoutTheDaemonTheOutcomeIsAFailureAndSaysSo) {
    if (std::filesystem::exists("/run/avahi-daemon/socket"))
        GTEST_SKIP() << "an Avahi daemon runs here";
    auto clock = std::make_shared<TestClock>();
    Dependencies::Override<ClockKey> clockOverride{clock};
    LogCapture log;
    BonjourPublisher publisher(std::make_shared<AvahiAnnouncer>());
    publisher.startService(8900, QUuid::createUuid());
    // The clock has not moved, so this failure comes from the announcer and not from the 20-second
    // limit.
    EXPECT_EQ(publisher.bonjourStatus(), Status::failed);
    const auto warnings = log.texts(log::Warning);
    ASSERT_EQ(warnings.size(), 1u);
    // rfind from position 0 can match only at the start, so this tests the prefix and leaves the
    // reason after it open.
    EXPECT_EQ(warnings[0].rfind("Avahi daemon is not reachable, the server is not announced on the network: ", 0), 0u);
    // The reason kept for the Status window is the one that names the missing daemon.
    EXPECT_TRUE(BonjourPublisher::daemonNotRunning(publisher.failureReason())) << publisher.failureReason();
}

TEST(LocalMediaServerAnnouncement, AnnouncedOneSecondAfterStartAndWithdrawnAtStop) {
    auto clock = std::make_shared<TestClock>();
    Dependencies::Override<ClockKey> clockOverride{clock};
    ServedFolder folder;
    // The server is expected on the first port of this run, which the announced port is compared
    // with below.
    const auto base = freePortRun(LocalMediaServer::portAttempts);
    auto fake = std::make_shared<FakeServiceAnnouncer>();
    BonjourPublisher publisher(fake); // outlives the server, which withdraws the announcement as it goes
    LocalMediaServer server([&] { return folder.list(); }, folder.folders(), base);
    // The listener links the two objects: a port starts the announcement, no port withdraws it.
    server.addPortListener([&](std::optional<std::uint16_t> port) {
        if (port)
            publisher.startService(*port, QUuid::createUuid());
        else
            publisher.stopService();
    });
    ASSERT_TRUE(server.start());
    EXPECT_TRUE(fake->published().empty());
    // 999 ms is one short of the delay; the next millisecond completes it.
    clock->advance(std::chrono::milliseconds(999));
    EXPECT_TRUE(fake->published().empty());
    clock->advance(std::chrono::milliseconds(1));
    ASSERT_EQ(fake->published().size(), 1u);
    EXPECT_EQ(fake->published()[0].port, base);
    server.stop();
    // The clock stands still between stop and this check, so the withdrawal may not wait for a
    // timer.
    EXPECT_FALSE(fake->active());
    // A start that is stopped within its first second is never announced.
    ASSERT_TRUE(server.start());
    server.stop();
    // Goes well past the one-second delay, so an announcement left pending by the stopped start
    // would show. The count stays at 1 because published still holds the first announcement after
    // its withdrawal.
    clock->advance(std::chrono::seconds(2));
    EXPECT_EQ(fake->published().size(), 1u);
}

} // namespace
} // namespace vlm::test
