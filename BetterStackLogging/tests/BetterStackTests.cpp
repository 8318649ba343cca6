/*
 * Drives the shipper against a local web server with a clock that moves only when a test advances
 * it, so periods pass without waiting. The fixture's shipper() builds a started shipper, tick()
 * passes one period and waits for the exchange to end, and batch() reads back what the server
 * received. Network work still runs on the real event loop, hence the spinning after a clock step.
 * The last two tests stand apart from the fixture and cover the process-wide setup and the
 * identifier suffix.
 */
#include "BetterStackLogging/BetterStack.h"

#include "DZInfo/DZInfoProvider.h"
#include "TYHelpers/Dependencies.h"
#include "VLMAPI/tests/CapturedSessions.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WebService/WebService.h"

#include <gtest/gtest.h>

using namespace vlm;
using namespace std::chrono_literals;
using test::WebReply;

namespace {

struct PlainFormatter final : log::Formatter {
    std::string format(const log::Message& m) override { return "[" + m.fileName() + "] " + m.text; }
};

class BetterStackTest : public ::testing::Test {
protected:
    BetterStackTest() {
        server.start();
        server.script("POST", "/ingest", {WebReply::empty(202)});
        dz->setInfo(DZInfo::make(false, "Skydive Example"));
    }
    ~BetterStackTest() override { server.stop(); }

    std::shared_ptr<BetterStackShipper> shipper(BetterStackShipper::Options options = {30s, true, 10000}) {
        BetterStackConfig config{"tok3nOfTwentyFourLetters", std::make_shared<PlainFormatter>(), std::nullopt,
                                 QUrl(QString::fromStdString(server.baseUrl() + "/ingest"))};
        auto s = std::make_shared<BetterStackShipper>(config, dz, clock, options);
        s->startTimer();
        return s;
    }
    nlohmann::json batch(std::size_t i) { return server.journal("POST", "/ingest").at(i).json(); }
    // The server counts a request before the client has handled the reply, so the wait also needs
    // sending() to turn false; only then is the buffer settled. A failed ASSERT here leaves this
    // helper but not the calling test.
    void tick(const std::shared_ptr<BetterStackShipper>& s, std::size_t expectedRequests) {
        clock->advance(30s);
        ASSERT_TRUE(test::spinUntil([&] { return server.count("POST", "/ingest") == expectedRequests && !s->sending(); }));
    }

