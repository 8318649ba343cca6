// When render time-outs in a row call for killing the render service: after `timeoutsBeforeRestart` of them,
// but not again within `minimumRestartInterval` of the last restart. Times are monotonic, so a wall-clock step
// neither forces nor blocks a restart.
#pragma once

#include "TYHelpers/Clock.h"

#include <cstdint>
#include <optional>

namespace vlm {

struct ServiceRestartPolicy {
    struct Decision {
        enum class Kind { belowThreshold, tooSoon, restart };
        Kind kind;
        std::int64_t count = 0;          // belowThreshold
        std::int64_t threshold = 0;      // belowThreshold
        double secondsSinceRestart = 0;  // tooSoon
        bool operator==(const Decision&) const = default;

        static Decision belowThreshold(std::int64_t count, std::int64_t threshold) { return {Kind::belowThreshold, count, threshold, 0}; }
        static Decision tooSoon(double seconds) { return {Kind::tooSoon, 0, 0, seconds}; }
        static Decision restart() { return {Kind::restart, 0, 0, 0}; }
    };

    std::int64_t timeoutsBeforeRestart = 3;
    double minimumRestartInterval = 600;
    std::int64_t consecutiveTimeouts = 0;
    std::optional<Clock::Instant> lastRestartAt;

    // Counts one time-out at `now`; a run that reaches the threshold starts counting again from zero.
    Decision recordTimeout(Clock::Instant now);
};

} // namespace vlm
