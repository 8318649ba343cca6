/*
 * Timers and sleeps for the live and the test clock. Repeating timers and sleep() are built on the
 * one-shot schedule(), so each clock supplies just that primitive plus its two readings of time.
 * LiveClock hands the work to a QTimer on the application's thread, while TestClock keeps
 * functions in a map ordered by due time and runs them from advance(). A returned handle owns its
 * pending timer, so dropping the handle cancels it.
 */
#include "TYHelpers/Clock.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <coroutine>

namespace vlm {

namespace {

// Handle that owns a single-shot QTimer. Firing does not delete the QTimer, so it and the function
// it captured stay until the handle is cancelled or destroyed.
class LiveTimer final : public Clock::Timer {
public:
    explicit LiveTimer(QTimer* timer) : m_timer(timer) {}
    ~LiveTimer() override { cancel(); }
    void cancel() override {
        if (m_timer && QCoreApplication::closingDown()) {
            // The application object is being torn down and holds its event queue: posting now would deadlock,
            // and the timer never fires again.
            m_timer = nullptr;
            return;
        }
        if (m_timer) {
            // The QTimer lives on the main thread; delete it there.
            QMetaObject::invokeMethod(m_timer, [t = m_timer.data()] { delete t; }, Qt::QueuedConnection);
            m_timer->stop();
            m_timer = nullptr;
        }
    }

private:
    // Goes null by itself if the QTimer is deleted elsewhere; cancel() also clears it, so a second
    // cancel does nothing.
    QPointer<QTimer> m_timer;
};

// Shared state of a repeating timer, which is a chain of one-shot timers. The handle owns it; the
// scheduled functions hold it weakly, so a pending firing does not keep a dropped repetition
// alive.
struct RepeatState : std::enable_shared_from_this<RepeatState> {
    // Not owned: arm() calls it again at each firing, so it must still exist then.
    Clock* clock;
    Clock::Duration interval;
    std::function<void()> fn;
    std::shared_ptr<Clock::Timer> current;
    bool cancelled = false;
    // Guards `current` and `cancelled`. It is not recursive, so it is released before arm(), which
    // locks it again, and before fn, which may cancel the handle.
    std::mutex mutex;

    void arm() {
        std::weak_ptr<RepeatState> weak = weak_from_this();
        auto next = clock->schedule(interval, [weak] {
            auto self = weak.lock();
            if (!self)
                return;
            {
                std::lock_guard lock(self->mutex);
                if (self->cancelled)
                    return;
            }
            // The next firing is armed before fn runs, so fn can stop the repetition by cancelling
            // the handle: `current` is then already the next timer. The time fn takes is also not
            // added to the interval.
            self->arm();
            self->fn();
        });
        std::lock_guard lock(mutex);
        current = std::move(next);
    }
};

class RepeatingTimer final : public Clock::Timer {
public:
    explicit RepeatingTimer(std::shared_ptr<RepeatState> state) : m_state(std::move(state)) {}
    ~RepeatingTimer() override { cancel(); }
    void cancel() override {
        std::shared_ptr<Clock::Timer> current;
        {
            std::lock_guard lock(m_state->mutex);
            // Tells a firing that has not yet passed its check to stop; cancelling `current` alone
            // would not reach it.
            m_state->cancelled = true;
            current = std::move(m_state->current);
        }
        if (current)
            current->cancel();
    }

private:
    std::shared_ptr<RepeatState> m_state;
};

} // namespace

std::shared_ptr<Clock::Timer> Clock::scheduleRepeating(Duration interval, std::function<void()> fn) {
    auto state = std::make_shared<RepeatState>();
    state->clock = this;
    state->interval = interval;
    state->fn = std::move(fn);
    // The first run comes one interval from now, not at once. With a TestClock and an interval of
    // 10 s, advance(35 s) runs fn at 10, 20 and 30 s and leaves one timer pending for 40 s.
    state->arm();
    return std::make_shared<RepeatingTimer>(state);
}

// Lets the timer and the token race to call finish(); the first one resumes the coroutine and
// decides whether it returns or throws. An already cancelled token throws before anything is
// scheduled.
QCoro::Task<void> Clock::sleep(Duration duration, CancellationToken token) {
    token.throwIfCancelled();
    struct State {
        std::coroutine_handle<> handle;
        bool done = false;
        bool cancelled = false;
        std::mutex mutex;
        // Resumes once, on the main thread.
        void finish(bool byCancel) {
            std::coroutine_handle<> h;
            {
                std::lock_guard lock(mutex);
                // The loser of the race stops here, since resuming a coroutine twice is undefined
                // behaviour.
                if (done)
                    return;
                done = true;
                cancelled = byCancel;
                // Copied out so that the resume happens without the lock: resume() runs the rest
                // of the sleep, and whatever awaits it, inside this call.
                h = handle;
            }
            if (h)
                h.resume();
        }
    };
    auto state = std::make_shared<State>();
    struct Awaiter {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) noexcept { state->handle = h; }
        void await_resume() const noexcept {}
    };
    auto timer = schedule(duration, [state] { state->finish(false); });
    auto registration = token.onCancel([state] {
        auto* app = QCoreApplication::instance();
        if (app)
            QMetaObject::invokeMethod(app, [state] { state->finish(true); }, Qt::QueuedConnection);
        else
            state->finish(true);
    });
    // A named awaiter: GCC 12 destroys a temporary in a co_await expression twice.
    Awaiter awaiter{state};
    co_await awaiter;
    // After a cancellation the timer is still pending; this removes it at once.
    timer->cancel();
    if (state->cancelled)
        throw CancellationError();
}

