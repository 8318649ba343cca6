// The client against the real test service, started as a child process the way the application starts its
// services. Time-outs and stalls run on a TestClock; the tests only spin the event loop while the peer answers.
#include "VIDORA/XPCClient.h"

#include "PlanFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QEventLoop>

#include <signal.h>

using namespace vlm;
using namespace std::chrono_literals;

namespace {

const std::string visionName = "com.TessalySoftware.Velmora.XPCTestVision";

// What became of a launched task. `ends` is a counter rather than a flag so that a test can show a
// call ended exactly once, even after a late reply. A task without a result stores true as its
// value.
template <class T>
struct Outcome {
    int ends = 0;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr error;
    QCoro::Task<void> runner;
};

// Starts a task without waiting for it, so a test can hold several calls open at once. The outcome
// owns the runner, and the runner gets a plain pointer back, since a shared one would form a
// cycle. The task is passed as a parameter, not captured, because the lambda object is gone once
// this statement ends while the coroutine may still be suspended.
template <class T>
std::shared_ptr<Outcome<T>> launch(QCoro::Task<T> task) {
    auto outcome = std::make_shared<Outcome<T>>();
    outcome->runner = [](QCoro::Task<T> inner, Outcome<T>* out) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(inner);
                out->value = true;
            } else {
                auto value = co_await std::move(inner);
                out->value = std::move(value);
            }
        } catch (...) {
            out->error = std::current_exception();
        }
        // Counted last, so whoever sees ends > 0 also finds the value or the error in place.
        ++out->ends;
    }(std::move(task), outcome.get());
    return outcome;
}

// Runs the event loop until pred holds, for at most 20 s of real time: the child process answers at its own
// pace, and a slow debug build must not fail a test that an iteration count would cut short.
bool waitFor(const std::function<bool()>& pred) {
    return test::spinUntil(pred, std::chrono::seconds(20));
}

// Returns false if the task has not ended within waitFor's limit, so tests wrap it in ASSERT_TRUE
// before they look at the outcome.
template <class T>
bool finish(const std::shared_ptr<Outcome<T>>& outcome) {
    return waitFor([&] { return outcome->ends > 0; });
}

// Empty both when the call ended without an error and when the error has another type. Asking for
// a type therefore also checks which kind of failure it was, for example XPCError for a time-out
// and XPCRemoteError for an error from the service.
template <class E, class T>
std::optional<E> errorOf(const std::shared_ptr<Outcome<T>>& outcome) {
    if (!outcome->error)
        return std::nullopt;
    try {
        std::rethrow_exception(outcome->error);
    } catch (const E& e) {
        return e;
    } catch (...) {
    }
    return std::nullopt;
}

using Vision = XPCClient<XPCVisionProtocol>;
using Render = XPCClient<XPCRenderProtocol>;
const std::string renderName = "com.TessalySoftware.Velmora.XPCTestRender";

// Builds the service call for a render. The name doubles as the instruction to the test service,
// such as "/progress/0.2". Name, token and plan are captured by value, so the call does not depend
// on the arguments of this function staying alive.
Render::EndpointCall exportRender(std::string name, std::string token, RenderPlan plan) {
    return [name, token, plan](XPCRenderProtocol& proxy, const XPCListenerEndpoint& endpoint, XPCErrorReply completion) {
        proxy.exportRender(name, token, SecurePath(std::filesystem::path("/renders/out.mp4")), SecureRenderPlan(plan),
                           SecureRenderFormat(RenderFormat{Resolution::_4k, true}),
                           SecureImageRenderConfig(ImageRenderConfig::defaults()), endpoint, std::move(completion));
    };
}

// The render tests' way to steer the service while a render is open: the `from` path carries the
// instruction, such as "/report/R2/0.4", and the function returns once the service has replied. An
// error reply would be thrown into the test.
void portrait(Render& client, std::string from) {
    std::function<void(XPCRenderProtocol&, XPCErrorReply)> call = [from](XPCRenderProtocol& proxy, XPCErrorReply completion) {
        proxy.portratitise(SecurePath(std::filesystem::path(from)), SecurePath(std::filesystem::path("/tmp/p.mp4")),
                           std::move(completion));
    };
    test::run(client.performVoidThrowingCall(30, std::move(call)));
}

SecurePath path(const std::string& p) {
    return SecurePath(std::filesystem::path(p));
}

