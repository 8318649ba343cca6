// Waits for a condition with the event loop running, for at most 30 s of real time; `between` runs after each
// turn (a test moving its clock). The result says whether the condition came true.
#pragma once

#include "TYHelpers/EventWait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <functional>

namespace vlm::test {

inline bool eventually(const std::function<bool()>& condition, const std::function<void()>& between = {}) {
    QDeadlineTimer deadline(30000);
    while (!condition() && !deadline.hasExpired()) {
        waitForEvents();
        if (between)
            between();
    }
    return condition();
}

} // namespace vlm::test
