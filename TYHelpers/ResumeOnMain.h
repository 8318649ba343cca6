// Awaiting work that runs on another thread: `start` hands a function to some executor (a serial queue, a
// thread pool), which runs it there; the awaiting coroutine resumes on the main thread with the job's result
// or exception.
#pragma once

#include "TYHelpers/MainThread.h"

#include <QCoroTask>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace vlm {

template <class Start, class F>
auto runThenResumeOnMain(Start start, F job) -> QCoro::Task<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    struct State {
        std::coroutine_handle<> handle;
        std::exception_ptr error;
        std::optional<std::conditional_t<std::is_void_v<R>, int, R>> result;
    };
    auto state = std::make_shared<State>();
    struct Awaiter {
        Start start;
        std::shared_ptr<State> state;
        F job;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) {
            state->handle = h;
            start(std::function<void()>([state = state, job = std::move(job)]() mutable {
                try {
                    if constexpr (std::is_void_v<R>) {
                        job();
                        state->result.emplace(0);
                    } else {
                        state->result.emplace(job());
                    }
                } catch (...) {
                    state->error = std::current_exception();
                }
                postToMain([state] { state->handle.resume(); });
            }));
        }
        void await_resume() const noexcept {}
    };
    // A named awaiter: GCC 12 destroys a temporary in a co_await expression twice.
    Awaiter awaiter{std::move(start), state, std::move(job)};
    co_await awaiter;
    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<R>)
        co_return std::move(*state->result);
}

} // namespace vlm
