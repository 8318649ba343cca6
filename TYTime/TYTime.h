// Places a time interval on the calendar: the moment an interval after or before a date, from now or ago.
// "Now" is read from the injected clock at each call.
#pragma once

#include "TYHelpers/Clock.h"
#include "TYHelpers/Dependencies.h"

#include <chrono>

namespace vlm {

using Date = std::chrono::system_clock::time_point;

template <class Rep, class Period>
Date after(std::chrono::duration<Rep, Period> interval, Date date) {
    return date + std::chrono::duration_cast<Date::duration>(interval);
}

template <class Rep, class Period>
Date before(std::chrono::duration<Rep, Period> interval, Date date) {
    return after(-interval, date);
}

template <class Rep, class Period>
Date fromNow(std::chrono::duration<Rep, Period> interval) {
    return after(interval, Dependencies::get<ClockKey>()->now());
}

template <class Rep, class Period>
Date ago(std::chrono::duration<Rep, Period> interval) {
    return before(interval, Dependencies::get<ClockKey>()->now());
}

} // namespace vlm