class XPCClientTest : public ::testing::Test {
protected:
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    test::LogCapture logs;

    // Reads the fixture's clock at the time of the call. A test that swaps the clock must do so
    // before it makes its client, or client and test would run on different clocks.
    XPCClientOptions options(std::size_t maxFrameBytes = XPCChannel::defaultMaxFrameBytes) {
        XPCClientOptions o;
        o.serviceDirectory = VLM_XPC_TEST_SERVICE_DIR;
        o.maxFrameBytes = maxFrameBytes;
        o.clock = clock;
        return o;
    }

    // The path tells the test service how to behave, such as "/hang" or "/qr/text". The arguments
    // are taken by value because the coroutine can outlive the caller's expressions; the client is
    // a reference and has to outlive the task.
    static QCoro::Task<std::optional<std::string>> qr(Vision& client, std::string p, std::string token = "T",
                                                       double timeout = 30, CancellationToken cancellation = {},
                                                       Vision::GiveUp giveUp = {}) {
        std::function<void(XPCVisionProtocol&, std::function<void(std::optional<std::string>)>)> serviceCall =
            [p, token](XPCVisionProtocol& proxy, std::function<void(std::optional<std::string>)> reply) {
                proxy.fetchQRCodeFromVideo(path(p), token, std::move(reply));
            };
        auto call = client.performReturningCall<std::optional<std::string>>(timeout, std::move(serviceCall),
                                                                          std::move(cancellation), std::move(giveUp));
        co_return co_await std::move(call);
    }

    // Opens an analysis watched for stalls: stallTimeout is how long progress may stand still,
    // poll how often that is checked, both in seconds of the test clock.
    static QCoro::Task<void> analyse(Vision& client, std::string p, std::string token, double stallTimeout, double poll,
                                     CancellationToken cancellation = {}, Vision::GiveUp giveUp = {}) {
        Vision::EndpointCall serviceCall = [p, token](XPCVisionProtocol& proxy, const XPCListenerEndpoint& endpoint,
                                                      XPCErrorReply completion) {
            proxy.analyseVideo(path(p), path("/tmp/out.json"), token, endpoint, std::move(completion));
        };
        auto call = client.performProgressiveCall("clip.mp4", stallTimeout, poll, std::move(serviceCall), std::move(cancellation),
                                                  std::move(giveUp));
        co_await std::move(call);
    }

    // Asks the service something and blocks for the answer, while other calls of the same client
    // stay open. The tests use it to query the service's state ("/cancelled/H1") and to steer it
    // ("/report/S1/0.5"). The test clock is not advanced meanwhile, so the open calls come no
    // nearer to their time-outs.
    std::optional<std::string> qrNow(Vision& client, const std::string& p) { return test::run(qr(client, p, "sync")); }

    static Vision::GiveUp cancelOf(std::string token) {
        return [token](XPCVisionProtocol& proxy) { proxy.cancelVisionWork(token); };
    }

    // Advances the clock a second at a time, letting the event loop run between steps.
    void advanceSeconds(int seconds) {
        // Small steps matter: with a single jump of several seconds a poll would see only the
        // final time, and a test could not tell in which second a call ended.
        for (int i = 0; i < seconds; ++i) {
            clock->advance(1s);
            test::processEvents();
        }
    }
};

} // namespace

TEST_F(XPCClientTest, ReturningCallEndsWithTheServicesReply) {
    Vision client(visionName, options());
    struct Case {
        const char* path;
        std::optional<std::string> expected;
    };
    // The last two cases keep "no text" and "empty text" apart: "/none" must arrive as an empty
    // optional, "/qr/" as a text of length zero.
    const Case cases[] = {{"/qr/DZ-4711", "DZ-4711"}, {"/none", std::nullopt}, {"/qr/", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(test::run(qr(client, c.path)), c.expected);
    }
    EXPECT_EQ(client.pendingCallCount(), 0u);
    EXPECT_TRUE(logs.texts(log::Error).empty());
}

// Domain, code and description are compared one by one, because the error is rebuilt on this side
// from what came over the connection.
TEST_F(XPCClientTest, ServiceErrorArrivesUnchanged) {
    Vision client(visionName, options());
    auto outcome = launch(client.performVoidThrowingCall(30, [](XPCVisionProtocol& proxy, XPCErrorReply completion) {
        proxy.analyseImage(path("/fail"), path("/tmp/out.json"), "T", std::move(completion));
    }));
    ASSERT_TRUE(finish(outcome));
    auto error = errorOf<XPCRemoteError>(outcome);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), "XPCTestService");
    EXPECT_EQ(error->code(), 1002);
    EXPECT_EQ(error->description(), "The analysis failed.");
}

