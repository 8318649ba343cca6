// Waiting on the calling thread's event loop without spinning a core.
#pragma once

#include <chrono>

namespace vlm {

// Blocks until an event arrives or `tick` has passed, then processes what is queued. The tick bounds the wait for
// conditions that other threads change without posting an event. (processEvents with a time limit returns at once
// when nothing is queued, so a wait loop built on it spins.)
void waitForEvents(std::chrono::milliseconds tick = std::chrono::milliseconds(10));

} // namespace vlm
