// A timer whose handle decides its life: it runs while the handle exists and stops when the last reference
// to the handle goes. The owner keeps the handle in a field and captures itself only weakly in the block, so
// neither keeps the owner alive. The block always runs on the main thread; time comes from the clock.
#pragma once

#include "TYHelpers/Clock.h"

#include <atomic>
#include <functional>
#include <memory>

namespace vlm {

class WeakTimer {
public:
    // What the block is given: it can stop its own timer.
    class Tick {
    public:
        virtual ~Tick() = default;
        virtual void invalidate() = 0;
        virtual bool isValid() const = 0;
    };
    using Block = std::function<void(Tick&)>;

    // The handle of a timer that fires after `interval` seconds, again every interval when `repeats`.
    [[nodiscard]] static std::shared_ptr<WeakTimer> scheduledTimer(double interval, bool repeats, Block block,
                                                                   std::shared_ptr<Clock> clock = nullptr);
    [[nodiscard]] static std::shared_ptr<WeakTimer> scheduledTimer(double interval, bool repeats,
                                                                   std::function<void()> block,
                                                                   std::shared_ptr<Clock> clock = nullptr);
    ~WeakTimer();
    WeakTimer(const WeakTimer&) = delete;
    WeakTimer& operator=(const WeakTimer&) = delete;

    struct State;

private:
    WeakTimer() = default;
    std::shared_ptr<State> m_state;
};

} // namespace vlm
