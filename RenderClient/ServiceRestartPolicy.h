// When render time-outs in a row call for killing the render service: after `timeoutsBeforeRestart` of them,
// but not again within `minimumRestartInterval` of the last restart. Times are monotonic, so a wall-clock step
// neither forces nor blocks a restart. Renders side by side that time out through one stall are one time-out:
// only a render sent after the last counted time-out counts again.
#pragma once

#include "TYHelpers/Clock.h"

#include <cstdint>
#include <optional>

namespace vlm {

struct ServiceRestartPolicy {
    struct Decision {
        enum class Kind { belowThreshold, tooSoon, restart, sameStall };
        Kind kind;
        std::int64_t count = 0;          // belowThreshold
        std::int64_t threshold = 0;      // belowThreshold
        double secondsSinceRestart = 0;  // tooSoon
        bool operator==(const Decision&) const = default;

        static Decision belowThreshold(std::int64_t count, std::int64_t threshold) { return {Kind::belowThreshold, count, threshold, 0}; }
        static Decision tooSoon(double seconds) { return {Kind::tooSoon, 0, 0, seconds}; }
        static Decision restart() { return {Kind::restart, 0, 0, 0}; }
        static Decision sameStall() { return {Kind::sameStall, 0, 0, 0}; }
    };

    std::int64_t timeoutsBeforeRestart = 3;
    double minimumRestartInterval = 600;
    std::int64_t consecutiveTimeouts = 0;
    std::optional<Clock::Instant> lastRestartAt;
    // Renders are numbered as they are sent; the number reached when the last time-out was counted.
    std::uint64_t rendersSent = 0;
    std::uint64_t sentAtLastTimeout = 0;

    // The number of a render being sent.
    std::uint64_t noteSent() { return ++rendersSent; }
    // Counts one time-out at `now`; a run that reaches the threshold starts counting again from zero.
    Decision recordTimeout(Clock::Instant now);
    // The time-out of the render numbered `render`: one sent before the last counted time-out was in flight
    // through the same stall and is not counted again.
    Decision recordTimeoutOf(std::uint64_t render, Clock::Instant now);
};

} // namespace vlm
