// Watches one export's progress and logs a line when it stops advancing: every 5 seconds of the injected clock
// it looks at when the progress last rose, and once that is longer ago than the stall timeout it logs
// "Export STALLED [" with where in the composition the export stands, once per stall (a later rise re-arms it).
// It only reports; it never stops the export. record() may come from any thread; the checks run on the main
// thread (or inside TestClock::advance). A check at which the export waits for other renders on purpose (see
// setExcuse) counts as moving.
#pragma once

#include "TYHelpers/Clock.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace vlm {

class ExportStallWatchdog : public std::enable_shared_from_this<ExportStallWatchdog> {
public:
    ExportStallWatchdog(std::string label, double compositionDuration, double stallTimeout);
    ~ExportStallWatchdog();
    ExportStallWatchdog(const ExportStallWatchdog&) = delete;
    ExportStallWatchdog& operator=(const ExportStallWatchdog&) = delete;

    // A new progress value; only a rise counts.
    void record(float progress);
    // Asked at each check: while it says the export waits for others on purpose (another render's decode),
    // the time counts as moving.
    void setExcuse(std::function<bool()> waitsOnPurpose);
    // Logs the start and begins polling (the watchdog must be held by a shared pointer).
    void start();
    void checkForStall();
    // Ends polling and logs where the export finished; later checks do nothing.
    void stop();

    const std::string& label() const { return m_label; }
    double compositionDuration() const { return m_compositionDuration; }
    double stallTimeout() const { return m_stallTimeout; }

    static constexpr double pollInterval = 5; // seconds

private:
    const std::string m_label;
    const double m_compositionDuration;
    const double m_stallTimeout;
    std::shared_ptr<Clock> m_clock;
    std::mutex m_lock;
    float m_progress = 0;
    Clock::Instant m_lastAdvanceAt;
    bool m_reportedStall = false;
    bool m_stopped = false;
    std::function<bool()> m_excuse;
    std::shared_ptr<Clock::Timer> m_watcher;
};

} // namespace vlm
