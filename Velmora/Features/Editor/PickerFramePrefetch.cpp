#include "Velmora/Features/Editor/PickerFramePrefetch.h"

#include "Platform/Log/Log.h"
#include "Thumbnailer/Thumbnailer.h"
#include "Velmora/Features/Editor/InterestPickerVM.h"

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace vlm {

namespace {

// One worker per priority, never destroyed: besides its job it touches only what is never destroyed (this
// queue, the shared frame memory, the log). Its thread lives while there is work; a cancelled prefetch does not
// wait for it, but the application's end does (stopAll): at idle priority it may wait long for a free core, and
// a process whose last thread is at idle priority is torn down at that priority, which beside busy cores took
// minutes.
class Worker {
public:
    static Worker& at(PickerFramePrefetch::Priority priority) {
        if (priority == PickerFramePrefetch::Priority::idle) {
            static Worker* idle = new Worker(true);
            return *idle;
        }
        static Worker* normal = new Worker(false);
        return *normal;
    }
    void async(std::function<void()> job) {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
        if (m_running)
            return; // the thread takes it up
        m_running = true;
        m_thread = std::thread([this, previous = std::move(m_thread)]() mutable {
            // The thread before it has ended its work; it is let go here, not on the caller's thread.
            if (previous.joinable())
                previous.join();
            // Unprivileged threads cannot leave the idle policy again: the thread keeps it to its end, and the
            // decoder's threads, made on it, take it with them.
            sched_param param{};
            if (m_idle && sched_setscheduler(0, SCHED_IDLE, &param) != 0)
                VLM_LOGW("picker frames ahead: no idle priority");
            std::unique_lock lock(m_mutex);
            while (!m_jobs.empty()) {
                std::function<void()> next = std::move(m_jobs.front());
                m_jobs.pop_front();
                lock.unlock();
                next();
                lock.lock();
            }
            m_running = false;
        });
    }
    bool stopping() const { return m_stopping.load(); }
    // What is queued is dropped, what runs stops at its next packet, and the thread has ended on return.
    void stop() {
        std::thread thread;
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
            m_jobs.clear();
            thread = std::move(m_thread);
        }
        if (thread.joinable())
            thread.join();
        m_stopping = false;
    }

private:
    explicit Worker(bool idle) : m_idle(idle) {}
    const bool m_idle;
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_jobs;
    bool m_running = false;
    std::thread m_thread; // the latest thread, running or ended
    std::atomic<bool> m_stopping{false};
};

} // namespace

std::vector<PickerFramePrefetch::Request> PickerFramePrefetch::requestsFor(const ClipList& clips) {
    std::vector<Request> requests;
    for (const auto& clip : clips) {
        if (!clip || !clip->file() || clip->interestPoints().empty())
            continue;
        const double duration = clip->duration().toSeconds();
        if (!std::isfinite(duration) || duration <= 0)
            continue;
        Request request{clip->file()->path(), clip->duration(), {}};
        for (const auto& point : clip->interestPoints()) {
            // As the picker asks: the point's time at timescale 120, and its later frame.
            const double t = std::round(point->locationSeconds() * 120) / 120;
            request.seconds.push_back(t);
            if (const auto offset = InterestPickerVM::laterFrameOffset(point->interestType()))
                request.seconds.push_back(t + *offset);
        }
        std::erase_if(request.seconds, [&](double s) { return !std::isfinite(s) || s < 0 || s > duration; });
        std::sort(request.seconds.begin(), request.seconds.end());
        request.seconds.erase(std::unique(request.seconds.begin(), request.seconds.end()), request.seconds.end());
        if (!request.seconds.empty())
            requests.push_back(std::move(request));
    }
    return requests;
}

PickerFramePrefetch::PickerFramePrefetch(std::vector<Request> requests, CGSize size, std::shared_ptr<FrameMemory> memory,
                                         Priority priority)
    : m_requests(requests) {
    Worker& worker = Worker::at(priority);
    worker.async([&worker, state = m_state, requests = std::move(requests), size, memory = std::move(memory)] {
        FrameMemory& keep = memory ? *memory : FrameMemory::shared();
        const auto stopped = [&worker, state] { return state->cancelled.load() || worker.stopping(); };
        for (const auto& request : requests) {
            if (stopped())
                break;
            // Two decoder threads: work nobody waits for holds less memory that way.
            Thumbnailer thumbnailer(request.file, size, request.duration, false, 2);
            if (!thumbnailer.grabberStats())
                continue; // a file that does not open: its picker will say so when shown
            thumbnailer.setTolerance(0.1);
            thumbnailer.setMemory(keep);
            thumbnailer.setStop(stopped);
            for (const double seconds : request.seconds) {
                if (stopped())
                    break;
                thumbnailer.image(MediaTime::seconds(seconds, 120));
            }
        }
        state->finished = true;
    });
}

PickerFramePrefetch::~PickerFramePrefetch() { m_state->cancelled = true; }

void PickerFramePrefetch::stopAll() {
    for (const auto priority : {Priority::idle, Priority::normal})
        Worker::at(priority).stop();
}

} // namespace vlm
