#include "Velmora/Features/Editor/PickerFramePrefetch.h"

#include "Platform/Log/Log.h"
#include "TYHelpers/SerialQueue.h"
#include "Thumbnailer/Thumbnailer.h"
#include "Velmora/Features/Editor/InterestPickerVM.h"

#include <sched.h>
#include <sys/types.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace vlm {

namespace {

std::atomic<bool> quitting{false};

void setIdle(pid_t thread, bool idle) {
    sched_param param{};
    param.sched_priority = 0;
    sched_setscheduler(thread, idle ? SCHED_IDLE : SCHED_OTHER, &param);
}

// Work left to a cancelled prefetch must not wait for free cores: every idle-priority thread of the process (only
// the prefetch's worker and its decoder's threads are) goes back to normal priority.
void raiseIdleThreads() {
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        const pid_t thread = static_cast<pid_t>(std::atoll(task.path().filename().c_str()));
        if (thread > 0 && sched_getscheduler(thread) == SCHED_IDLE)
            setIdle(thread, false);
    }
}

SerialQueue& prefetchQueue() {
    static SerialQueue queue("picker frames ahead");
    // Made after the queue, so gone before it: a prefetch still running at exit stops, and the queue's worker
    // is not left waiting for idle cores.
    static struct Quit {
        ~Quit() {
            quitting = true;
            raiseIdleThreads();
        }
    } quit;
    return queue;
}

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

PickerFramePrefetch::PickerFramePrefetch(std::vector<Request> requests, CGSize size, FrameMemory& memory) {
    prefetchQueue().async([state = m_state, requests = std::move(requests), size, &memory] {
        const auto stopped = [state] { return state->cancelled || quitting; };
        // The decoder's threads are made on this thread and take its policy with them.
        if (!stopped())
            setIdle(0, true);
        for (const auto& request : requests) {
            if (stopped())
                break;
            // Two decoder threads: work nobody waits for holds less memory that way.
            Thumbnailer thumbnailer(request.file, size, request.duration, false, 2);
            if (!thumbnailer.grabberStats())
                continue; // a file that does not open: its picker will say so when shown
            thumbnailer.setTolerance(0.1);
            thumbnailer.setMemory(memory);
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

PickerFramePrefetch::~PickerFramePrefetch() {
    if (m_state->finished)
        return;
    m_state->cancelled = true;
    raiseIdleThreads();
}

} // namespace vlm
