// Sends a video analysis's progress to the caller once per interval (1 s), whatever rate the analysis reports
// at: the highest fraction recorded so far, 0 before the first. Timer events come from the injected clock (the
// main thread in the service); record() may be called from any thread. Stopping (or dropping) the pump ends
// its reports.
#pragma once

#include "TYHelpers/Clock.h"
#include "VIDORA/XPCProtocols.h"

#include <memory>
#include <mutex>

namespace vlm {

class VisionProgressPump : public std::enable_shared_from_this<VisionProgressPump> {
public:
    VisionProgressPump(std::shared_ptr<MonitoredProgressListener> listener, double interval, std::shared_ptr<Clock> clock);
    ~VisionProgressPump();

    void start();
    // Keeps the highest value; NaN leaves it unchanged.
    void record(float progress);
    void stop();
    float latest() const;

private:
    void fire();

    const std::shared_ptr<MonitoredProgressListener> m_listener;
    const double m_interval;
    const std::shared_ptr<Clock> m_clock;
    mutable std::mutex m_mutex;
    float m_latest = 0;
    std::shared_ptr<Clock::Timer> m_timer;
};

} // namespace vlm
