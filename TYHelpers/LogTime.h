// Times a block on the injected clock and logs "Time: <label> - <seconds>" at info severity, the seconds
// with at most two fraction digits in English number form (1,234.57; 0.5).
#pragma once

#include "TYHelpers/Clock.h"
#include "TYHelpers/Dependencies.h"

#include <QCoroTask>

#include <string>
#include <type_traits>

namespace vlm {

// "1,234.57" for 1234.567: a single-precision value, grouped, at most two fraction digits, no trailing zeros.
std::string formatSeconds(double seconds);
void logElapsed(const std::string& label, Clock::Duration elapsed);

template <class F>
auto logTime(const std::string& label, F&& block) -> std::invoke_result_t<F> {
    auto clock = Dependencies::get<ClockKey>();
    const auto start = clock->now();
    if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
        std::forward<F>(block)();
        logElapsed(label, clock->now() - start);
    } else {
        auto value = std::forward<F>(block)();
        logElapsed(label, clock->now() - start);
        return value;
    }
}

// The coroutine twin: an error from the task passes on at once and logs nothing.
template <class T>
QCoro::Task<T> logTimeAsync(std::string label, QCoro::Task<T> task) {
    auto clock = Dependencies::get<ClockKey>();
    const auto start = clock->now();
    if constexpr (std::is_void_v<T>) {
        co_await std::move(task);
        logElapsed(label, clock->now() - start);
    } else {
        auto value = co_await std::move(task);
        logElapsed(label, clock->now() - start);
        co_return value;
    }
}

} // namespace vlm
