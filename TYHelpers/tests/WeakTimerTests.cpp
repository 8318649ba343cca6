/*
 * Drives timers with a test clock, so that time passes only when a test advances it. The fixture
 * installs that clock through a dependency override before any timer is made. The tests cover the
 * ways a timer ends (dropping its handle, firing once, stopping itself from its block) and on
 * which thread the block runs.
 */
#include "TYHelpers/Dependencies.h"
#include "TYHelpers/WeakTimer.h"
#include "TYHelpers/MainThread.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using namespace vlm;
using namespace std::chrono_literals;

namespace {
struct WeakTimerTest : testing::Test {
    // Must stay above useClock, whose initialiser reads it.
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    Dependencies::Override<ClockKey> useClock{clock};
};

// An owner that keeps its timer in a field and captures itself weakly.
struct Poller : std::enable_shared_from_this<Poller> {
    // Points at a counter in the test, which can still be read once the poller is gone.
    int* calls;
    std::shared_ptr<WeakTimer> timer;
    explicit Poller(int* c) : calls(c) {}
    void start() {
        // A strong capture would close a cycle of poller, timer and block, and none of them would
        // be freed. weak_from_this() needs an owning shared_ptr to exist already, so this can't
        // move into the constructor.
        std::weak_ptr<Poller> weak = weak_from_this();
        timer = WeakTimer::scheduledTimer(1.0, true, [weak] {
            if (auto self = weak.lock())
                ++*self->calls;
        });
    }
};
} // namespace

TEST_F(WeakTimerTest, RepeatsOnTheMainThreadUntilTheHandleGoes) {
    int calls = 0;
    bool allOnMain = true;
    auto handle = WeakTimer::scheduledTimer(1.0, true, [&] {
        ++calls;
        allOnMain = allOnMain && isMainThread();
    });
    // Firings fall due at 1, 2 and 3 seconds; the fourth would come at 4, past the 3.5 reached
    // here.
    clock->advance(3500ms);
    EXPECT_EQ(calls, 3);
    EXPECT_TRUE(allOnMain);
    handle.reset();
    clock->advance(10s);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(clock->pendingTimers(), 0u);
}

TEST_F(WeakTimerTest, NonRepeatingFiresOnce) {
    int calls = 0;
    auto handle = WeakTimer::scheduledTimer(2.0, false, [&] { ++calls; });
    clock->advance(10s);
    EXPECT_EQ(calls, 1);
    handle.reset();
    EXPECT_EQ(calls, 1);
}

TEST_F(WeakTimerTest, TheBlockCanStopItsOwnTimer) {
    int calls = 0;
    // The block that takes a Tick can end the timer from inside: the second call invalidates it,
    // so eight of the ten seconds pass without a firing.
    auto handle = WeakTimer::scheduledTimer(1.0, true, WeakTimer::Block([&](WeakTimer::Tick& tick) {
                                                if (++calls == 2)
                                                    tick.invalidate();
                                            }));
    clock->advance(10s);
    EXPECT_EQ(calls, 2);
}

TEST_F(WeakTimerTest, DoesNotKeepItsOwnerAlive) {
    int calls = 0;
    auto poller = std::make_shared<Poller>(&calls);
    poller->start();
    std::weak_ptr<Poller> weak = poller;
    clock->advance(2s);
    EXPECT_EQ(calls, 2);
    // Drops the last strong reference. The timer handle goes with the poller, which is why no
    // timer is left pending on the clock.
    poller.reset();
    EXPECT_TRUE(weak.expired());
    clock->advance(5s);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(clock->pendingTimers(), 0u);
}

TEST_F(WeakTimerTest, MadeOnAnotherThreadItStillRunsOnTheMainThread) {
    int calls = 0;
    bool onMain = false;
    std::shared_ptr<WeakTimer> handle;
    std::thread([&] {
        handle = WeakTimer::scheduledTimer(1.0, false, [&] {
            ++calls;
            onMain = isMainThread();
        });
    }).join();
    // Fired from a worker thread, the block is handed to the main thread.
    std::thread([&] { clock->advance(1s); }).join();
    // The worker has finished, but this thread has not yet run its queued work, so the count is
    // still 0.
    EXPECT_EQ(calls, 0);
    ASSERT_TRUE(test::spinUntil([&] { return calls == 1; }));
    EXPECT_TRUE(onMain);
}

TEST_F(WeakTimerTest, ABlockQueuedForTheMainThreadIsDroppedWhenTheHandleGoesFirst) {
    int calls = 0;
    auto handle = WeakTimer::scheduledTimer(1.0, false, [&] { ++calls; });
    std::thread([&] { clock->advance(1s); }).join();
    // The order matters: the block is already queued when the handle goes, so this tests dropping
    // a queued call and not cancelling a timer that has yet to fire.
    handle.reset();
    test::processEvents();
    EXPECT_EQ(calls, 0);
}
