// Retries an asynchronous operation a fixed number of times with the same wait after every failure (the
// last one included), on the injected clock. Cancelling the token during a wait ends it with
// CancellationError. Logs nothing itself.
#pragma once

#include "TYHelpers/Cancellation.h"
#include "TYHelpers/Clock.h"
#include "TYHelpers/Dependencies.h"

#include <QCoroTask>

#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>

namespace vlm {

class RetryError : public std::runtime_error {
public:
    enum class Case { allAttemptsFailed };
    explicit RetryError(Case c) : std::runtime_error("All attempts failed."), m_case(c) {}
    Case errorCase() const { return m_case; }

private:
    Case m_case;
};

struct RetryOptions {
    // Called after every failure with (attempt, maxAttempts, error).
    std::function<void(int, int, std::exception_ptr)> onFailure;
    // Called once, after the last attempt failed.
    std::function<void()> onGivingUp;
    CancellationToken token;
    std::shared_ptr<Clock> clock; // the injected clock when empty
};

template <class T>
QCoro::Task<T> retry(int maxAttempts, double retryDelay, std::function<QCoro::Task<T>()> operation,
                     RetryOptions options = {}) {
    if (maxAttempts < 1)
        throw RetryError(RetryError::Case::allAttemptsFailed);
    auto clock = options.clock ? options.clock : Dependencies::get<ClockKey>();
    const auto delay = std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(retryDelay));
    for (int attempt = 1;; ++attempt) {
        std::exception_ptr error;
        try {
            if constexpr (std::is_void_v<T>) {
                co_await operation();
                co_return;
            } else {
                co_return co_await operation();
            }
        } catch (...) {
            error = std::current_exception();
        }
        if (options.onFailure)
            options.onFailure(attempt, maxAttempts, error);
        if (attempt == maxAttempts && options.onGivingUp)
            options.onGivingUp();
        co_await clock->sleep(delay, options.token);
        if (attempt + 1 > maxAttempts)
            std::rethrow_exception(error);
    }
}

} // namespace vlm
