// Counts jobs still running, lets the one that hands them out wait for room below a limit, or for all.
#pragma once

#include <condition_variable>
#include <mutex>

namespace vlm {

class WorkGate {
public:
    explicit WorkGate(int limit) : m_limit(limit) {}
    void enter();
    void leave();
    void waitAll();

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_limit;
    int m_running = 0;
};

} // namespace vlm
