#include "VIDORA/XPCTaskRegistry.h"

#include "TYHelpers/Dependencies.h"

namespace vlm {

XPCTaskRegistry::XPCTaskRegistry(std::shared_ptr<Clock> clock) : m_clock(clock ? std::move(clock) : Dependencies::get<ClockKey>()) {}

void XPCTaskRegistry::forgetOldCancels(Clock::TimePoint now) {
    std::erase_if(m_earlyCancels, [&](const auto& entry) { return now - entry.second >= earlyCancelMemory; });
}

void XPCTaskRegistry::add(const std::string& token, Task task) {
    if (!task)
        return;
    Task earlier;
    bool cancelledEarly = false;
    {
        std::lock_guard lock(m_mutex);
        forgetOldCancels(m_clock->now());
        if (m_earlyCancels.erase(token)) {
            cancelledEarly = true;
        } else {
            auto [it, inserted] = m_active.try_emplace(token, task);
            if (!inserted) {
                earlier = std::move(it->second);
                it->second = task;
            }
        }
    }
    // Cancel outside the lock: a task's stop callbacks may call back in.
    if (earlier && earlier != task)
        earlier->cancel();
    if (cancelledEarly)
        task->cancel();
}

void XPCTaskRegistry::remove(const std::string& token) {
    std::lock_guard lock(m_mutex);
    m_active.erase(token);
}

void XPCTaskRegistry::remove(const std::string& token, const Task& task) {
    std::lock_guard lock(m_mutex);
    auto it = m_active.find(token);
    if (it != m_active.end() && it->second == task)
        m_active.erase(it);
}

void XPCTaskRegistry::cancel(const std::string& token) {
    Task task;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_active.find(token);
        if (it == m_active.end()) {
            const auto now = m_clock->now();
            forgetOldCancels(now);
            m_earlyCancels[token] = now;
            return;
        }
        task = std::move(it->second);
        m_active.erase(it);
    }
    task->cancel();
}

bool XPCTaskRegistry::contains(const std::string& token) const {
    std::lock_guard lock(m_mutex);
    return m_active.count(token) > 0;
}

} // namespace vlm
