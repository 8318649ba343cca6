/*
 * Carries a clock's firing to the main thread and there to the block, through a state the handle
 * owns and the clock's callback holds weakly. The block can stop the timer through the Tick it is
 * given, and the handle's destructor stops it too; both go through the same invalidate.
 */
#include "TYHelpers/WeakTimer.h"

#include "TYHelpers/Dependencies.h"
#include "TYHelpers/MainThread.h"

#include <mutex>

namespace vlm {

struct WeakTimer::State final : WeakTimer::Tick, std::enable_shared_from_this<WeakTimer::State> {
    Block block;
    bool repeats = false;
    std::atomic<bool> valid{true};
    std::mutex mutex;
    std::shared_ptr<Clock::Timer> timer;

    void invalidate() override {
        std::shared_ptr<Clock::Timer> t;
        {
            std::lock_guard lock(mutex);
            valid = false;
            // Moved out so that cancel runs after the mutex is released; a second call finds no
            // timer left to cancel.
            t = std::move(timer);
            block = nullptr; // let go of whatever the block captured
        }
        if (t)
            t->cancel();
    }
    bool isValid() const override { return valid; }

    void fire() {
        if (!valid)
            return;
        // The block runs from a copy and without the mutex, because it may call invalidate, which
        // takes the mutex and clears the stored block.
        Block b;
        {
            std::lock_guard lock(mutex);
            b = block;
        }
        // Marked before the block runs, so a one-shot block sees isValid() as false and a repeated
        // firing is turned away.
        if (!repeats)
            valid = false;
        if (b)
            b(*this);
        if (!repeats)
            invalidate();
    }
};

std::shared_ptr<WeakTimer> WeakTimer::scheduledTimer(double interval, bool repeats, Block block,
                                                     std::shared_ptr<Clock> clock) {
    if (!clock)
        clock = Dependencies::get<ClockKey>();
    std::shared_ptr<WeakTimer> handle(new WeakTimer());
    auto state = std::make_shared<State>();
    state->block = std::move(block);
    state->repeats = repeats;
    handle->m_state = state;

    // The clock holds the state only weakly: the handle is its one owner.
    std::weak_ptr<State> weak = state;
    auto onFire = [weak] {
        auto deliver = [weak] {
            // The locked pointer keeps the state alive through fire, even if the block drops the
            // last handle. A delivery still queued when the handle goes does nothing.
            if (auto s = weak.lock())
                s->fire();
        };
        if (isMainThread())
            deliver();
        else
            postToMain(deliver);
    };
    auto period = std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(std::max(0.0, interval)));
    // A repeating timer fires at most every 0.1 ms, as platform timers do.
    if (repeats)
        period = std::max<Clock::Duration>(period, std::chrono::microseconds(100));
    auto timer = repeats ? clock->scheduleRepeating(period, onFire) : clock->schedule(period, onFire);
    // A firing on another thread may already be using the state.
    std::lock_guard lock(state->mutex);
    state->timer = std::move(timer);
    return handle;
}

std::shared_ptr<WeakTimer> WeakTimer::scheduledTimer(double interval, bool repeats, std::function<void()> block,
                                                     std::shared_ptr<Clock> clock) {
    return scheduledTimer(
        interval, repeats, Block([block = std::move(block)](Tick&) { block(); }), std::move(clock));
}

WeakTimer::~WeakTimer() {
    if (m_state)
        m_state->invalidate();
}

} // namespace vlm
