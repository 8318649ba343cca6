// The injected clock: every "now", sleep, timer, throttle and back-off goes through it, so tests advance
// time by hand instead of waiting. LiveClock fires timers on the Qt event loop of the main thread;
// TestClock fires them inside advance(), in due order. Durations (time-outs, stall checks, how long something is
// remembered) are measured on monotonicNow(), which a wall-clock step does not move; timers run on it too.
#pragma once

#include "TYHelpers/Cancellation.h"

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace vlm {

class Clock {
public:
    using Duration = std::chrono::nanoseconds;
    using TimePoint = std::chrono::system_clock::time_point;
    using Instant = std::chrono::steady_clock::time_point;

    // Cancels its timer when the last copy goes or cancel() is called.
    class Timer {
    public:
        virtual ~Timer() = default;
        virtual void cancel() = 0;
    };

    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
    virtual Instant monotonicNow() const = 0;
    // Runs fn once after `after`, on the main thread (live) or inside advance() (test).
    [[nodiscard]] virtual std::shared_ptr<Timer> schedule(Duration after, std::function<void()> fn) = 0;
    // Runs fn every `interval` until the handle goes.
    [[nodiscard]] std::shared_ptr<Timer> scheduleRepeating(Duration interval, std::function<void()> fn);

    // Suspends the awaiting coroutine; throws CancellationError when the token fires first.
    QCoro::Task<void> sleep(Duration duration, CancellationToken token = {});

    static std::shared_ptr<Clock> live();
};

class LiveClock final : public Clock {
public:
    TimePoint now() const override { return std::chrono::system_clock::now(); }
    Instant monotonicNow() const override { return std::chrono::steady_clock::now(); }
    std::shared_ptr<Timer> schedule(Duration after, std::function<void()> fn) override;
};

class TestClock final : public Clock {
public:
    explicit TestClock(TimePoint start = TimePoint(std::chrono::seconds(1'700'000'000)));
    TimePoint now() const override;
    Instant monotonicNow() const override;
    std::shared_ptr<Timer> schedule(Duration after, std::function<void()> fn) override;

    // Moves time forward (wall and monotonic), firing every timer that falls due, each at its own time, in order.
    void advance(Duration by);
    // Steps the wall clock only, as a user or NTP would: timers and monotonic time stay where they are.
    void setNow(TimePoint t);
    std::size_t pendingTimers() const;

private:
    struct Entry;
    class TestTimer;
    mutable std::recursive_mutex m_mutex;
    TimePoint m_now;
    Instant m_monotonic;
    std::uint64_t m_nextId = 0;
    std::multimap<std::pair<Instant, std::uint64_t>, std::shared_ptr<std::function<void()>>> m_timers;
};

} // namespace vlm

namespace vlm {
// The clock every timed component asks for; tests get a fresh TestClock (or override it).
struct ClockKey {
    using Value = std::shared_ptr<Clock>;
    static Value liveValue() { return Clock::live(); }
    static Value previewValue() { return Clock::live(); }
    static Value testValue() { return std::make_shared<TestClock>(); }
};
} // namespace vlm
