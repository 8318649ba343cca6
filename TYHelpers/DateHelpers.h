// Date conveniences on system_clock time points: comparisons with "now" (from the injected clock), local
// calendar construction, and the shared text forms. Texts use a fixed English locale, as the application
// runs in English; dates are shown in the local time zone. Safe from any thread.
#pragma once

#include <chrono>
#include <ctime>
#include <optional>
#include <string>

namespace vlm {

using Date = std::chrono::system_clock::time_point;

Date dateNow();
bool isInTheFuture(Date date);
bool isInThePast(Date date);
// Seconds from the date to now; negative for a future date.
double secondsAgo(Date date);
// Seconds from `from` to `to` (to minus from).
double secondsBetween(Date to, Date from);

// That local date and time with seconds zero; nothing when the calendar has no such date.
std::optional<Date> dateWith(int year, int month, int day, int hour, int minute);
// Today at that local time, seconds zero; a time skipped by a clock change gives the next existing time, a
// repeated one its first occurrence; nothing for an hour or minute out of range.
std::optional<Date> todayAt(int hour, int minute);

// The calendar fields as a std::tm (month 1-12), not normalised; the other members zero.
std::tm calendarFields(int year, int month, int day, int hour, int minute, int second = 0);
// That date and time in UTC; fields out of range roll over as timegm rolls them.
Date utcDate(int year, int month, int day, int hour, int minute, int second = 0);

std::string shortDateTimeString(Date date);      // "MMM-dd HH:mm:ss", e.g. Mar-07 14:05:09
std::string fixedShortDateTimeString(Date date); // the same pattern
std::string presentableShortDateTimeString(Date date);
std::string presentableShortDateString(Date date);
std::string timeString(Date date);               // "HH:mm"
std::string presentableTimeString(Date date);
std::string localTimeString(Date date);          // "HH:mm" in the current time zone
std::string presentableLocalTimeString(Date date);

} // namespace vlm
