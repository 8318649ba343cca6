#include "Rendering/ExportStallWatchdog.h"

#include "Platform/Log/Log.h"
#include "TYHelpers/Dependencies.h"

#include <fmt/format.h>

namespace vlm {

ExportStallWatchdog::ExportStallWatchdog(std::string label, double compositionDuration, double stallTimeout)
    : m_label(std::move(label)), m_compositionDuration(compositionDuration), m_stallTimeout(stallTimeout),
      m_clock(Dependencies::get<ClockKey>()), m_lastAdvanceAt(m_clock->monotonicNow()) {}

ExportStallWatchdog::~ExportStallWatchdog() {
    if (m_watcher)
        m_watcher->cancel();
}

void ExportStallWatchdog::record(float progress) {
    std::lock_guard lock(m_lock);
    if (progress > m_progress) {
        m_progress = progress;
        m_lastAdvanceAt = m_clock->monotonicNow();
        m_reportedStall = false;
    }
}

void ExportStallWatchdog::setExcuse(std::function<bool()> waitsOnPurpose) {
    std::lock_guard lock(m_lock);
    m_excuse = std::move(waitsOnPurpose);
}

void ExportStallWatchdog::start() {
    VLM_LOGI(fmt::format("Export progress [{}]: started - composition is {:.1f}s", m_label, m_compositionDuration));
    std::weak_ptr<ExportStallWatchdog> weak = weak_from_this();
    auto watcher = m_clock->scheduleRepeating(
        std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(pollInterval)), [weak] {
            if (auto self = weak.lock())
                self->checkForStall();
        });
    std::unique_lock lock(m_lock);
    if (m_stopped) {
        lock.unlock();
        watcher->cancel();
        return;
    }
    m_watcher = std::move(watcher);
}

void ExportStallWatchdog::checkForStall() {
    double elapsed = 0;
    float progress = 0;
    {
        std::lock_guard lock(m_lock);
        if (m_stopped)
            return;
        if (m_excuse && m_excuse()) {
            m_lastAdvanceAt = m_clock->monotonicNow();
            return;
        }
        elapsed = std::chrono::duration<double>(m_clock->monotonicNow() - m_lastAdvanceAt).count();
        if (elapsed < m_stallTimeout)
            return;
        progress = m_progress;
        if (std::exchange(m_reportedStall, true))
            return; // this stall was logged already
    }
    VLM_LOGE(fmt::format("Export STALLED [{}]: no progress for {}s at {:.1f}% - roughly {:.1f}s into the {:.1f}s "
                         "composition. Match that against the EditSteps list to find the step being read.",
                         m_label, static_cast<long long>(elapsed), progress * 100.0, progress * m_compositionDuration,
                         m_compositionDuration));
}

void ExportStallWatchdog::stop() {
    std::shared_ptr<Clock::Timer> watcher;
    float progress = 0;
    {
        std::lock_guard lock(m_lock);
        m_stopped = true;
        watcher = std::move(m_watcher);
        progress = m_progress;
    }
    if (watcher)
        watcher->cancel();
    VLM_LOGI(fmt::format("Export progress [{}]: finished at {:.1f}%", m_label, progress * 100.0));
}

} // namespace vlm