TEST_F(XPCClientTest, TimeOutEndsTheCallTellsTheServiceAndIgnoresALateReply) {
    Vision client(visionName, options());
    auto outcome = launch(qr(client, "/hang", "H1", 5, {}, cancelOf("H1")));
    // Brackets the limit: at 4.999 s the call must still be open, and the next millisecond brings
    // it to exactly 5 s, which already counts as timed out.
    clock->advance(4999ms);
    test::processEvents();
    EXPECT_EQ(outcome->ends, 0);
    clock->advance(1ms);
    ASSERT_TRUE(finish(outcome));
    auto error = errorOf<XPCError>(outcome);
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, XPCError::timeout);
    EXPECT_EQ(logs.count("XPC call timed out after 5.000000 seconds"), 1u);
    // The cancel message went out after the time-out.
    EXPECT_EQ(qrNow(client, "/cancelled/H1"), "yes");
    // The hung request was cancelled by that message, so its own late answer finds nothing to release.
    EXPECT_EQ(qrNow(client, "/release/H1/late"), "ok");
    test::processEvents();
    EXPECT_EQ(outcome->ends, 1);
    EXPECT_EQ(*errorOf<XPCError>(outcome), XPCError::timeout);
    EXPECT_EQ(logs.count("XPC call timed out after 5.000000 seconds"), 1u);
}

TEST_F(XPCClientTest, TimeOutOrStallSendsTheCancelMessageForTheRequestsToken) {
    // No GiveUp passed: the transport itself sends the protocol's cancel message for the request's token.
    Vision client(visionName, options());
    // Two calls with different limits on one clock: A1 times out at 5 s, while A2, whose progress
    // stands still at 0.1, stalls at 10 s. The checks in between show that ending A1 does not send
    // a cancel for A2.
    auto timedOut = launch(qr(client, "/hang", "A1", 5));
    auto stalled = launch(analyse(client, "/progress/0.1", "A2", 10, 1));
    ASSERT_EQ(qrNow(client, "/cancelled/A1"), std::nullopt);
    advanceSeconds(5);
    ASSERT_TRUE(finish(timedOut));
    EXPECT_EQ(*errorOf<XPCError>(timedOut), XPCError::timeout);
    EXPECT_EQ(qrNow(client, "/cancelled/A1"), "yes");
    EXPECT_EQ(qrNow(client, "/cancelled/A2"), std::nullopt);
    advanceSeconds(5);
    ASSERT_TRUE(finish(stalled));
    EXPECT_EQ(*errorOf<XPCError>(stalled), XPCError::timeout);
    EXPECT_EQ(qrNow(client, "/cancelled/A2"), "yes");
    // A call that ends with its reply sends nothing.
    EXPECT_EQ(test::run(qr(client, "/qr/x", "A3", 5)), "x");
    // Goes past the 5 s limit of the answered call, so a timer left behind would have fired by now
    // and sent its cancel.
    advanceSeconds(6);
    EXPECT_EQ(qrNow(client, "/cancelled/A3"), std::nullopt);
}

TEST_F(XPCClientTest, ReplyAfterTimeOutIsIgnored) {
    Vision client(visionName, options());
    auto outcome = launch(qr(client, "/hang", "H2", 2.5));
    clock->advance(2500ms);
    ASSERT_TRUE(finish(outcome));
    EXPECT_EQ(qrNow(client, "/release/H2/late"), "ok");
    // Another full round trip after the release shows that the connection still works, and that
    // the timed-out call has not ended a second time by then.
    EXPECT_EQ(qrNow(client, "/qr/after"), "after");
    EXPECT_EQ(outcome->ends, 1);
    EXPECT_EQ(*errorOf<XPCError>(outcome), XPCError::timeout);
    EXPECT_EQ(logs.count("XPC call timed out after 2.500000 seconds"), 1u);
}

