// When the upload queue looks for work next: one pending one-shot timer, with a doubling back-off after
// errors. Main thread only.
#pragma once

#include "TYHelpers/Clock.h"
#include "TYHelpers/WeakTimer.h"

#include <functional>
#include <memory>

namespace vlm {

class UploadScheduler {
public:
    enum class Reason { uploadSucceeded, uploadFailed, idle, busy };

    explicit UploadScheduler(std::function<void()> onFire, std::shared_ptr<Clock> clock = nullptr);

    // Replaces the pending timer: success runs at once, failure after the back-off (3 s up to 300 s),
    // idle after 300 s, busy after 20 s.
    void scheduleNext(Reason reason);

    double errorFallback() const { return m_errorFallback; }
    // Seconds until the pending run, or none (for tests and the log).
    bool hasPendingRun() const { return m_nextRun != nullptr; }
    double pendingDelay() const { return m_pendingDelay; }

private:
    std::function<void()> m_onFire;
    std::shared_ptr<Clock> m_clock;
    double m_errorFallback = 0;
    double m_pendingDelay = 0;
    std::shared_ptr<WeakTimer> m_nextRun;
};

} // namespace vlm
