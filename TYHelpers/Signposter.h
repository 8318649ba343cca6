// Marks an interval for profiling: start() emits a begin event and returns the closure that ends it. Events
// are debug log lines, emitted only while signposts are enabled (VLM_SIGNPOSTS set, or a profiler launched
// us). Ending an interval twice emits the end again with "[Error] Interval already ended".
#pragma once

#include <functional>
#include <string>

namespace vlm {

struct Signposter {
    static std::function<void()> start(const std::string& name, const std::string& subsystem,
                                       const std::string& category);
    static bool isEnabled();
};

} // namespace vlm