// With an advance at 3 s and a limit of 10 s, the stall is due at 13 s. Polling every second finds
// it there. Polling every 4 s looks at 12 s, where only 9 s have passed, and then at 16 s, where
// 13 s have.
TEST_F(XPCClientTest, StallIsNoticedWithinOnePollOfTheStallTimeOut) {
    struct Case {
        const char* name;
        double poll;
        int endsAt; // seconds after the call started
    };
    // Last advance at 3 s (0.5), a repeat at 8 s does not count; stall time-out 10 s.
    const Case cases[] = {{"poll every second", 1, 13}, {"poll every 4 s", 4, 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a new clock. The log capture, in contrast, spans both cases; the
        // counts of one still hold because the messages differ, one saying 10 s and the other 13
        // s.
        clock = std::make_shared<TestClock>();
        Vision client(visionName, options());
        auto outcome = launch(analyse(client, "/progress/0.1", "S1", 10, c.poll, {}, cancelOf("S1")));
        advanceSeconds(3);
        ASSERT_EQ(qrNow(client, "/report/S1/0.5"), "ok");
        advanceSeconds(5);
        ASSERT_EQ(qrNow(client, "/report/S1/0.5"), "ok");
        // 8 s have passed so far, so this stops one second before the expected end: 4 more seconds
        // lead to 12 s in the first case, 7 more to 15 s in the second. The call must still be
        // open there.
        advanceSeconds(c.endsAt - 8 - 1);
        EXPECT_EQ(outcome->ends, 0);
        advanceSeconds(1);
        ASSERT_TRUE(finish(outcome));
        EXPECT_EQ(*errorOf<XPCError>(outcome), XPCError::timeout);
        const auto seconds = c.endsAt - 3;
        // The log gives the standstill as found by the poll, not the configured limit: 13 - 3 = 10
        // s in the first case and 16 - 3 = 13 s in the second.
        EXPECT_EQ(logs.count("XPC call STALLED [clip.mp4]: no progress for " + std::to_string(seconds) + "s at 50.0%"), 1u);
        EXPECT_EQ(qrNow(client, "/cancelled/S1"), "yes");
    }
}

// Each pause of 4 s stays below the 5 s limit, yet the 29 steps add up to 116 s. A limit on the
// total time would end this call early; a limit on the time since the last advance must not.
TEST_F(XPCClientTest, RisingProgressIsNeverStalled) {
    Vision client(visionName, options());
    auto outcome = launch(analyse(client, "/progress/0.01", "R1", 5, 1));
    for (int step = 2; step <= 30; ++step) {
        advanceSeconds(4);
        ASSERT_EQ(qrNow(client, "/report/R1/" + std::to_string(step / 100.0)), "ok");
    }
    EXPECT_EQ(outcome->ends, 0);
    ASSERT_EQ(qrNow(client, "/release/R1/done"), "ok");
    ASSERT_TRUE(finish(outcome));
    EXPECT_FALSE(outcome->error);
}

TEST_F(XPCClientTest, RenderTimeOutCountsFromTheLatestProgress) {
    Render client(renderName, options());
    std::vector<float> progress;
    bool onMainThread = true;
    auto outcome = launch(client.performRenderCall(
        10,
        [&](float p) {
            // Once false it stays false, so a single report on another thread is enough to fail
            // the check at the end.
            onMainThread = onMainThread && isMainThread();
            progress.push_back(p);
        },
        exportRender("/progress/0.2", "R2", test::samplePlan(3))));
    // The first report has to arrive before the clock moves. Otherwise it would be stamped with a
    // later time, and the seconds counted below would be off. The same goes for the second report.
    ASSERT_TRUE(waitFor([&] { return progress.size() == 1; }));
    advanceSeconds(8);
    portrait(client, "/report/R2/0.4");
    ASSERT_TRUE(waitFor([&] { return progress.size() == 2; }));
    advanceSeconds(9); // 17 s: 9 s after the last progress
    EXPECT_EQ(outcome->ends, 0);
    // The last progress came at 8 s, so the 10 s limit is reached at 18 s. Counted from the start,
    // the call would have ended at 10 s.
    advanceSeconds(1);
    ASSERT_TRUE(finish(outcome));
    EXPECT_EQ(*errorOf<XPCError>(outcome), XPCError::timeout);
    EXPECT_EQ(progress, (std::vector<float>{0.2f, 0.4f}));
    EXPECT_TRUE(onMainThread);
    EXPECT_EQ(logs.count("XPC call timed out after 10.000000 seconds"), 1u);
    // The listener is gone with the call: a later report reaches no one.
    portrait(client, "/report/R2/0.9");
    test::processEvents();
    EXPECT_EQ(progress.size(), 2u);
}

// Same course as the test above, but the wall clock jumps an hour forward or back after the second
// report. If the limit used wall time, the forward jump would end the render at once and the
// backward one would keep it open for about an hour more.
TEST_F(XPCClientTest, WallClockStepsNeitherLengthenNorEndARender) {
    const std::chrono::hours steps[] = {std::chrono::hours(1), std::chrono::hours(-1)};
    for (const auto step : steps) {
        SCOPED_TRACE(step.count());
        clock = std::make_shared<TestClock>();
        Render client(renderName, options());
        std::vector<float> progress;
        const std::string token = 'W' + std::to_string(step.count());
        auto outcome = launch(client.performRenderCall(10, [&](float p) { progress.push_back(p); },
                                                       exportRender("/progress/0.2", token, test::samplePlan(3))));
        ASSERT_TRUE(waitFor([&] { return progress.size() == 1; }));
        advanceSeconds(8);
        portrait(client, "/report/" + token + "/0.4");
        ASSERT_TRUE(waitFor([&] { return progress.size() == 2; }));
        clock->setNow(clock->now() + step);
        advanceSeconds(9); // 17 s: 9 s after the last progress
        EXPECT_EQ(outcome->ends, 0);
        advanceSeconds(1);
        ASSERT_TRUE(finish(outcome));
        EXPECT_EQ(*errorOf<XPCError>(outcome), XPCError::timeout);
    }
}

// A render has no result other than an error, so the test service sends the arguments it decoded
// back as JSON in the error's description. Here an XPCRemoteError is therefore the expected
// outcome.
TEST_F(XPCClientTest, RenderArgumentsArriveUnchanged) {
    Render client(renderName, options());
    const auto plan = test::samplePlan(300);
    auto outcome = launch(client.performRenderCall(30, nullptr, exportRender("/echo-plan", "E1", plan)));
    ASSERT_TRUE(finish(outcome));
    auto echo = errorOf<XPCRemoteError>(outcome);
    ASSERT_TRUE(echo);
    const auto arrived = nlohmann::json::parse(echo->description());
    EXPECT_EQ(arrived["plan"], plan.toJson());
    // These values have to match the ones exportRender() puts into each call.
    EXPECT_EQ(arrived["format"], nlohmann::json(RenderFormat{Resolution::_4k, true}));
    EXPECT_EQ(arrived["config"], nlohmann::json(ImageRenderConfig::defaults()));
}

TEST_F(XPCClientTest, CallerCancellationEndsTheCallSilently) {
    Vision client(visionName, options());
    CancellationSource source;
    auto outcome = launch(qr(client, "/hang", "C1", 30, source.token()));
    // An answered call shows that the service is up before the hanging one is cancelled, so this
    // covers a cancel during a running connection. The second half of the test covers a token that
    // was cancelled beforehand.
    ASSERT_EQ(qrNow(client, "/qr/up"), "up");
    source.cancel();
    ASSERT_TRUE(finish(outcome));
    EXPECT_TRUE(errorOf<CancellationError>(outcome));
    EXPECT_EQ(qrNow(client, "/release/C1/late"), "ok");
    test::processEvents();
    EXPECT_EQ(outcome->ends, 1);
    EXPECT_TRUE(logs.texts(log::Error).empty());

    CancellationSource already;
    already.cancel();
    Vision idle(visionName, options());
    auto early = launch(qr(idle, "/qr/x", "C2", 30, already.token()));
    ASSERT_TRUE(finish(early));
    EXPECT_TRUE(errorOf<CancellationError>(early));
    EXPECT_FALSE(idle.servicePID()); // nothing was sent
}

TEST_F(XPCClientTest, CancelMessageStopsTheServicesWork) {
    Vision client(visionName, options());
    auto outcome = launch(analyse(client, "/hang", "K1", 60, 1));
    ASSERT_EQ(qrNow(client, "/qr/up"), "up");
    // Unlike a cancellation by the caller, this does not end the call on this side. The service
    // stops the work and replies, so the call ends with the service's own error instead of a
    // CancellationError.
    client.sendCancel("K1", [](XPCVisionProtocol& proxy, const std::string& token) { proxy.cancelVisionWork(token); });
    ASSERT_TRUE(finish(outcome));
    auto error = errorOf<XPCRemoteError>(outcome);
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, XPCRemoteError("XPCTestService", 3, "The work was cancelled."));
    // A cancel for a token with no running task changes nothing.
    client.sendCancel("nobody", [](XPCVisionProtocol& proxy, const std::string& token) { proxy.cancelVisionWork(token); });
    EXPECT_EQ(qrNow(client, "/qr/still"), "still");
}

