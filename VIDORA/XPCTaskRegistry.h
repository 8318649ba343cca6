// A service's cancellable requests, filed under their cancellation tokens so a later one-way cancel message can
// stop them. A cancel that arrives before its request is filed is remembered for a short while and stops the
// request when it is filed; a request filed under a token already in use cancels the earlier one rather than
// leaving it running out of reach. Thread-safe.
#pragma once

#include "TYHelpers/Cancellation.h"
#include "TYHelpers/Clock.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace vlm {

class XPCTaskRegistry {
public:
    // A request's task, stopped through its source.
    using Task = std::shared_ptr<CancellationSource>;

    static constexpr std::chrono::seconds earlyCancelMemory{60};

    // clock: how long an early cancel is remembered; empty: the injected ClockKey.
    explicit XPCTaskRegistry(std::shared_ptr<Clock> clock = nullptr);

    void add(const std::string& token, Task task);
    // Forgets the token's task without touching it.
    void remove(const std::string& token);
    // Forgets the token only while it still names this task (a finished request must not drop a newer one).
    void remove(const std::string& token, const Task& task);
    // Forgets and cancels the token's task; remembers the token when none is filed yet.
    void cancel(const std::string& token);

    bool contains(const std::string& token) const;

private:
    void forgetOldCancels(Clock::TimePoint now);

    std::shared_ptr<Clock> m_clock;
    mutable std::mutex m_mutex;
    std::map<std::string, Task> m_active;
    std::map<std::string, Clock::TimePoint> m_earlyCancels;
};

} // namespace vlm
