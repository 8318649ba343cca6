/*
 * Builds dates from calendar fields and formats them, in the system's time zone except for
 * utcDate(). Text is in US English whatever the system's language. The current time comes from the
 * injected clock, so tests control it. dateWith() holds the difficult part: it refuses days that
 * do not exist and settles times that a clock change repeats or skips.
 */
#include "TYHelpers/DateHelpers.h"

#include "TYHelpers/Clock.h"
#include "TYHelpers/Dependencies.h"

#include <QDateTime>
#include <QLocale>

#include <ctime>
#include <tuple>

namespace vlm {

namespace {

const QLocale& english() {
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

QDateTime local(Date date) {
    // Floors rather than truncates, so times before 1970 also round to the earlier millisecond.
    auto ms = std::chrono::floor<std::chrono::milliseconds>(date.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
}

std::string format(Date date, const QString& pattern) { return english().toString(local(date), pattern).toStdString(); }

std::string format(Date date, QLocale::FormatType dateStyle, bool withDate, bool withTime) {
    auto dt = local(date);
    QString text;
    if (withDate)
        text = english().toString(dt.date(), dateStyle);
    if (withTime) {
        if (!text.isEmpty())
            text += QStringLiteral(", ");
        // dateStyle applies to the date alone; the time is in the short format whatever the style.
        text += english().toString(dt.time(), QLocale::ShortFormat);
    }
    return text.toStdString();
}

// The local time of the fields, or nothing when mktime cannot make one.
std::optional<std::time_t> makeLocal(std::tm fields, int isdst) {
    // `fields` is a copy because mktime rewrites the struct it is given, and callers use theirs
    // again.
    fields.tm_isdst = isdst;
    std::time_t t = std::mktime(&fields);
    if (t == static_cast<std::time_t>(-1))
        return std::nullopt;
    return t;
}

// Tells whether t reads as the wanted time to the minute. It weeds out a wrong isdst guess: where
// daylight time adds an hour, noon in winter read as daylight time comes out as 11:00.
bool hasWallTime(std::time_t t, const std::tm& want) {
    std::tm got{};
    localtime_r(&t, &got);
    return got.tm_year == want.tm_year && got.tm_mon == want.tm_mon && got.tm_mday == want.tm_mday &&
           got.tm_hour == want.tm_hour && got.tm_min == want.tm_min;
}

} // namespace

Date dateNow() { return Dependencies::get<ClockKey>()->now(); }

// A date equal to the current time is neither in the future nor in the past.
bool isInTheFuture(Date date) { return date > dateNow(); }
bool isInThePast(Date date) { return date < dateNow(); }

double secondsAgo(Date date) { return secondsBetween(dateNow(), date); }

// Negative when `to` is before `from`, so secondsAgo() is negative for a future date.
double secondsBetween(Date to, Date from) { return std::chrono::duration<double>(to - from).count(); }

std::optional<Date> dateWith(int year, int month, int day, int hour, int minute) {
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 || minute > 59)
        return std::nullopt;
    const std::tm want = calendarFields(year, month, day, hour, minute);
    // Reject dates that mktime would roll over (31 April, 29 February in a common year).
    std::tm probe = want;
    // Probes at noon, away from clock changes around midnight that could move the day by
    // themselves. 31 April comes back as 1 May, and the day no longer matches.
    probe.tm_hour = 12;
    probe.tm_min = 0;
    auto noon = makeLocal(probe, -1);
    if (!noon)
        return std::nullopt;
    std::tm check{};
    localtime_r(&*noon, &check);
    if (check.tm_mday != day || check.tm_mon != month - 1)
        return std::nullopt;

    // Of the standard and daylight readings, the earliest that shows the wanted wall time.
    std::optional<std::time_t> best;
    // When clocks go back, a time such as 01:30 can occur twice and both readings pass; the
    // smaller one, the first occurrence, wins. In a gap neither passes and `best` stays empty.
    for (int isdst : {0, 1}) {
        auto t = makeLocal(want, isdst);
        if (t && hasWallTime(*t, want) && (!best || *t < *best))
            best = t;
    }
    if (!best) {
        // Skipped by a clock change: the first existing time after it.
        auto t = makeLocal(want, -1);
        if (!t)
            return std::nullopt;
        // Four hours either way is meant to put lo before the gap and hi after it.
        std::time_t lo = *t - 4 * 3600, hi = *t + 4 * 3600;
        // Binary search for the first second whose wall time is past the wanted one.
        auto after = [&](std::time_t x) {
            std::tm f{};
            localtime_r(&x, &f);
            return std::tie(f.tm_year, f.tm_mon, f.tm_mday, f.tm_hour, f.tm_min) >
                   std::tie(want.tm_year, want.tm_mon, want.tm_mday, want.tm_hour, want.tm_min);
        };
        // Keeps lo at or before the wanted time and hi past it, until they are one second apart.
        // If clocks jump from 02:00 to 03:00 and 02:30 is wanted, hi ends at 03:00:00.
        while (hi - lo > 1) {
            std::time_t mid = lo + (hi - lo) / 2;
            (after(mid) ? hi : lo) = mid;
        }
        best = hi;
    }
    return std::chrono::system_clock::from_time_t(*best);
}

std::optional<Date> todayAt(int hour, int minute) {
    std::time_t now = std::chrono::system_clock::to_time_t(dateNow());
    std::tm today{};
    localtime_r(&now, &today);
    // tm counts years from 1900 and months from 0, while dateWith() takes them as written. The
    // result is empty if dateWith() finds no such time.
    return dateWith(today.tm_year + 1900, today.tm_mon + 1, today.tm_mday, hour, minute);
}

std::tm calendarFields(int year, int month, int day, int hour, int minute, int second) {
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    return fields;
}

Date utcDate(int year, int month, int day, int hour, int minute, int second) {
    std::tm fields = calendarFields(year, month, day, hour, minute, second);
    // timegm reads the fields as UTC, so no clock change applies. Unlike dateWith(), this rolls
    // over days that do not exist: 31 April gives 1 May.
    return std::chrono::system_clock::from_time_t(timegm(&fields));
}

// The pattern formats use the 24-hour clock, as in "Mar-01 14:05:09"; the presentable ones follow
// the US locale's short formats.
std::string shortDateTimeString(Date date) { return format(date, QStringLiteral("MMM-dd HH:mm:ss")); }
std::string fixedShortDateTimeString(Date date) { return format(date, QStringLiteral("MMM-dd HH:mm:ss")); }
std::string presentableShortDateTimeString(Date date) { return format(date, QLocale::ShortFormat, true, true); }
std::string presentableShortDateString(Date date) { return format(date, QLocale::ShortFormat, true, false); }
std::string timeString(Date date) { return format(date, QStringLiteral("HH:mm")); }
std::string presentableTimeString(Date date) { return format(date, QLocale::ShortFormat, false, true); }
std::string localTimeString(Date date) { return format(date, QStringLiteral("HH:mm")); }
std::string presentableLocalTimeString(Date date) { return format(date, QLocale::ShortFormat, false, true); }

} // namespace vlm
