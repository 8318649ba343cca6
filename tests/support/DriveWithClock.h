// Runs a task on the event loop while moving a test clock on, for code that waits on the injected clock
// (retries, throttled progress) as well as on other work.
#pragma once

#include "TYHelpers/Clock.h"
#include "tests/support/TestSupport.h"

#include <QCoroTask>
#include <QCoreApplication>

#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace vlm::test {

// Every eighth turn of the loop the clock moves 250 ms; throws when the task has not ended within `limit` of
// real (monotonic) time.
template <class T>
T drive(QCoro::Task<T> task, TestClock& clock, std::chrono::milliseconds limit = patientWait) {
    std::optional<std::conditional_t<std::is_void_v<T>, int, T>> value;
    std::exception_ptr error;
    bool done = false;
    auto runner = [](QCoro::Task<T> t, auto* value, std::exception_ptr* error, bool* done) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(t);
                value->emplace(0);
            } else {
                T result = co_await std::move(t);
                value->emplace(std::move(result));
            }
        } catch (...) {
            *error = std::current_exception();
        }
        *done = true;
    }(std::move(task), &value, &error, &done);
    const Deadline deadline(limit);
    for (int i = 0; !done && !deadline.passed(); ++i) {
        QCoreApplication::processEvents();
        if (!done && i % 8 == 7)
            clock.advance(std::chrono::milliseconds(250));
    }
    if (!done)
        throw std::runtime_error("task did not finish");
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*value);
}

} // namespace vlm::test
