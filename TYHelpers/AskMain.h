// A worker thread asking the main thread a question and waiting for the answer: for threads that must read
// main-thread state (the project list, the loaded projects) in the middle of their own work.
#pragma once

#include "TYHelpers/MainThread.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>

namespace vlm {

// Runs fn on the main thread and waits for its answer; fn's own exception comes back to the caller. Nothing when
// `gone` turns true first (its owner is going, and the main thread may be waiting for this very worker) or when
// the post is dropped at exit. Never call it on the main thread.
template <class R>
std::optional<R> askMain(const std::shared_ptr<std::atomic<bool>>& gone, std::function<R()> fn) {
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(fn));
    auto answer = task->get_future();
    postToMain([task, gone] {
        if (!*gone)
            (*task)();
    });
    while (answer.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        if (*gone)
            return std::nullopt;
    }
    try {
        return answer.get();
    } catch (const std::future_error&) {
        return std::nullopt;
    }
}

} // namespace vlm
