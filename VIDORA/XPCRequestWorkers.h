// The worker threads of a service object's requests, one per request: each runs its work to the end, a
// finished one is joined when the next starts, and the owner's destruction cancels every request still running
// and waits for it. Thread-safe.
#pragma once

#include "TYHelpers/Cancellation.h"

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace vlm {

class XPCRequestWorkers {
public:
    XPCRequestWorkers() = default;
    XPCRequestWorkers(const XPCRequestWorkers&) = delete;
    XPCRequestWorkers& operator=(const XPCRequestWorkers&) = delete;
    ~XPCRequestWorkers();

    // Runs work on a new thread; `task` is cancelled when the workers go first.
    void start(std::shared_ptr<CancellationSource> task, std::function<void()> work);
    std::size_t running() const;
    // Cancels every request still running (they are joined later, as usual).
    void cancelAll();

private:
    struct Worker {
        std::shared_ptr<CancellationSource> task;
        std::thread thread;
        bool done = false;
    };
    mutable std::mutex m_mutex;
    std::list<Worker> m_workers;
};

} // namespace vlm