TEST_F(XPCClientTest, CrashWithThreeCallsInFlightInterruptsAllAndNextCallStartsANewProcess) {
    Vision client(visionName, options());
    const auto firstPid = std::stoi(*qrNow(client, "/pid"));
    auto a = launch(qr(client, "/hang", "A"));
    auto b = launch(qr(client, "/hang", "B"));
    auto crash = launch(qr(client, "/crash", "C"));
    ASSERT_TRUE(finish(a) && finish(b) && finish(crash));
    // The call that caused the crash and the two that merely waited must all end in the same way.
    for (auto* outcome : {&a, &b, &crash}) {
        auto error = errorOf<XPCError>(*outcome);
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, XPCError::connectionInterrupted);
    }
    // The interruption is logged once for the connection, not once for each of the three calls.
    EXPECT_EQ(logs.count("XPC connection interrupted: " + visionName), 1u);
    const auto secondPid = std::stoi(*qrNow(client, "/pid"));
    EXPECT_NE(secondPid, firstPid);
    EXPECT_EQ(qrNow(client, "/qr/again"), "again");
    EXPECT_EQ(logs.count("XPC service " + visionName + " running as pid " + std::to_string(firstPid)), 1u);
    EXPECT_EQ(logs.count("XPC service " + visionName + " running as pid " + std::to_string(secondPid)), 1u);
    test::processEvents();
    EXPECT_EQ(a->ends + b->ends + crash->ends, 3);
}

