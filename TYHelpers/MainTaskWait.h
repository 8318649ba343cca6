// Synchronous code awaiting a task that lives on the main thread: a service request's worker, or a tool's main,
// running an exporter whose steps resume on the main thread's event loop.
#pragma once

#include <QCoroTask>

#include <functional>
#include <stdexcept>

namespace vlm {

// The main thread's event loop ended before the task could start or finish.
class MainLoopGone : public std::runtime_error {
public:
    MainLoopGone() : std::runtime_error("The main thread's event loop has ended") {}
};

// Starts the task that `make` returns on the main thread and blocks until it has ended and the main thread has
// freed its frames (and what they held); returns or rethrows as the task does. On the main thread a nested event
// loop runs meanwhile. From another thread the main thread's event loop must keep running (or be pumped) until
// the task ends; when the start never reaches the main thread (the application is going), it throws MainLoopGone
// instead of waiting for ever.
void waitForMainTask(std::function<QCoro::Task<void>()> make);

} // namespace vlm
