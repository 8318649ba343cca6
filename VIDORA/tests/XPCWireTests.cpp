/*
 * Checks how values, calls and errors cross between the application and its services, and the two
 * helpers that watch and cancel the work. Wrapped values go through their archives and back, and
 * proxy calls are handed straight to dispatch inside the test, so no process or channel is
 * involved. The progress and registry tests move a TestClock by hand, which lets them probe exact
 * limits such as 59 s against 60 s without waiting. Every test builds its own objects, so the
 * tests share no state and may run in any order.
 */
#include "VIDORA/SecurePath.h"
#include "VIDORA/XPCInterfaces.h"
#include "VIDORA/XPCProgressMonitor.h"
#include "VIDORA/XPCTaskRegistry.h"

#include "Platform/XPC/XPCCoder.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vlm;
using namespace std::chrono_literals;
using Json = nlohmann::json;

TEST(SecurePath, RoundTripsThroughItsArchive) {
    const SecurePath path(std::filesystem::path("/media/card/DCIM/GX010042.MP4"));
    auto back = SecurePath::fromArgument(path.toArgument());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->wrappedObject(), path.wrappedObject());
}

TEST(SecurePath, ArchiveHoldsTheBarePathStringUnderData) {
    // The coder is created with the class name and encode() then fills in its keys, which lets the
    // test look at the archive directly instead of through toArgument().
    XPCCoder coder{std::string(SecurePath::className)};
    SecurePath(std::filesystem::path("/tmp/a b.mp4")).encode(coder);
    auto data = coder.decodeData("data");
    ASSERT_TRUE(data);
    // The payload is JSON text, so the quotation marks are part of the expected bytes and the
    // space in the path stays as it is.
    EXPECT_EQ(*data, "\"/tmp/a b.mp4\"");
    EXPECT_EQ(coder.toJson()["class"], "_TtC6VIDORA10SecurePath");
}

