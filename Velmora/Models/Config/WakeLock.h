// Keeps the machine from idle sleep while an asynchronous operation runs: one lock per use, released when the
// operation ends, whether it returns, throws or is cancelled. A lock that cannot be taken is not reported (the
// operation runs anyway). Shared by the processing pipeline ("VLM Project Processing") and the upload queue
// ("VLM Uploading"). Any thread.
#pragma once

#include "Platform/Power/PowerAssertion.h"
#include "TYHelpers/Dependencies.h"

#include <QCoroTask>

#include <functional>
#include <string>

namespace vlm {

struct WakeLock {
    template <class T>
    static QCoro::Task<T> keepAwake(std::string reason, std::function<QCoro::Task<T>()> operation) {
        const auto hold = Dependencies::get<PowerAssertionKey>()->preventIdleSleep(reason);
        auto task = operation();
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
        } else {
            T result = co_await std::move(task);
            co_return result;
        }
    }
};

} // namespace vlm
