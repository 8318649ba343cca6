#include "TYHelpers/AsyncSemaphore.h"

#include "TYHelpers/MainThread.h"

namespace vlm {

AsyncSemaphore::AsyncSemaphore(int value) : m_value(value) {}

AsyncSemaphore::~AsyncSemaphore() {
    // Waiters still suspended here are abandoned with their coroutine frames; owners outlive their users.
    m_waiters.clear();
}

bool AsyncSemaphore::tryWait() {
    if (m_value > 0 && m_waiters.empty()) {
        --m_value;
        return true;
    }
    return false;
}

QCoro::Task<void> AsyncSemaphore::wait(CancellationToken token) {
    token.throwIfCancelled();
    if (tryWait())
        co_return;
    auto waiter = std::make_shared<Waiter>();
    m_waiters.push_back(waiter);
    auto registration = token.onCancel([this, waiter] {
        postToMain([this, waiter] {
            if (waiter->granted || waiter->cancelled || !waiter->handle)
                return;
            waiter->cancelled = true;
            m_waiters.remove(waiter);
            waiter->handle.resume();
        });
    });
    struct Awaiter {
        std::shared_ptr<Waiter> w;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) noexcept { w->handle = h; }
        void await_resume() const noexcept {}
    };
    // A named awaiter: GCC 12 destroys a temporary in a co_await expression twice.
    Awaiter awaiter{waiter};
    co_await awaiter;
    if (waiter->cancelled)
        throw CancellationError();
}

void AsyncSemaphore::signal() {
    while (!m_waiters.empty()) {
        auto next = m_waiters.front();
        m_waiters.pop_front();
        if (next->cancelled)
            continue;
        next->granted = true;
        // Resume from the event loop, not inside the caller's stack.
        postToMain([next] { next->handle.resume(); });
        return;
    }
    ++m_value;
}

QCoro::Task<AsyncSemaphore::Permit> AsyncSemaphore::acquire(CancellationToken token) {
    co_await wait(std::move(token));
    co_return Permit(this);
}

} // namespace vlm
