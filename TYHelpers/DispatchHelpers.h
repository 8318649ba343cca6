// Dispatch conveniences: work on the shared background pool, and delayed work on the main thread that runs
// through the injected clock (so tests advance time instead of waiting).
#pragma once

#include "TYHelpers/Clock.h"

#include <functional>
#include <memory>

namespace vlm {

// Runs fn on the shared pool of worker threads.
void runInBackground(std::function<void()> fn);
// Runs fn once on the main thread after `delaySeconds` of the clock (the injected one by default); returns at
// once and never runs fn on the calling thread's stack.
void asyncAfter(double delaySeconds, std::function<void()> fn, std::shared_ptr<Clock> clock = nullptr);

} // namespace vlm
