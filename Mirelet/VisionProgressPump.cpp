/*
 * Analysis threads record fractions under a mutex, and a repeating timer passes the highest one to
 * the listener. The pump must be owned by a shared_ptr before start(), because the timer's
 * callback holds a weak pointer to it.
 */
#include "Mirelet/VisionProgressPump.h"

#include <chrono>

namespace vlm {

VisionProgressPump::VisionProgressPump(std::shared_ptr<MonitoredProgressListener> listener, double interval,
                                       std::shared_ptr<Clock> clock)
    : m_listener(std::move(listener)), m_interval(interval), m_clock(std::move(clock)) {}

VisionProgressPump::~VisionProgressPump() {
    if (m_timer)
        m_timer->cancel();
}

void VisionProgressPump::start() {
    std::weak_ptr<VisionProgressPump> weak = weak_from_this();
    auto timer = m_clock->scheduleRepeating(
        std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(m_interval)), [weak] {
            // The weak pointer lets the pump die while its timer exists; the locked one keeps it
            // alive during fire().
            if (auto pump = weak.lock())
                pump->fire();
        });
    std::lock_guard lock(m_mutex);
    m_timer = std::move(timer);
}

void VisionProgressPump::fire() {
    float value;
    {
        std::lock_guard lock(m_mutex);
        // An event that arrives after stop() finds no timer and reports nothing.
        if (!m_timer)
            return;
        value = m_latest;
    }
    // Called without the mutex, so a slow listener does not hold up record().
    m_listener->reportProgress(value);
}

void VisionProgressPump::record(float progress) {
    std::lock_guard lock(m_mutex);
    if (progress >= m_latest)
        m_latest = progress;
}

void VisionProgressPump::stop() {
    std::shared_ptr<Clock::Timer> timer;
    {
        std::lock_guard lock(m_mutex);
        // Taken out under the lock, so a second stop() finds null and cancels nothing.
        timer = std::move(m_timer);
        m_timer = nullptr;
    }
    if (timer)
        timer->cancel();
}

float VisionProgressPump::latest() const {
    std::lock_guard lock(m_mutex);
    return m_latest;
}

} // namespace vlm
