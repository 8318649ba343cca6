// The service-wide bound on image analysis: a counting semaphore whose waits a cancellation ends. Every frame
// analysis and QR detection holds one permit while it runs, so at most `permits` run at once, whatever the
// number of requests. Blocking; any thread. A waiter cancelled before it gets a permit holds none.
#pragma once

#include "TYHelpers/Cancellation.h"

#include <condition_variable>
#include <mutex>
#include <utility>

namespace vlm {

class VisionSemaphore {
public:
    explicit VisionSemaphore(int permits) : m_available(permits) {}

    // The process's semaphore of two permits.
    static VisionSemaphore& shared();

    class Permit {
    public:
        explicit Permit(VisionSemaphore* s) : m_s(s) {}
        Permit(Permit&& o) noexcept : m_s(std::exchange(o.m_s, nullptr)) {}
        Permit& operator=(Permit&&) = delete;
        ~Permit() {
            if (m_s)
                m_s->release();
        }

    private:
        VisionSemaphore* m_s;
    };

    // Waits for a permit; throws CancellationError when the token is or becomes cancelled first, and when it
    // is cancelled by the time the permit is granted (the permit then goes back).
    Permit acquire(const CancellationToken& token);
    int available() const;

private:
    void release();

    mutable std::mutex m_mutex;
    std::condition_variable_any m_changed;
    int m_available;
};

} // namespace vlm
