// A serial executor ("actor"): one worker thread runs jobs one at a time in the order given. The main
// thread awaits a job's result with co_await queue.run(...); the coroutine resumes on the main thread.
#pragma once

#include "TYHelpers/MainThread.h"
#include "TYHelpers/ResumeOnMain.h"

#include <QCoroTask>

#include <condition_variable>
#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>

namespace vlm {

class SerialQueue {
public:
    explicit SerialQueue(std::string name);
    // Runs the jobs already queued, then stops the worker.
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& name() const { return m_name; }
    bool isCurrent() const { return std::this_thread::get_id() == m_worker.get_id(); }

    // Fire and forget.
    void async(std::function<void()> job);

    // Runs job on the queue and blocks the caller until it ends; runs inline when called from the queue.
    template <class F>
    auto sync(F&& job) -> std::invoke_result_t<F> {
        using R = std::invoke_result_t<F>;
        if (isCurrent())
            return job();
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        std::exception_ptr error;
        std::optional<std::conditional_t<std::is_void_v<R>, int, R>> result;
        async([&] {
            try {
                if constexpr (std::is_void_v<R>)
                    job();
                else
                    result.emplace(job());
            } catch (...) {
                error = std::current_exception();
            }
            std::lock_guard lock(m);
            done = true;
            cv.notify_all();
        });
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return done; });
        if (error)
            std::rethrow_exception(error);
        if constexpr (!std::is_void_v<R>)
            return std::move(*result);
    }

    // Runs job on the queue; the awaiting coroutine resumes on the main thread with its result or exception.
    template <class F>
    auto run(F job) -> QCoro::Task<std::invoke_result_t<F>> {
        return runThenResumeOnMain([this](std::function<void()> work) { async(std::move(work)); }, std::move(job));
    }

private:
    void loop();

    std::string m_name;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::thread m_worker;
};

} // namespace vlm
