// Posting work to the main thread's event loop, where view models, projects and the pipeline live.
#pragma once

#include <functional>

namespace vlm {

// Queues fn on the main thread's event loop; runs it at once when there is no application object.
void postToMain(std::function<void()> fn);
bool isMainThread();

} // namespace vlm
