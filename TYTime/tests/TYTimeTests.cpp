/*
 * Checks the interval arithmetic with fixed dates, and the two clock-based functions with a clock
 * the test moves by hand.
 */
#include "TYTime/TYTime.h"

#include <gtest/gtest.h>

using namespace vlm;
using namespace std::chrono_literals;

TEST(TYTime, PlacesIntervalsOnTheCalendar) {
    const Date date = Date(std::chrono::seconds(1'710'408'413));
    EXPECT_EQ(after(0s, date), date);
    EXPECT_EQ(before(0min, date), date);
    EXPECT_EQ(after(10min, date), date + 600s);
    EXPECT_EQ(before(std::chrono::days(2), date), date - 172800s);
    // A fractional interval is converted to the clock's own tick, which must keep the half second.
    EXPECT_EQ(after(std::chrono::duration<double>(1.5), date), date + 1500ms);
}

TEST(TYTime, FromNowAndAgoReadTheClockAtEachCall) {
    auto clock = std::make_shared<TestClock>();
    Dependencies::Override<ClockKey> useClock(clock);
    const Date now = clock->now();
    EXPECT_EQ(ago(10min), now - 600s);
    EXPECT_EQ(fromNow(10min), now + 600s);
    EXPECT_LT(ago(1s), now);
    EXPECT_GT(fromNow(1s), now);
    clock->advance(1h);
    // The clock is 3600 s further on, so ten minutes ago is now + 3600 - 600.
    EXPECT_EQ(ago(10min), now + 3000s);
}
