/*
 * Keeps the highest progress and the time it was reached under one lock, so that a poll can
 * compare the time since then with the time-out.
 */
#include "VIDORA/XPCProgressMonitor.h"

namespace vlm {

XPCProgressMonitor::XPCProgressMonitor(std::string label, double stallTimeout, std::shared_ptr<Clock> clock)
    : m_label(std::move(label)), m_stallTimeout(stallTimeout), m_clock(std::move(clock)), m_lastAdvanceAt(m_clock->monotonicNow()) {}

void XPCProgressMonitor::record(float progress) {
    const auto now = m_clock->monotonicNow();
    std::lock_guard lock(m_lock);
    // NaN compares false, so it is no advance either.
    if (progress > m_progress) {
        m_progress = progress;
        m_lastAdvanceAt = now;
    }
}

std::optional<XPCProgressMonitor::Stall> XPCProgressMonitor::isStalled() const {
    const auto now = m_clock->monotonicNow();
    double seconds;
    float progress;
    {
        std::lock_guard lock(m_lock);
        seconds = std::chrono::duration<double>(now - m_lastAdvanceAt).count();
        progress = m_progress;
    }
    // Reaching the time-out already counts: with 10 s and a last advance at 3 s, a poll at 13 s
    // returns a Stall.
    if (seconds >= m_stallTimeout)
        return Stall{progress, seconds};
    return std::nullopt;
}

} // namespace vlm
