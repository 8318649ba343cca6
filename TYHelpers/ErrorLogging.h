// Logging a failure on its way up, never swallowing it: loggingThrows logs "Threw: <error> [<module>/<file>:
// <line>] in <function>()" and rethrows; tryLog logs "Cancelled: ..." (info) or "Error caught: ..." (error)
// and rethrows. Both have coroutine twins.
#pragma once

#include "TYHelpers/DomainError.h"

#include <QCoroTask>

#include <exception>
#include <source_location>
#include <string>
#include <type_traits>

namespace vlm {

// "<folder>/<file name>" of a source path, e.g. "Rendering/Portraitiser.cpp".
std::string callerFile(const std::source_location& where);
// The bare function name with "()", e.g. "findResolution()".
std::string callerFunction(const std::source_location& where);

void logThrew(std::exception_ptr error, const std::string& file, long line, const std::string& function);
void logCaught(std::exception_ptr error);

namespace detail {
// Awaits the operation; a failure is handed to log, then rethrown.
template <class T, class Log>
QCoro::Task<T> logOnThrow(QCoro::Task<T> operation, Log log) {
    std::exception_ptr error;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(operation);
            co_return;
        } else {
            co_return co_await std::move(operation);
        }
    } catch (...) {
        error = std::current_exception();
    }
    log(error);
    std::rethrow_exception(error);
}
} // namespace detail

template <class F>
auto loggingThrows(F&& operation, std::source_location where = std::source_location::current())
    -> std::invoke_result_t<F> {
    try {
        return std::forward<F>(operation)();
    } catch (...) {
        logThrew(std::current_exception(), callerFile(where), where.line(), callerFunction(where));
        throw;
    }
}

template <class T>
QCoro::Task<T> loggingAsyncThrows(QCoro::Task<T> operation, std::source_location where = std::source_location::current()) {
    return detail::logOnThrow(std::move(operation), [where](std::exception_ptr error) {
        logThrew(error, callerFile(where), where.line(), callerFunction(where));
    });
}

template <class F>
auto tryLog(F&& operation) -> std::invoke_result_t<F> {
    try {
        return std::forward<F>(operation)();
    } catch (...) {
        logCaught(std::current_exception());
        throw;
    }
}

template <class T>
QCoro::Task<T> tryLogAsync(QCoro::Task<T> operation) {
    return detail::logOnThrow(std::move(operation), [](std::exception_ptr error) { logCaught(error); });
}

} // namespace vlm