TEST(SecurePath, UnusableArchivesGiveNoWrapper) {
    struct Case {
        const char* name;
        Json archive;
    };
    // Builds an archive under any class name and lets the caller fill its keys, so a case can get
    // one thing wrong and leave the rest in order.
    auto archive = [](const std::string& cls, auto fill) {
        XPCCoder coder(cls);
        fill(coder);
        return coder.toJson();
    };
    const std::string cls(SecurePath::className);
    // The accepted form is the SecurePath class with the data "\"/tmp/x\"" stored by encodeData.
    // The first case has the same text stored as a string, the relative path is valid JSON but
    // lacks its leading slash, and "not JSON" lacks only the quotation marks. The last two are not
    // archives at all and must be refused in the same way, with an empty result.
    const Case cases[] = {
        {"data holds a text", archive(cls, [](XPCCoder& c) { c.encodeString("data", "\"/tmp/x\""); })},
        {"no data", archive(cls, [](XPCCoder&) {})},
        {"relative path", archive(cls, [](XPCCoder& c) { c.encodeData("data", "\"tmp/x\""); })},
        {"not JSON", archive(cls, [](XPCCoder& c) { c.encodeData("data", "/tmp/x"); })},
        {"JSON of another type", archive(cls, [](XPCCoder& c) { c.encodeData("data", "{\"path\":\"/tmp/x\"}"); })},
        {"another class", archive("_TtC6VIDORA16SecureRenderPlan", [](XPCCoder& c) { c.encodeData("data", "\"/tmp/x\""); })},
        {"keys not an object", Json{{"type", "object"}, {"class", cls}, {"keys", Json::array()}}},
        {"not an object archive", Json{{"type", "data"}, {"class", cls}, {"keys", Json::object()}}},
        {"a text argument", xpcwire::encodeString("/tmp/x")},
        {"null", Json()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(SecurePath::fromArgument(c.archive));
    }
}

namespace {
// Writes down each call as a line of text in the order of arrival. Only fetchQRCodeFromVideo
// answers; the other methods drop their reply block, so a test that waits for an answer has to use
// that one.
struct RecordingVision : XPCVisionProtocol {
    std::vector<std::string> calls;
    void fetchQRCodeFromVideo(const SecurePath& p, const std::string& t, XPCTextReply with) override {
        calls.push_back("video " + p.wrappedObject().string() + " " + t);
        with("code");
    }
    void fetchQRCodeFromImage(const SecurePath&, const std::string&, XPCTextReply) override { calls.push_back("image"); }
    void analyseVideo(const SecurePath&, const SecurePath&, const std::string&, const XPCListenerEndpoint&, XPCErrorReply) override {
        calls.push_back("analyse");
    }
    void analyseImage(const SecurePath&, const SecurePath&, const std::string&, XPCErrorReply) override { calls.push_back("image"); }
    void cancelVisionWork(const std::string& t) override { calls.push_back("cancel " + t); }
};
} // namespace

TEST(XPCInterfaces, ProxyAndDispatchAgreeOnTheWire) {
    RecordingVision service;
    std::vector<Json> replies;
    // The proxy's transport is a lambda that packs each call into an XPCMessage and dispatches it
    // at once. The whole round trip therefore happens inside the proxy call, and got is already
    // set when the test checks it.
    auto proxy = XPCInterfaceOf<XPCVisionProtocol>::makeProxy(XPCRemote([&](const std::string& op, Json args, XPCReplyHandler reply) {
        XPCMessage message{op, std::move(args), nullptr, {}};
        // cancelVisionWork has no reply block, so reply is empty there. Wrapping it regardless
        // would give the message a reply that looks present and fails once it is called.
        if (reply)
            message.reply = [&, reply](Json replyArgs) {
                replies.push_back(replyArgs);
                reply(replyArgs);
            };
        // ASSERT_TRUE leaves the enclosing function without a value, so it compiles here only
        // because the lambda returns nothing.
        ASSERT_TRUE(XPCInterfaceOf<XPCVisionProtocol>::dispatch(service, message));
    }));
    std::optional<std::string> got;
    proxy->fetchQRCodeFromVideo(SecurePath(std::filesystem::path("/v.mp4")), "T1", [&](std::optional<std::string> text) { got = text; });
    proxy->cancelVisionWork("T1");
    EXPECT_EQ(service.calls, (std::vector<std::string>{"video /v.mp4 T1", "cancel T1"}));
    EXPECT_EQ(got, "code");
}

TEST(XPCInterfaces, DispatchRejectsArgumentsOfUndeclaredClasses) {
    RecordingVision service;
    const auto path = SecurePath(std::filesystem::path("/v.mp4")).toArgument();
    // A reply that does nothing but is present, so the cases that pass it can be refused only for
    // their operation or arguments.
    auto reply = [](Json) {};
    struct Case {
        const char* name;
        XPCMessage message;
    };
    // Each call has a single mistake. In the endpoint case the first three arguments are right and
    // the fourth is a path archive, so dispatch has to check the class of every argument and not
    // just the count. The render operation is well formed but belongs to the other protocol, which
    // the vision interface must not answer.
    const Case cases[] = {
        {"text where a path belongs", {"fetchQRCodeFromVideoWithPath:cancellationToken:with:", Json::array({xpcwire::encodeString("/v.mp4"), xpcwire::encodeString("T")}), reply, {}}},
        {"missing token", {"fetchQRCodeFromVideoWithPath:cancellationToken:with:", Json::array({path}), reply, {}}},
        {"no reply block", {"fetchQRCodeFromVideoWithPath:cancellationToken:with:", Json::array({path, xpcwire::encodeString("T")}), nullptr, {}}},
        {"path where an endpoint belongs", {"analyseVideoWithPath:savingTo:cancellationToken:progressListenerEndpoint:with:", Json::array({path, path, xpcwire::encodeString("T"), path}), reply, {}}},
        {"unknown operation", {"deleteEverything:", Json::array(), reply, {}}},
        {"render operation", {"cancelRenderWithCancellationToken:", Json::array({xpcwire::encodeString("T")}), nullptr, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(XPCInterfaceOf<XPCVisionProtocol>::dispatch(service, c.message));
    }
    // Returning false is not enough: a refused message must not have reached the service at all.
    EXPECT_TRUE(service.calls.empty());
}

TEST(XPCInterfaces, ServiceErrorsTravelAsDomainCodeAndDescription) {
    const XPCRemoteError error("Analyser", 1004, "Could not read the video track.");
    auto back = xpcwire::decodeError(xpcwire::encodeError(error));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, error);
}

// The time-out is 10 s. The value 0.1 arrives at 2 s and again at 9 s. At 11 s only 9 s have
// passed since the first, and at 12 s it is 10 s, a stall. Had the repeat counted as progress,
// only 3 s would have passed by then.
TEST(XPCProgressMonitor, RepeatedValueIsNoAdvance) {
    auto clock = std::make_shared<TestClock>();
    XPCProgressMonitor monitor("clip", 10, clock);
    clock->advance(2s);
    monitor.record(0.1f);
    clock->advance(7s);
    monitor.record(0.1f);
    clock->advance(2s); // 11 s
    EXPECT_FALSE(monitor.isStalled());
    clock->advance(1s); // 12 s
    auto stall = monitor.isStalled();
    ASSERT_TRUE(stall);
    EXPECT_FLOAT_EQ(stall->progress, 0.1f);
    EXPECT_DOUBLE_EQ(stall->seconds, 10.0);
}

// The clock stands at 20 s at the end of every case, so the expected figure is 20 minus the second
// of the last real advance. With 0.8, 0.2, 0.9 that is the third report, giving 17. With 0.8, 0.2,
// 0.5, 0.8 the rises after the drop never pass the first report, giving 19. A first report of 0 is
// no rise, so the time runs from the monitor's creation.
TEST(XPCProgressMonitor, OnlyARiseAboveTheHighestIsAnAdvance) {
    struct Case {
        const char* name;
        std::vector<float> reports; // one per second from 1 s
        double stalledSecondsAt20;
    };
    const Case cases[] = {
        {"first report of exactly 0", {0.0f}, 20},
        {"falls back and does not pass the peak", {0.8f, 0.2f, 0.5f, 0.8f}, 19},
        {"falls back then passes the peak", {0.8f, 0.2f, 0.9f}, 17},
        {"not a number", {0.3f, std::nanf("")}, 19},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto clock = std::make_shared<TestClock>();
        XPCProgressMonitor monitor("clip", 5, clock);
        for (float r : c.reports) {
            clock->advance(1s);
            monitor.record(r);
        }
        // Tops the clock up to 20 s whatever the number of reports: four reports have used 4 s, so
        // 16 s are added.
        clock->advance(20s - std::chrono::seconds(c.reports.size()));
        auto stall = monitor.isStalled();
        ASSERT_TRUE(stall);
        EXPECT_DOUBLE_EQ(stall->seconds, c.stalledSecondsAt20);
    }
}

// The limit is inclusive: 9,999 ms is not yet a stall and 10,000 ms is.
TEST(XPCProgressMonitor, StallsAtExactlyTheTimeOutAndIgnoresWallClockSteps) {
    auto clock = std::make_shared<TestClock>();
    XPCProgressMonitor monitor("clip", 10, clock);
    clock->advance(9999ms);
    EXPECT_FALSE(monitor.isStalled());
    clock->advance(1ms);
    EXPECT_TRUE(monitor.isStalled());
    // A stall is not final. Progress recorded after it clears it and starts the count again.
    monitor.record(0.5f);
    EXPECT_FALSE(monitor.isStalled());
    // A step forward is no time without progress, and a step back does not hide the time that passed.
    clock->setNow(clock->now() + 30s);
    // The wall clock has just jumped 30 s, three times the time-out, yet no time has been
    // advanced.
    EXPECT_FALSE(monitor.isStalled());
    clock->advance(4s);
    // The hour taken back falls between the 4 s and the 6 s, which must still add up to 10 s.
    clock->setNow(clock->now() - 1h);
    clock->advance(6s);
    auto stall = monitor.isStalled();
    ASSERT_TRUE(stall);
    EXPECT_DOUBLE_EQ(stall->seconds, 10.0);
}

// After the first cancel the task is no longer filed, so the second cancel and the remove find
// nothing to act on. The count of stops would show a task that was cancelled twice.
TEST(XPCTaskRegistry, CancelStopsTheFiledTaskOnce) {
    auto clock = std::make_shared<TestClock>();
    XPCTaskRegistry registry(clock);
    auto task = std::make_shared<CancellationSource>();
    int stops = 0;
    auto onStop = task->token().onCancel([&] { ++stops; });
    registry.add("T", task);
    registry.cancel("T");
    registry.cancel("T");
    registry.remove("T");
    EXPECT_EQ(stops, 1);
    EXPECT_FALSE(registry.contains("T"));
}

TEST(XPCTaskRegistry, RemoveForgetsWithoutCancelling) {
    XPCTaskRegistry registry(std::make_shared<TestClock>());
    auto task = std::make_shared<CancellationSource>();
    registry.add("T", task);
    registry.remove("T");
    // A cancel for a token that was never filed must not touch a task that belonged to another.
    registry.cancel("U");
    EXPECT_FALSE(task->isCancelled());
    EXPECT_FALSE(registry.contains("T"));
}

// A token names one running task at a time, so filing a second one cancels the first instead of
// leaving it running out of reach.
TEST(XPCTaskRegistry, SecondTaskUnderATokenCancelsTheFirst) {
    XPCTaskRegistry registry(std::make_shared<TestClock>());
    auto first = std::make_shared<CancellationSource>();
    auto second = std::make_shared<CancellationSource>();
    registry.add("T", first);
    registry.add("T", second);
    EXPECT_TRUE(first->isCancelled());
    EXPECT_FALSE(second->isCancelled());
    // The first task finishing must not drop the second.
    registry.remove("T", first);
    EXPECT_TRUE(registry.contains("T"));
    // After the replacement, a cancel for the token has to reach the task that is filed now.
    registry.cancel("T");
    EXPECT_TRUE(second->isCancelled());
}

// A cancel can overtake the request it is meant for. It is remembered, and a task filed 59 s later
// is cancelled on the spot and not kept. At 60 s the memory has run out, so the task is filed as
// usual.
TEST(XPCTaskRegistry, CancelBeforeFilingIsRememberedForAWhile) {
    auto clock = std::make_shared<TestClock>();
    XPCTaskRegistry registry(clock);
    registry.cancel("early");
    clock->advance(59s);
    auto task = std::make_shared<CancellationSource>();
    registry.add("early", task);
    EXPECT_TRUE(task->isCancelled());
    EXPECT_FALSE(registry.contains("early"));

    // A different token, so that nothing from the first half can affect the second.
    registry.cancel("stale");
    clock->advance(60s);
    auto later = std::make_shared<CancellationSource>();
    registry.add("stale", later);
    EXPECT_FALSE(later->isCancelled());
    EXPECT_TRUE(registry.contains("stale"));
}

// Runs the same late cancel after each way a request can end. If the registry took that cancel for
// an early one, it would stop the second task, which is filed 1 s later and so well within the 60
// s memory.
TEST(XPCTaskRegistry, LateCancelDoesNotStopALaterRequestUnderTheSameToken) {
    struct Case {
        const char* name;
        std::function<void(XPCTaskRegistry&, const XPCTaskRegistry::Task&)> end;
    };
    const Case cases[] = {
        {"finished", [](XPCTaskRegistry& r, const XPCTaskRegistry::Task& t) { r.remove("T", t); }},
        {"forgotten", [](XPCTaskRegistry& r, const XPCTaskRegistry::Task&) { r.remove("T"); }},
        {"cancelled", [](XPCTaskRegistry& r, const XPCTaskRegistry::Task&) { r.cancel("T"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto clock = std::make_shared<TestClock>();
        XPCTaskRegistry registry(clock);
        auto first = std::make_shared<CancellationSource>();
        registry.add("T", first);
        // Ends the first request, by removing it with its task, by removing the token alone, or by
        // cancelling it.
        c.end(registry, first);
        // The client timed out while the request was ending; its cancel arrives after.
        registry.cancel("T");
        clock->advance(1s);
        auto second = std::make_shared<CancellationSource>();
        registry.add("T", second);
        EXPECT_FALSE(second->isCancelled());
        EXPECT_TRUE(registry.contains("T"));
        // Its own cancel still reaches it.
        registry.cancel("T");
        EXPECT_TRUE(second->isCancelled());
    }
}

// The memory for early cancels is limited in number as well as in time. The clock never moves
// here, so "oldest" can only have been pushed out by the 5,001 cancels after it. Without such a
// limit, a stream of unknown tokens would make the memory grow.
TEST(XPCTaskRegistry, RemembersOnlyTheNewestCancelsForUnknownTokens) {
    auto clock = std::make_shared<TestClock>();
    XPCTaskRegistry registry(clock);
    registry.cancel("oldest");
    for (int i = 0; i < 5000; ++i)
        registry.cancel("flood-" + std::to_string(i));
    registry.cancel("newest");
    auto oldest = std::make_shared<CancellationSource>();
    auto newest = std::make_shared<CancellationSource>();
    registry.add("oldest", oldest);
    registry.add("newest", newest);
    EXPECT_FALSE(oldest->isCancelled());
    EXPECT_TRUE(newest->isCancelled());
}

// A wall clock step of 24 h would be far beyond the 60 s memory if that were measured in wall
// time. The cancel must still take effect, because no time was advanced.
TEST(XPCTaskRegistry, EarlyCancelMemoryRunsOnMonotonicTime) {
    auto clock = std::make_shared<TestClock>();
    XPCTaskRegistry registry(clock);
    registry.cancel("early");
    clock->setNow(clock->now() + 24h);
    auto task = std::make_shared<CancellationSource>();
    registry.add("early", task);
    EXPECT_TRUE(task->isCancelled());
}

#include "PlanFixture.h"
#include "VIDORA/SecureImageRenderConfig.h"
#include "VIDORA/SecureRenderFormat.h"
#include "VIDORA/SecureRenderPlan.h"

TEST(SecureRenderWrappers, RoundTripThroughTheirArchives) {
    const auto plan = test::samplePlan(12);
    auto planBack = SecureRenderPlan::fromArgument(SecureRenderPlan(plan).toArgument());
    ASSERT_TRUE(planBack);
    // Plans are compared through their JSON, while the format and config below are compared as
    // values.
    EXPECT_EQ(planBack->wrappedObject().toJson(), plan.toJson());

    const RenderFormat format{Resolution::_1080p, true};
    auto formatBack = SecureRenderFormat::fromArgument(SecureRenderFormat(format).toArgument());
    ASSERT_TRUE(formatBack);
    EXPECT_EQ(formatBack->wrappedObject(), format);

    const auto config = ImageRenderConfig::defaults();
    auto configBack = SecureImageRenderConfig::fromArgument(SecureImageRenderConfig(config).toArgument());
    ASSERT_TRUE(configBack);
    EXPECT_EQ(configBack->wrappedObject(), config);
}

// Each wrapper encodes itself into a coder that bears another wrapper's class name. The class
// check therefore passes, and decode() has to notice from the JSON itself that the payload is of
// the wrong type.
TEST(SecureRenderWrappers, ValidJsonOfAnotherTypeGivesNoWrapper) {
    XPCCoder coder{std::string(SecureRenderPlan::className)};
    SecureRenderFormat(RenderFormat{Resolution::_1080p, false}).encode(coder);
    EXPECT_FALSE(SecureRenderPlan::decode(coder));
    XPCCoder configAsFormat{std::string(SecureRenderFormat::className)};
    SecureImageRenderConfig(ImageRenderConfig::neutral()).encode(configAsFormat);
    EXPECT_FALSE(SecureRenderFormat::decode(configAsFormat));
}