// Creating a client neither starts a process nor logs anything; other tests rely on this, taking a
// missing pid as proof that nothing was sent.
TEST_F(XPCClientTest, ServicePidIsUnknownUntilTheFirstMessage) {
    Vision client(visionName, options());
    EXPECT_FALSE(client.servicePID());
    EXPECT_TRUE(logs.lines().empty());
}

TEST_F(XPCClientTest, TerminateServiceKillsRebuildsAndFailsPendingCalls) {
    Vision client(visionName, options());
    const pid_t pid = std::stoi(*qrNow(client, "/pid"));
    auto pending = launch(qr(client, "/hang", "K"));
    EXPECT_EQ(client.terminateService(), pid);
    ASSERT_TRUE(finish(pending));
    // A deliberate kill ends open calls with connectionInvalidated, whereas a crash of the service
    // gives connectionInterrupted. The usual log line for an invalidated connection must not
    // appear here, as checked below.
    EXPECT_EQ(*errorOf<XPCError>(pending), XPCError::connectionInvalidated);
    EXPECT_EQ(logs.count("Killing XPC service " + visionName + " (pid " + std::to_string(pid) + ") and rebuilding the connection"), 1u);
    EXPECT_EQ(logs.count("XPC connection invalidated: " + visionName), 0u);
    // Signal 0 delivers nothing and only tests whether the process exists. A child that has exited
    // but has not been waited for still counts as existing, so this also shows that the child was
    // reaped.
    EXPECT_TRUE(waitFor([&] { return ::kill(pid, 0) != 0; }));
    const pid_t next = std::stoi(*qrNow(client, "/pid"));
    EXPECT_NE(next, pid);
    EXPECT_EQ(client.servicePID(), next);
}

// With no process to kill there is no pid to return. The whole list of warnings is compared, so an
// additional one would fail the test as well.
TEST_F(XPCClientTest, TerminateServiceThatNeverRanWarnsAndRebuilds) {
    Vision client(visionName, options());
    EXPECT_FALSE(client.terminateService());
    EXPECT_EQ(logs.texts(log::Warning),
              (std::vector<std::string>{"Asked to kill XPC service " + visionName +
                                        ", but it isn't running - rebuilding the connection anyway"}));
    EXPECT_EQ(qrNow(client, "/qr/fresh"), "fresh");
}