    // Declared before clockOverride, which is initialised from it. Thirty seconds after this start
    // is 1714564830, the time expected in the record test.
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>(TestClock::TimePoint(std::chrono::seconds(1714564800)));
    Dependencies::Override<ClockKey> clockOverride{clock};
    std::shared_ptr<DummyDZInfo> dz = std::make_shared<DummyDZInfo>();
    test::WebService server;
};

TEST_F(BetterStackTest, OneBatchPerPeriodInRecordForm) {
    auto s = shipper();
    // A period that ends with an empty buffer must not produce a request.
    clock->advance(30s);
    test::processEvents();
    EXPECT_EQ(server.count("POST", "/ingest"), 0u);
    s->log("I [Importer] first");
    s->log("W [Importer] second");
    // Renaming between two lines shows that the name is taken when a line is logged, not when the
    // batch leaves.
    dz->setInfo(DZInfo::make(false, "Renamed"));
    s->log("I [Importer] third");
    // Stops one second short of the period, so the next step proves that the batch leaves at 30 s
    // and not before.
    clock->advance(29s);
    test::processEvents();
    EXPECT_EQ(server.count("POST", "/ingest"), 0u);
    clock->advance(1s);
    ASSERT_TRUE(test::spinUntil([&] { return server.count("POST", "/ingest") == 1 && !s->sending(); }));
    auto request = server.journal("POST", "/ingest").at(0);
    EXPECT_EQ(request.header("Authorization"), "tok3nOfTwentyFourLetters");
    EXPECT_EQ(request.header("Content-type"), "application/json");
    auto lines = request.json();
    ASSERT_EQ(lines.size(), 3u);
    // Logged after the first 30 s step, so dt is 1714564830 - 978307200 = 736257630.
    EXPECT_EQ(lines[0], (nlohmann::json{{"message", "I [Importer] first"}, {"dz", "Skydive Example"}, {"computer", s->computer()},
                                        {"v", s->identifier()}, {"dt", 1714564830.0 - 978307200.0}}));
    EXPECT_EQ(lines[2]["dz"], "Renamed");
    EXPECT_EQ(s->bufferedLines(), 0u);
}

TEST_F(BetterStackTest, ErrorStatusKeepsTheBatchInOrder) {
    server.script("POST", "/ingest", {WebReply::text(503, "busy"), WebReply::empty(202)});
    auto s = shipper();
    s->log("one");
    s->log("two");
    tick(s, 1);
    EXPECT_EQ(s->bufferedLines(), 2u);
    // Logged after the rejected batch has returned to the buffer, so it must follow "one" and
    // "two" in the second request.
    s->log("three");
    tick(s, 2);
    std::vector<std::string> sent;
    for (auto& line : batch(1))
        sent.push_back(line["message"]);
    EXPECT_EQ(sent, (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(s->bufferedLines(), 0u);
}

TEST_F(BetterStackTest, UnreachableServiceLogsAndKeepsTheBatch) {
    test::LogCapture log;
    auto s = shipper();
    s->log("kept");
    server.stop();
    clock->advance(30s);
    // The stopped server can count nothing, so the error line marks the end of the send. It is
    // written after the batch is put back, which lets the buffer be checked without another wait.
    ASSERT_TRUE(test::spinUntil([&] { return !log.texts(vlm::log::Error).empty(); }));
    EXPECT_EQ(log.texts(vlm::log::Error)[0], "APIError.requestFailed Could not connect to the server.");
    EXPECT_EQ(log.lines()[0].file, "BetterStackAPIClient");
    EXPECT_EQ(s->bufferedLines(), 1u);
}

TEST_F(BetterStackTest, BufferDropsTheOldestAndSaysHowMany) {
    test::LogCapture log;
    // With room for three lines, "d" pushes out "a" and "e" pushes out "b", so the batch starts at
    // "c" and the warning reports 2.
    auto s = shipper({30s, true, 3});
    for (auto text : {"a", "b", "c", "d", "e"})
        s->log(text);
    EXPECT_EQ(s->bufferedLines(), 3u);
    tick(s, 1);
    EXPECT_EQ(batch(0).size(), 3u);
    EXPECT_EQ(batch(0)[0]["message"], "c");
    EXPECT_EQ(log.texts(vlm::log::Warning),
              std::vector<std::string>{"BetterStack: dropped 2 log lines while the log service did not accept them"});
}

TEST_F(BetterStackTest, DebugBuildsDiscardAndEmptyTokenSendsNothing) {
    auto debug = shipper({2s, false, 10000});
    debug->log("gone");
    clock->advance(2s);
    // Needs no spinning: discarding happens inside flush() with no network step.
    EXPECT_EQ(debug->bufferedLines(), 0u);

    // Built by hand because shipper() fills in a token. Sending is switched on here, so only the
    // empty token can keep the line from going out.
    BetterStackConfig config{"", std::make_shared<PlainFormatter>(), std::nullopt,
                             QUrl(QString::fromStdString(server.baseUrl() + "/ingest"))};
    auto off = std::make_shared<BetterStackShipper>(config, dz, clock, BetterStackShipper::Options{30s, true, 10000});
    off->startTimer();
    off->log("never");
    clock->advance(30s);
    test::processEvents();
    EXPECT_EQ(server.count("POST", "/ingest"), 0u);
    EXPECT_EQ(off->bufferedLines(), 0u);
}

TEST_F(BetterStackTest, LoggerShipsFormattedLinesAtInfoLevel) {
    auto s = shipper();
    auto logger = std::make_shared<BetterStackLogger>(s);
    logger->setFormatter(std::make_shared<PlainFormatter>());
    log::Dispatcher::shared().addLogger(logger, log::Level::info);
    VLM_LOGI("Importer: copied 3 files");
    VLM_LOGD("Importer: debug detail");
    VLM_LOGE("Importer: failed");
    // Removed before the period passes, so that nothing logged during the send joins the buffer.
    log::Dispatcher::shared().removeLogger(logger);
    tick(s, 1);
    auto lines = batch(0);
    // Three lines were logged, but the dispatcher holds back the debug one at this level.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["message"], "[BetterStackTests] Importer: copied 3 files");
    EXPECT_EQ(lines[1]["message"], "[BetterStackTests] Importer: failed");

    // A logger without a formatter forwards nothing, even with a live shipper.
    BetterStackLogger unformatted(s);
    unformatted.write(log::Message{"x", log::Info, "f.cpp", "f()", 1, {}});
    EXPECT_EQ(s->bufferedLines(), 0u);
}

TEST_F(BetterStackTest, AStuckSendIsGivenUpAtTheNextPeriod) {
    // The first send trickles in one byte at a time and would stay alive until the whole-transfer limit.
    server.script("POST", "/ingest", {WebReply::drip(202, 1'000'000), WebReply::empty(202)});
    test::CapturedSessions sessions;
    test::LogCapture log;
    auto s = shipper();
    s->log("one");
    clock->advance(30s);
    ASSERT_TRUE(test::spinUntil([&] { return server.count("POST", "/ingest") == 1 && sessions.last(); }));
    // Logged while the first batch is out, so it waits in the buffer and must end up behind "one"
    // when that batch returns.
    s->log("two");
    std::chrono::seconds elapsed{0};
    // Each round delivers one more byte and then passes 10 s, so the transfer never falls idle.
    // Three rounds reach the tick that cancels it, three more the tick that sends again; the 120 s
    // bound ends the loop if that does not happen.
    for (std::uint64_t sent = 1; server.count("POST", "/ingest") < 2 && elapsed < 120s; ++sent) {
        server.drip();
        // Waits for the byte to arrive before time moves on; once the send has been given up no
        // more bytes come, so its end also counts.
        ASSERT_TRUE(test::spinUntil([&] { return sessions.last()->bodyBytesReceived() >= sent || !s->sending(); }));
        clock->advance(10s);
        elapsed += 10s;
        test::processEvents();
    }
    ASSERT_TRUE(test::spinUntil([&] { return server.count("POST", "/ingest") == 2 && !s->sending(); }))
        << "no second send after " << elapsed.count() << " s";
    // Given up at the next tick, sent again at the one after (the loop sees the request one step late).
    EXPECT_LE(elapsed, 60s + 10s);
    std::vector<std::string> sent;
    for (auto& line : batch(1))
        sent.push_back(line["message"]);
    EXPECT_EQ(sent, (std::vector<std::string>{"one", "two"}));
    // Exactly one, since a send is cancelled once and fails once.
    EXPECT_EQ(log.count("APIError.requestFailed The request timed out."), 1u);
}

TEST(BetterStackSetup, NeverFailsAndMakesTheShipperOnTheFirstLine) {
    auto clock = std::make_shared<TestClock>();
    Dependencies::Override<ClockKey> clockOverride{clock};
    auto formatter = std::make_shared<PlainFormatter>();
    std::shared_ptr<BetterStackLogger> logger;
    // Identifiers a peer may send: none of them can name a settings folder.
    for (std::optional<std::string> id : {std::optional<std::string>(""), std::optional<std::string>("../escape"),
                                          std::optional<std::string>("a/b"), std::optional<std::string>("..")}) {
        SCOPED_TRACE(id.value_or("none"));
        BetterStackConfig config{"", formatter, id, QUrl("http://127.0.0.1:9/ingest")};
        // setup() only stores the identifier, so a bad one cannot fail here. Each pass replaces
        // the configuration, which leaves ".." for the shipper made below.
        EXPECT_NO_THROW(logger = BetterStack::setup(config));
        ASSERT_TRUE(logger);
        EXPECT_EQ(logger->formatter(), formatter);
    }
    // The first line makes the shipper and so meets the bad identifier; the settings lookup must
    // fall back without letting an exception out.
    EXPECT_NO_THROW(logger->write(log::Message{"first", log::Info, "Thing.cpp", "f()", 1, {}}));
    auto shipper = BetterStack::shared();
    ASSERT_TRUE(shipper);
    // The line is buffered although the timer start has only been posted to the main thread. This
    // shipper stays the process's shipper for the rest of the run.
    EXPECT_EQ(shipper->bufferedLines(), 1u);
    test::processEvents();
}

TEST(BetterStackIdentifier, BetaVariant) {
    EXPECT_EQ(BetterStackShipper::identifierFor(Bundle({{"DistributionVariant", "Beta"}}, std::nullopt), "linux:1:2"), "linux:1:2:b");
    // The comparison is case-sensitive, so "beta" adds no suffix.
    EXPECT_EQ(BetterStackShipper::identifierFor(Bundle({{"DistributionVariant", "beta"}}, std::nullopt), "linux:1:2"), "linux:1:2");
    EXPECT_EQ(BetterStackShipper::identifierFor(Bundle({}, std::nullopt), "linux"), "linux");
}

} // namespace
