/*
 * Decides from counters and the passed-in time alone; killing the service is left to the caller,
 * which acts on the returned decision.
 */
#include "RenderClient/ServiceRestartPolicy.h"

namespace vlm {

ServiceRestartPolicy::Decision ServiceRestartPolicy::recordTimeout(Clock::Instant now) {
    sentAtLastTimeout = rendersSent;
    ++consecutiveTimeouts;
    if (consecutiveTimeouts < timeoutsBeforeRestart)
        return Decision::belowThreshold(consecutiveTimeouts, timeoutsBeforeRestart);
    // Cleared before the interval check, so a refused run also needs a full new run before the
    // next decision.
    consecutiveTimeouts = 0;
    if (lastRestartAt) {
        const double since = std::chrono::duration<double>(now - *lastRestartAt).count();
        if (since < minimumRestartInterval)
            return Decision::tooSoon(since);
    }
    // Refusals return earlier and leave this unchanged, so they never prolong the wait.
    lastRestartAt = now;
    return Decision::restart();
}

ServiceRestartPolicy::Decision ServiceRestartPolicy::recordTimeoutOf(std::uint64_t render, Clock::Instant now) {
    // With four sent when render 1 is counted, 2 to 4 stop here and 5 counts.
    if (render <= sentAtLastTimeout)
        return Decision::sameStall();
    return recordTimeout(now);
}

} // namespace vlm
