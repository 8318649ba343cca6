#include "TYHelpers/DispatchHelpers.h"

#include "TYHelpers/Dependencies.h"
#include "TYHelpers/MainThread.h"

#include <QThreadPool>

#include <mutex>

namespace vlm {

void runInBackground(std::function<void()> fn) { QThreadPool::globalInstance()->start(std::move(fn)); }

void asyncAfter(double delaySeconds, std::function<void()> fn, std::shared_ptr<Clock> clock) {
    if (!clock)
        clock = Dependencies::get<ClockKey>();
    // The timer keeps itself alive until it has fired.
    struct Pending {
        std::mutex mutex;
        std::shared_ptr<Clock::Timer> timer;
    };
    auto pending = std::make_shared<Pending>();
    auto delay = std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(std::max(0.0, delaySeconds)));
    auto timer = clock->schedule(delay, [pending, fn = std::move(fn)]() mutable {
        std::shared_ptr<Clock::Timer> self;
        {
            std::lock_guard lock(pending->mutex);
            self = std::move(pending->timer);
        }
        if (isMainThread())
            fn();
        else
            postToMain(std::move(fn));
    });
    std::lock_guard lock(pending->mutex);
    pending->timer = std::move(timer);
}

} // namespace vlm
