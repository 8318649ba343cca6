/*
 * Gives each request its own thread and a list entry, guarded by one mutex, that holds its task,
 * thread and done flag. Setting the flag is a thread's last act under the mutex, so start() can
 * join finished threads while holding it.
 */
#include "VIDORA/XPCRequestWorkers.h"

#include <algorithm>
#include <vector>

namespace vlm {

XPCRequestWorkers::~XPCRequestWorkers() {
    std::list<Worker> workers;
    {
        // Swapping moves no list nodes, so each thread's self pointer stays valid. The joins must
        // run without the lock, because a thread takes it to set done.
        std::lock_guard lock(m_mutex);
        workers.swap(m_workers);
    }
    for (auto& worker : workers) {
        worker.task->cancel();
        if (worker.thread.joinable())
            worker.thread.join();
    }
}

std::size_t XPCRequestWorkers::running() const {
    std::lock_guard lock(m_mutex);
    return std::count_if(m_workers.begin(), m_workers.end(), [](const Worker& w) { return !w.done; });
}

void XPCRequestWorkers::cancelAll() {
    std::vector<std::shared_ptr<CancellationSource>> tasks;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& worker : m_workers)
            if (!worker.done)
                tasks.push_back(worker.task);
    }
    // Outside the lock: cancelling runs the requests' own cancel handlers.
    for (const auto& task : tasks)
        task->cancel();
}

void XPCRequestWorkers::start(std::shared_ptr<CancellationSource> task, std::function<void()> work) {
    std::lock_guard lock(m_mutex);
    // Finished workers are joined here, so the list stays as long as the requests that run.
    for (auto it = m_workers.begin(); it != m_workers.end();) {
        if (it->done) {
            it->thread.join();
            it = m_workers.erase(it);
        } else {
            ++it;
        }
    }
    auto& worker = m_workers.emplace_back();
    worker.task = std::move(task);
    // A list keeps this address valid while other entries come and go.
    Worker* self = &worker;
    worker.thread = std::thread([this, self, work = std::move(work)] {
        work();
        std::lock_guard lock(m_mutex);
        self->done = true;
    });
}

} // namespace vlm
