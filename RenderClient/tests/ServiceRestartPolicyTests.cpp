// When render time-outs kill the render service, on the test clock.
#include "RenderClient/ServiceRestartPolicy.h"
#include "RenderClient/XPCRenderClient.h"

#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

namespace vlm {
namespace {

using Decision = ServiceRestartPolicy::Decision;

TEST(ServiceRestartPolicy, CountsTimeoutsAndRestartsAtMostOncePerInterval) {
    TestClock clock;
    ServiceRestartPolicy policy;
    struct Step {
        double advanceSeconds; // before the time-out
        Decision expected;
        std::int64_t countAfter;
    };
    const Step steps[] = {
        // The first run of three: the first restart is never refused, however soon after start.
        {0, Decision::belowThreshold(1, 3), 1},
        {1, Decision::belowThreshold(2, 3), 2},
        {1, Decision::restart(), 0},
        // Three more within 600 s: left alone, counting starts again.
        {100, Decision::belowThreshold(1, 3), 1},
        {100, Decision::belowThreshold(2, 3), 2},
        {100, Decision::tooSoon(300), 0},
        // A further run past 600 s of the restart (which stays where it was) restarts again.
        {150, Decision::belowThreshold(1, 3), 1},
        {100, Decision::belowThreshold(2, 3), 2},
        {51, Decision::restart(), 0},
    };
    int index = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(index++);
        clock.advance(std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(step.advanceSeconds)));
        EXPECT_EQ(policy.recordTimeout(clock.monotonicNow()), step.expected);
        EXPECT_EQ(policy.consecutiveTimeouts, step.countAfter);
    }
}

// Renders in flight together that time out through one stall are one time-out, however many they are; a render
// sent after a counted time-out counts again, alone or beside others.
TEST(ServiceRestartPolicy, RendersThatTimeOutTogetherCountOnce) {
    TestClock clock;
    ServiceRestartPolicy policy;
    struct Event {
        int send;                 // renders sent before the time-out
        std::uint64_t timeoutOf;  // the number of the render that times out
        Decision expected;
        std::int64_t countAfter;
    };
    const Event events[] = {
        // Four sent together; all four time out.
        {4, 1, Decision::belowThreshold(1, 3), 1},
        {0, 3, Decision::sameStall(), 1},
        {0, 2, Decision::sameStall(), 1},
        {0, 4, Decision::sameStall(), 1},
        // Their retries, sent after it: the stall goes on.
        {4, 6, Decision::belowThreshold(2, 3), 2},
        {0, 5, Decision::sameStall(), 2},
        // One sent while those two were still in flight times out later: sent after the last counted one.
        {1, 9, Decision::restart(), 0},
        {0, 7, Decision::sameStall(), 0},
        {0, 8, Decision::sameStall(), 0},
        // One after another, each render's time-out counts.
        {1, 10, Decision::belowThreshold(1, 3), 1},
        {1, 11, Decision::belowThreshold(2, 3), 2},
    };
    int index = 0;
    for (const auto& event : events) {
        SCOPED_TRACE(index++);
        for (int i = 0; i < event.send; ++i)
            policy.noteSent();
        clock.advance(std::chrono::seconds(1));
        EXPECT_EQ(policy.recordTimeoutOf(event.timeoutOf, clock.monotonicNow()), event.expected);
        EXPECT_EQ(policy.consecutiveTimeouts, event.countAfter);
    }
    EXPECT_EQ(policy.rendersSent, 11u);
}

TEST(ServiceRestartPolicy, TheFirstTwoTimeoutsOnlyWarn) {
    XPCClientOptions options;
    options.clock = std::make_shared<TestClock>();
    XPCRenderClient client(options);
    test::LogCapture log;
    client.noteRenderTimeout();
    client.noteRenderTimeout();
    EXPECT_EQ(client.restartPolicy().consecutiveTimeouts, 2);
    const auto warnings = log.texts(log::Warning);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0], "Render timeout 1 of 3 before restarting the render service");
    EXPECT_EQ(warnings[1], "Render timeout 2 of 3 before restarting the render service");
}

TEST(ServiceRestartPolicy, LogsTheRestartAndTheRefusalAsItDecides) {
    auto clock = std::make_shared<TestClock>();
    XPCClientOptions options;
    options.clock = clock;
    XPCRenderClient client(options);
    test::LogCapture log;
    for (int i = 0; i < 3; ++i)
        client.noteRenderTimeout();
    clock->advance(std::chrono::milliseconds(599'900));
    for (int i = 0; i < 3; ++i)
        client.noteRenderTimeout();
    const auto errors = log.texts(log::Error);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "3 render timeouts in a row - the render service has stopped answering. Killing it.");
    EXPECT_EQ(errors[1], "Render timeouts again, but the render service was restarted 599s ago - leaving it alone. "
                         "Something other than a wedged service is wrong.");
    EXPECT_EQ(client.restartPolicy().consecutiveTimeouts, 0);
}

} // namespace
} // namespace vlm
