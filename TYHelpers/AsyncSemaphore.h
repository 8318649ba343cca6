// An awaitable counting semaphore that bounds concurrent async work. Waiters are served first come, first
// served; a permit released while others wait goes straight to the oldest waiter. Main thread only.
#pragma once

#include "TYHelpers/Cancellation.h"

#include <QCoroTask>

#include <coroutine>
#include <list>
#include <memory>

namespace vlm {

class AsyncSemaphore {
public:
    explicit AsyncSemaphore(int value);
    ~AsyncSemaphore();

    // Takes a permit, suspending until one is free; throws CancellationError if cancelled while waiting.
    QCoro::Task<void> wait(CancellationToken token = {});
    bool tryWait();
    void signal();

    int available() const { return m_value; }
    std::size_t waiting() const { return m_waiters.size(); }

    // Holds a permit until it goes.
    class Permit {
    public:
        Permit() = default;
        explicit Permit(AsyncSemaphore* s) : m_s(s) {}
        Permit(Permit&& o) noexcept : m_s(std::exchange(o.m_s, nullptr)) {}
        Permit& operator=(Permit&& o) noexcept {
            if (this != &o) {
                release();
                m_s = std::exchange(o.m_s, nullptr);
            }
            return *this;
        }
        ~Permit() { release(); }
        void release() {
            if (m_s)
                std::exchange(m_s, nullptr)->signal();
        }

    private:
        AsyncSemaphore* m_s = nullptr;
    };
    QCoro::Task<Permit> acquire(CancellationToken token = {});

private:
    struct Waiter {
        std::coroutine_handle<> handle;
        bool granted = false;
        bool cancelled = false;
    };
    int m_value;
    std::list<std::shared_ptr<Waiter>> m_waiters;
};

} // namespace vlm
