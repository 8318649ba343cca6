/*
 * Caps the jobs running at once: enter blocks at the limit, and each enter needs one leave.
 */
#include "TYHelpers/WorkGate.h"

namespace vlm {

void WorkGate::enter() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_running < m_limit; });
    ++m_running;
}

void WorkGate::leave() {
    std::lock_guard lock(m_mutex);
    --m_running;
    // Callers of enter and waitAll share this variable but await different counts, so all are
    // woken.
    m_changed.notify_all();
}

void WorkGate::waitAll() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_running == 0; });
}

} // namespace vlm
