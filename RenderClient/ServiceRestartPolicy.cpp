#include "RenderClient/ServiceRestartPolicy.h"

namespace vlm {

ServiceRestartPolicy::Decision ServiceRestartPolicy::recordTimeout(Clock::Instant now) {
    ++consecutiveTimeouts;
    if (consecutiveTimeouts < timeoutsBeforeRestart)
        return Decision::belowThreshold(consecutiveTimeouts, timeoutsBeforeRestart);
    consecutiveTimeouts = 0;
    if (lastRestartAt) {
        const double since = std::chrono::duration<double>(now - *lastRestartAt).count();
        if (since < minimumRestartInterval)
            return Decision::tooSoon(since);
    }
    lastRestartAt = now;
    return Decision::restart();
}

} // namespace vlm
