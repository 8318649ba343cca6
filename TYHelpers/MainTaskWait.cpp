#include "TYHelpers/MainTaskWait.h"

#include "TYHelpers/MainThread.h"

#include <QEventLoop>

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

namespace vlm {

namespace {

struct Outcome {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    std::exception_ptr error;
    std::function<void()> onEnd; // main-thread callers: leaves the nested loop

    void finish(std::exception_ptr e) {
        std::function<void()> end;
        {
            std::lock_guard lock(mutex);
            if (done)
                return;
            done = true;
            error = std::move(e);
            end = std::move(onEnd);
        }
        changed.notify_all();
        if (end)
            end();
    }
};

// The end of the task, told from the main thread's next turn: a finished coroutine's frame goes only on the way
// back out of the resumption that finished it, after its caller's code has run. Told at once, a waiting worker
// went on (unwound, replied, let go of what it shares with the task) while this thread was still freeing the
// task's frames and what they held. Dropped unrun (the application is going), it tells as it goes.
class Telling {
public:
    Telling(std::shared_ptr<Outcome> outcome, std::exception_ptr error)
        : m_outcome(std::move(outcome)), m_error(std::move(error)) {}
    Telling(const Telling&) = delete;
    Telling& operator=(const Telling&) = delete;
    ~Telling() { tell(); }
    void tell() { m_outcome->finish(std::move(m_error)); }

private:
    std::shared_ptr<Outcome> m_outcome;
    std::exception_ptr m_error;
};

// Parameters, not lambda captures: the frame keeps its own copies (GCC 12).
QCoro::Task<void> drive(std::function<QCoro::Task<void>()> make, std::shared_ptr<Outcome> outcome) {
    std::exception_ptr error;
    try {
        auto task = make();
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    auto telling = std::make_shared<Telling>(std::move(outcome), std::move(error));
    postToMain([telling = std::move(telling)] { telling->tell(); });
}

// Goes with the posted start: a start that is dropped unrun (the application is being destroyed) ends the wait.
struct StartGuard {
    std::shared_ptr<Outcome> outcome;
    bool started = false;
    ~StartGuard() {
        if (!started && outcome)
            outcome->finish(std::make_exception_ptr(MainLoopGone()));
    }
};

} // namespace

void waitForMainTask(std::function<QCoro::Task<void>()> make) {
    auto outcome = std::make_shared<Outcome>();
    if (isMainThread()) {
        QEventLoop loop;
        outcome->onEnd = [&loop] { loop.quit(); };
        drive(std::move(make), outcome);
        bool done = false;
        {
            std::lock_guard lock(outcome->mutex);
            done = outcome->done;
        }
        if (!done)
            loop.exec();
    } else {
        auto guard = std::make_shared<StartGuard>();
        guard->outcome = outcome;
        postToMain([guard, make = std::move(make)]() mutable {
            guard->started = true;
            drive(std::move(make), guard->outcome);
        });
        guard.reset();
        std::unique_lock lock(outcome->mutex);
        outcome->changed.wait(lock, [&] { return outcome->done; });
    }
    if (outcome->error)
        std::rethrow_exception(outcome->error);
}

} // namespace vlm
