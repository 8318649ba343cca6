// A one-shot result that a main-thread coroutine waits for and that a device report or a disconnect ends,
// exactly once. The waiter resumes from the event loop, never inside the code that ends it.
#pragma once

#include "TYHelpers/MainThread.h"

#include <coroutine>
#include <exception>
#include <memory>

namespace vlm {

class Completion {
    struct State {
        bool done = false;
        std::exception_ptr error;
        std::coroutine_handle<> waiter;
    };

public:
    Completion() : m_state(std::make_shared<State>()) {}

    // False when it had already ended.
    bool finish(std::exception_ptr error = nullptr) const {
        if (m_state->done)
            return false;
        m_state->done = true;
        m_state->error = error;
        if (auto h = m_state->waiter) {
            m_state->waiter = {};
            postToMain([h] { h.resume(); });
        }
        return true;
    }
    bool done() const { return m_state->done; }

    struct Awaiter {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->done; }
        void await_suspend(std::coroutine_handle<> h) noexcept { state->waiter = h; }
        void await_resume() const {
            if (state->error)
                std::rethrow_exception(state->error);
        }
    };
    Awaiter wait() const { return Awaiter{m_state}; }

private:
    std::shared_ptr<State> m_state;
};

} // namespace vlm
