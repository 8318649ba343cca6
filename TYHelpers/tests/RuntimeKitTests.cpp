/*
 * Drives the clock, serial queue, semaphore and dependency lookup through their ordering,
 * cancellation and clean-up rules. Time moves only when a test advances its TestClock, so the
 * timer tests need no real waiting. Work that finishes through the event loop is awaited with
 * spinUntil or run from the test support, and shared results are read after that.
 */
#include "TYHelpers/AsyncSemaphore.h"
#include "TYHelpers/Clock.h"
#include "TYHelpers/Dependencies.h"
#include "TYHelpers/SerialQueue.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

using namespace vlm;
using namespace std::chrono_literals;

TEST(TestClock, FiresTimersInDueOrderAtTheirOwnTimes) {
    TestClock clock;
    const auto start = clock.now();
    std::vector<std::pair<int, Clock::Duration>> fired;
    // The timers are made out of order to show that the due time decides. The handles must be kept
    // in variables, since a dropped handle cancels its timer.
    auto b = clock.schedule(2s, [&] { fired.push_back({2, clock.now() - start}); });
    auto a = clock.schedule(1s, [&] { fired.push_back({1, clock.now() - start}); });
    auto c = clock.schedule(5s, [&] { fired.push_back({5, clock.now() - start}); });
    clock.advance(3s);
    ASSERT_EQ(fired.size(), 2u);
    // One advance of 3s covers both timers, yet each callback sees the clock at its own due time,
    // 1s and 2s, not at the end of the jump.
    EXPECT_EQ(fired[0], std::make_pair(1, Clock::Duration(1s)));
    EXPECT_EQ(fired[1], std::make_pair(2, Clock::Duration(2s)));
    c.reset(); // dropping the handle cancels
    clock.advance(10s);
    EXPECT_EQ(fired.size(), 2u);
    EXPECT_EQ(clock.now() - start, Clock::Duration(13s));
}

TEST(TestClock, RepeatingTimerStopsWhenHandleGoes) {
    TestClock clock;
    int ticks = 0;
    auto timer = clock.scheduleRepeating(1s, [&] { ++ticks; });
    // 3.5s passes the ticks at 1s, 2s and 3s; the half second left over fires nothing.
    clock.advance(3500ms);
    EXPECT_EQ(ticks, 3);
    timer.reset();
    clock.advance(10s);
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST(TestClock, SleepResumesOnAdvanceAndThrowsOnCancel) {
    TestClock clock;
    bool woke = false;
    // The closures outlive their coroutines' suspensions: a lambda called in place would be
    // destroyed while its coroutine still reads the captures.
    auto sleepBody = [&]() -> QCoro::Task<void> {
        co_await clock.sleep(5s);
        woke = true;
    };
    auto sleeper = sleepBody();
    clock.advance(4s);
    EXPECT_FALSE(woke);
    clock.advance(1s);
    EXPECT_TRUE(woke);

    CancellationSource source;
    bool cancelled = false;
    auto cancellableBody = [&]() -> QCoro::Task<void> {
        try {
            co_await clock.sleep(5s, source.token());
        } catch (const CancellationError&) {
            cancelled = true;
        }
    };
    auto cancellable = cancellableBody();
    // The clock stands still from here, so only the cancellation can end this sleep. It must also
    // take its timer off the clock, as the last check shows.
    source.cancel();
    EXPECT_TRUE(test::spinUntil([&] { return cancelled; }));
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST(SerialQueue, RunsJobsInOrderAndReturnsResultsOnMain) {
    SerialQueue queue("test.serial");
    std::vector<int> order;
    for (int i = 0; i < 50; ++i)
        queue.async([&order, i] { order.push_back(i); });
    // The fifty jobs were queued first, so this one sees all fifty entries and returns 50 * 2 =
    // 100. Waiting for it is also what makes it sound to read order on this thread without a lock.
    auto value = test::run(queue.run([&] { return static_cast<int>(order.size()) * 2; }));
    EXPECT_EQ(value, 100);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(order[i], i);
    // An exception thrown in a job on the queue travels through the task to whoever awaits it.
    EXPECT_THROW(test::run(queue.run([]() -> int { throw std::runtime_error("boom"); })), std::runtime_error);
    EXPECT_EQ(queue.sync([] { return 7; }), 7);
}

TEST(AsyncSemaphore, ServesWaitersInOrderAndCancelsWhileWaiting) {
    AsyncSemaphore sem(1);
    std::vector<int> order;
    // Taking the only permit forces all three waiters below to queue.
    ASSERT_TRUE(sem.tryWait());
    CancellationSource cancelSecond;
    auto waiter = [&](int id, CancellationToken token) -> QCoro::Task<void> {
        try {
            co_await sem.wait(token);
            order.push_back(id);
        } catch (const CancellationError&) {
            // A negative id records a cancelled wait, so a single list shows both the order and
            // the outcome.
            order.push_back(-id);
        }
    };
    auto t1 = waiter(1, {});
    auto t2 = waiter(2, cancelSecond.token());
    auto t3 = waiter(3, {});
    // Each coroutine runs up to its first suspension when called, so all three are already queued
    // here.
    EXPECT_EQ(sem.waiting(), 3u);
    cancelSecond.cancel();
    ASSERT_TRUE(test::spinUntil([&] { return order.size() == 1; }));
    EXPECT_EQ(order[0], -2);
    // The second waiter has left the queue, so this permit goes to the first and the next one to
    // the third.
    sem.signal();
    ASSERT_TRUE(test::spinUntil([&] { return order.size() == 2; }));
    sem.signal();
    ASSERT_TRUE(test::spinUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<int>{-2, 1, 3}));
    // Both signals were used up by waiters, which never give their permits back. Only the next
    // signal finds nobody waiting and raises the count to 1.
    EXPECT_EQ(sem.available(), 0);
    sem.signal();
    EXPECT_EQ(sem.available(), 1);
}

namespace {
// The three values differ so that the result tells which of them was picked.
struct NumberKey {
    using Value = int;
    static Value liveValue() { return 1; }
    static Value previewValue() { return 2; }
    static Value testValue() { return 3; }
};
} // namespace

TEST(Dependencies, TestValueAndScopedOverride) {
    EXPECT_EQ(Dependencies::get<NumberKey>(), 3);
    {
        // The override lasts as long as this object; leaving the block restores the test value.
        Dependencies::Override<NumberKey> o(42);
        EXPECT_EQ(Dependencies::get<NumberKey>(), 42);
    }
    EXPECT_EQ(Dependencies::get<NumberKey>(), 3);
}
