// Decides when a progressive call has stopped advancing: only a report above the highest so far counts as an
// advance, measured on the injected clock's monotonic time (a wall-clock step neither causes nor hides a stall).
// Written by the listener, read by the stall poll; any thread.
#pragma once

#include "TYHelpers/Clock.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace vlm {

class XPCProgressMonitor {
public:
    struct Stall {
        float progress;
        double seconds;
    };

    XPCProgressMonitor(std::string label, double stallTimeout, std::shared_ptr<Clock> clock);

    const std::string& label() const { return m_label; }
    double stallTimeout() const { return m_stallTimeout; }

    void record(float progress);
    std::optional<Stall> isStalled() const;

private:
    const std::string m_label;
    const double m_stallTimeout;
    const std::shared_ptr<Clock> m_clock;
    mutable std::mutex m_lock;
    float m_progress = 0;
    Clock::Instant m_lastAdvanceAt;
};

} // namespace vlm