std::shared_ptr<Clock> Clock::live() {
    static auto clock = std::make_shared<LiveClock>();
    return clock;
}

std::shared_ptr<Clock::Timer> LiveClock::schedule(Duration after, std::function<void()> fn) {
    auto* app = QCoreApplication::instance();
    auto* timer = new QTimer();
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(after);
    // Fractions of a millisecond are cut off, so 1.9 ms becomes 1 ms, and a negative delay becomes
    // 0.
    timer->setInterval(std::max<std::chrono::milliseconds::rep>(0, ms.count()));
    // The timer is its own receiver, so fn runs on the thread the timer lives in.
    QObject::connect(timer, &QTimer::timeout, timer, [fn = std::move(fn)] { fn(); });
    if (app && timer->thread() != app->thread())
        timer->moveToThread(app->thread());
    // A QTimer has to be started on its own thread. Queueing the start allows schedule() to be
    // called from another one.
    QMetaObject::invokeMethod(timer, qOverload<>(&QTimer::start), Qt::QueuedConnection);
    return std::make_shared<LiveTimer>(timer);
}

// Handle to an entry in the clock's map. The map owns the function and the handle only watches it,
// so once the function has run or the clock is gone, the lock fails and cancel() returns without
// touching m_clock.
class TestClock::TestTimer final : public Clock::Timer {
public:
    TestTimer(TestClock* clock, std::weak_ptr<std::function<void()>> fn) : m_clock(clock), m_fn(std::move(fn)) {}
    ~TestTimer() override { cancel(); }
    void cancel() override {
        auto fn = m_fn.lock();
        if (!fn)
            return;
        std::lock_guard lock(m_clock->m_mutex);
        // Matches by pointer identity, so just this handle's entry goes, even if others are due at
        // the same instant.
        std::erase_if(m_clock->m_timers, [&](const auto& kv) { return kv.second == fn; });
        m_fn.reset();
    }

private:
    TestClock* m_clock;
    std::weak_ptr<std::function<void()>> m_fn;
};

TestClock::TestClock(TimePoint start) : m_now(start), m_monotonic(std::chrono::hours(1)) {}

Clock::TimePoint TestClock::now() const {
    std::lock_guard lock(m_mutex);
    return m_now;
}

Clock::Instant TestClock::monotonicNow() const {
    std::lock_guard lock(m_mutex);
    return m_monotonic;
}

std::shared_ptr<Clock::Timer> TestClock::schedule(Duration after, std::function<void()> fn) {
    std::lock_guard lock(m_mutex);
    auto shared = std::make_shared<std::function<void()>>(std::move(fn));
    // The id breaks ties: timers due at the same instant run in the order they were scheduled. A
    // negative delay counts as zero, but even then fn waits for the next advance().
    m_timers.emplace(std::make_pair(m_monotonic + std::max(after, Duration::zero()), m_nextId++), shared);
    return std::make_shared<TestTimer>(this, shared);
}

void TestClock::advance(Duration by) {
    Instant target;
    {
        std::lock_guard lock(m_mutex);
        target = m_monotonic + by;
    }
    for (;;) {
        std::shared_ptr<std::function<void()>> fn;
        {
            std::lock_guard lock(m_mutex);
            auto it = m_timers.begin();
            // A timer due exactly at the target still fires. The map is read afresh each round, so
            // a timer added by a callback also fires in this call if it falls due in time.
            if (it == m_timers.end() || it->first.first > target)
                break;
            const auto due = std::max(m_monotonic, it->first.first);
            // Wall time moves by the same step rather than being set, so an offset made by
            // setNow() is kept. With timers at 3 s and 7 s, advance(10 s) steps by 3, 4 and
            // finally 3 s.
            m_now += std::chrono::duration_cast<Duration>(due - m_monotonic);
            m_monotonic = due;
            fn = it->second;
            // Removed before it runs, so pendingTimers() no longer counts it; `fn` keeps the
            // function alive for the call, which is made without the lock.
            m_timers.erase(it);
        }
        (*fn)();
    }
    std::lock_guard lock(m_mutex);
    m_now += std::chrono::duration_cast<Duration>(target - m_monotonic);
    m_monotonic = target;
}

void TestClock::setNow(TimePoint t) {
    std::lock_guard lock(m_mutex);
    m_now = t;
}

std::size_t TestClock::pendingTimers() const {
    std::lock_guard lock(m_mutex);
    return m_timers.size();
}

} // namespace vlm
