/*
 * Permits are counted under a mutex, and each release wakes one waiter.
 */
#include "Mirelet/VisionSemaphore.h"

namespace vlm {

VisionSemaphore& VisionSemaphore::shared() {
    static VisionSemaphore semaphore(2);
    return semaphore;
}

VisionSemaphore::Permit VisionSemaphore::acquire(const CancellationToken& token) {
    {
        std::unique_lock lock(m_mutex);
        // False only when a stop was requested and no permit is free.
        if (!m_changed.wait(lock, token.stopToken(), [&] { return m_available > 0; }))
            throw CancellationError();
        --m_available;
    }
    // Wrapped before the token check, so that a throw there returns the count through the
    // destructor.
    Permit permit(this);
    token.throwIfCancelled();
    return permit;
}

int VisionSemaphore::available() const {
    std::lock_guard lock(m_mutex);
    return m_available;
}

void VisionSemaphore::release() {
    {
        std::lock_guard lock(m_mutex);
        ++m_available;
    }
    m_changed.notify_one();
}

} // namespace vlm
