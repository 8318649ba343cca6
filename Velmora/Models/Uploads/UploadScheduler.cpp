#include "Velmora/Models/Uploads/UploadScheduler.h"

#include "Platform/Log/Log.h"
#include "TYHelpers/Dependencies.h"

#include <fmt/format.h>

#include <algorithm>

namespace vlm {

UploadScheduler::UploadScheduler(std::function<void()> onFire, std::shared_ptr<Clock> clock)
    : m_onFire(std::move(onFire)), m_clock(clock ? std::move(clock) : Dependencies::get<ClockKey>()) {}

void UploadScheduler::scheduleNext(Reason reason) {
    double delay = 0;
    switch (reason) {
    case Reason::uploadSucceeded:
        m_errorFallback = 3;
        delay = 0;
        break;
    case Reason::uploadFailed:
        m_errorFallback = std::min(300.0, std::max(3.0, 2 * m_errorFallback));
        VLM_LOGI(fmt::format("Upload error fallback: {:f}", m_errorFallback));
        delay = m_errorFallback;
        break;
    case Reason::idle:
        m_errorFallback = 3;
        delay = 300;
        break;
    case Reason::busy:
        delay = 20;
        break;
    }
    m_pendingDelay = delay;
    // Dropping the old handle stops the old timer: at most one run is pending.
    m_nextRun.reset();
    auto fire = m_onFire;
    m_nextRun = WeakTimer::scheduledTimer(delay, false, std::function<void()>([fire] { fire(); }), m_clock);
}

} // namespace vlm