// A frame over the limit would make the receiving side end the connection, and with it every call in flight
// (a 100,000-step render plan failed every render): the side that would send it fails that call alone.
TEST_F(XPCClientTest, FramesOverTheLimitFailOnlyTheirOwnCall) {
    Vision client(visionName, options(4096));
    const auto pid = qrNow(client, "/pid");
    // This call stays open through both failures below. Its later answer is the proof that neither
    // of them took the connection down.
    auto waiting = launch(qr(client, "/hang", "W1"));
    // From the service: the reply is too large for us.
    auto big = launch(qr(client, "/big/10000"));
    ASSERT_TRUE(finish(big));
    auto error = errorOf<XPCRemoteError>(big);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), XPCRemoteError::connectionDomain);
    EXPECT_EQ(error->code(), XPCRemoteError::tooLarge);
    // To the service: the request is too large for it.
    auto huge = launch(qr(client, "/qr/" + std::string(5000, 'y')));
    ASSERT_TRUE(finish(huge));
    error = errorOf<XPCRemoteError>(huge);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), XPCRemoteError::tooLarge);
    const auto errors = logs.texts(log::Error);
    // Of the two refusals, the request is the one this side held back, so one matching line is
    // expected. The size in the message depends on the encoding, hence the match on start and end
    // only.
    EXPECT_EQ(std::count_if(errors.begin(), errors.end(),
                            [](const std::string& line) {
                                return line.starts_with("XPC: not sending a frame of ") &&
                                       line.ends_with(" bytes to " + visionName + ": the limit is 4096");
                            }),
              1)
        << testing::PrintToString(errors);
    // The call in flight meanwhile is answered, by the same process.
    EXPECT_EQ(waiting->ends, 0);
    EXPECT_EQ(qrNow(client, "/release/W1/done"), "ok");
    ASSERT_TRUE(finish(waiting));
    // There are two layers of optional: the outer one says that the task returned, the inner one
    // is the service's answer.
    EXPECT_EQ(*waiting->value, std::optional<std::string>("done"));
    EXPECT_EQ(qrNow(client, "/pid"), pid);
}

TEST_F(XPCClientTest, MissingServiceInvalidatesTheConnection) {
    const std::string name = "com.TessalySoftware.Velmora.NoSuchService";
    XPCClient<XPCVisionProtocol> client(name, options());
    auto outcome = launch(qr(client, "/qr/x"));
    ASSERT_TRUE(finish(outcome));
    auto error = errorOf<XPCRemoteError>(outcome);
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, XPCRemoteError::connectionInvalidated(name));
    // The log line may come after the call has ended, so it is waited for instead of being checked
    // at once.
    EXPECT_TRUE(waitFor([&] { return logs.count("XPC connection invalidated: " + name) == 1; }));
    // Invalid stays invalid until the connection is rebuilt.
    auto again = launch(qr(client, "/qr/x"));
    ASSERT_TRUE(finish(again));
    EXPECT_EQ(*errorOf<XPCRemoteError>(again), XPCRemoteError::connectionInvalidated(name));
}

// Uses a bare connection, since the typed client would wrap the path correctly and could not send
// the wrong class. The rejection must reach the proxy's error handler, and the reply handler must
// not run.
TEST_F(XPCClientTest, ServiceRejectsArgumentsOfUndeclaredClasses) {
    XPCConnection::Options o;
    o.serviceDirectory = VLM_XPC_TEST_SERVICE_DIR;
    XPCConnection connection(visionName, o);
    connection.resume();
    std::optional<XPCRemoteError> error;
    bool replied = false;
    // A text where the path wrapper belongs.
    connection.remoteObjectProxy([&](const XPCRemoteError& e) { error = e; })
        .call("fetchQRCodeFromVideoWithPath:cancellationToken:with:",
              nlohmann::json::array({xpcwire::encodeString("/qr/x"), xpcwire::encodeString("T")}),
              [&](const nlohmann::json&) { return replied = true; });
    ASSERT_TRUE(waitFor([&] { return error.has_value(); }));
    EXPECT_FALSE(replied);
    EXPECT_EQ(*error, XPCRemoteError::messageRejected(visionName, "fetchQRCodeFromVideoWithPath:cancellationToken:with:"));
}
