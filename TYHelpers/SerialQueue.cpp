/*
 * Runs queued jobs one at a time on a worker thread. async appends under the mutex and wakes loop,
 * which sleeps while the deque is empty. The destructor sets m_stopping under the same mutex, and
 * loop returns once no job is left.
 */
#include "TYHelpers/SerialQueue.h"

#include "Platform/Log/Log.h"

#include <pthread.h>

namespace vlm {

SerialQueue::SerialQueue(std::string name) : m_name(std::move(name)) {
    m_worker = std::thread([this] { loop(); });
    // Linux refuses thread names longer than 15 characters plus the terminator.
    pthread_setname_np(m_worker.native_handle(), m_name.substr(0, 15).c_str());
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    if (m_worker.joinable()) {
        if (isCurrent())
            m_worker.detach();
        else
            m_worker.join();
    }
}

void SerialQueue::async(std::function<void()> job) {
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_changed.notify_one();
}

void SerialQueue::loop() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [&] { return m_stopping || !m_jobs.empty(); });
        if (m_jobs.empty())
            return;
        auto job = std::move(m_jobs.front());
        m_jobs.pop_front();
        // Released while the job runs, so that the job itself can call async.
        lock.unlock();
        try {
            // An exception leaving the thread function would terminate the process.
            job();
        } catch (const std::exception& e) {
            VLM_LOGE("SerialQueue " + m_name + ": job threw: " + e.what());
        } catch (...) {
            VLM_LOGE("SerialQueue " + m_name + ": job threw an unknown exception");
        }
        lock.lock();
    }
}

} // namespace vlm
