// Runs a task on the Qt event loop until it ends, for the command-line tools.
#pragma once

#include <QCoreApplication>
#include <QCoroTask>

#include <exception>
#include <optional>

namespace vlm::tools {

template <class T>
T await(QCoro::Task<T> task) {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    // The pointers are passed as parameters because a coroutine keeps its parameters in its frame,
    // while captures would die with this temporary lambda.
    [](QCoro::Task<T> t, std::optional<T>* value, std::exception_ptr* error, bool* done) -> QCoro::Task<void> {
        try {
            T result = co_await std::move(t);
            value->emplace(std::move(result));
        } catch (...) {
            *error = std::current_exception();
        }
        *done = true;
    }(std::move(task), &value, &error, &done);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (error)
        std::rethrow_exception(error);
    return std::move(*value);
}

// Gives a task without a result a value, since await() stores a T and cannot hold void. The true
// means only that the task ended without throwing.
inline QCoro::Task<bool> finished(QCoro::Task<void> task) {
    co_await std::move(task);
    co_return true;
}

} // namespace vlm::tools
