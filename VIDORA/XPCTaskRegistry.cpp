#include "VIDORA/XPCTaskRegistry.h"

#include "TYHelpers/Dependencies.h"

#include <algorithm>

namespace vlm {

XPCTaskRegistry::XPCTaskRegistry(std::shared_ptr<Clock> clock) : m_clock(clock ? std::move(clock) : Dependencies::get<ClockKey>()) {}

void XPCTaskRegistry::forgetOld(Clock::Instant now) {
    const auto old = [&](const auto& entry) { return now - entry.second.at >= earlyCancelMemory; };
    std::erase_if(m_earlyCancels, old);
    std::erase_if(m_finished, old);
}

void XPCTaskRegistry::remember(Memory& memory, const std::string& token, Clock::Instant now) {
    if (memory.size() >= rememberedTokenLimit && !memory.count(token)) {
        auto oldest = std::min_element(memory.begin(), memory.end(),
                                       [](const auto& a, const auto& b) { return a.second.order < b.second.order; });
        memory.erase(oldest);
    }
    memory[token] = Stamp{now, m_order++};
}

// Under the lock: the token's request has ended, by finishing or by a cancel.
void XPCTaskRegistry::finished(const std::string& token) {
    const auto now = m_clock->monotonicNow();
    forgetOld(now);
    remember(m_finished, token, now);
}

void XPCTaskRegistry::add(const std::string& token, Task task) {
    if (!task)
        return;
    Task earlier;
    bool cancelledEarly = false;
    {
        std::lock_guard lock(m_mutex);
        forgetOld(m_clock->monotonicNow());
        // A new request under a token that finished before: a late cancel for the old one must not reach it.
        m_finished.erase(token);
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
    if (m_active.erase(token))
        finished(token);
}

void XPCTaskRegistry::remove(const std::string& token, const Task& task) {
    std::lock_guard lock(m_mutex);
    auto it = m_active.find(token);
    if (it != m_active.end() && it->second == task) {
        m_active.erase(it);
        finished(token);
    }
}

void XPCTaskRegistry::cancel(const std::string& token) {
    Task task;
    {
        std::lock_guard lock(m_mutex);
        const auto now = m_clock->monotonicNow();
        forgetOld(now);
        auto it = m_active.find(token);
        if (it == m_active.end()) {
            // Late (its request has ended) or early (not filed yet).
            if (!m_finished.count(token))
                remember(m_earlyCancels, token, now);
            return;
        }
        task = std::move(it->second);
        m_active.erase(it);
        remember(m_finished, token, now);
    }
    task->cancel();
}

bool XPCTaskRegistry::contains(const std::string& token) const {
    std::lock_guard lock(m_mutex);
    return m_active.count(token) > 0;
}

} // namespace vlm
