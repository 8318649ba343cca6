#include "Velmora/Features/Editor/PickerFramePrefetch.h"

#include "Platform/Log/Log.h"
#include "Thumbnailer/Thumbnailer.h"
#include "Velmora/Features/Editor/InterestPickerVM.h"

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace vlm {

namespace {

// One worker per priority, never joined: at idle priority it may wait long for a free core, and neither a
// cancelled prefetch nor quitting waits for it. Besides its job it touches only what is never destroyed (this
// queue, the shared frame memory, the log).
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
        {
            std::lock_guard lock(m_mutex);
            m_jobs.push_back(std::move(job));
        }
        m_wake.notify_one();
    }

private:
    explicit Worker(bool idle) {
        std::thread([this, idle] {
            // Unprivileged threads cannot leave the idle policy again: the worker keeps it for good, and the
            // decoder's threads, made on it, take it with them.
            sched_param param{};
            if (idle && sched_setscheduler(0, SCHED_IDLE, &param) != 0)
                VLM_LOGW("picker frames ahead: no idle priority");
            for (;;) {
                std::function<void()> job;
                {
                    std::unique_lock lock(m_mutex);
                    m_wake.wait(lock, [this] { return !m_jobs.empty(); });
                    job = std::move(m_jobs.front());
                    m_jobs.pop_front();
                }
                job();
            }
        }).detach();
    }
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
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
    Worker::at(priority).async([state = m_state, requests = std::move(requests), size, memory = std::move(memory)] {
        FrameMemory& keep = memory ? *memory : FrameMemory::shared();
        const auto stopped = [state] { return state->cancelled.load(); };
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

} // namespace vlm
