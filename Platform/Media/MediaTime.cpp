/*
 * Implements arithmetic, ordering and conversion for times stored as value / timescale seconds,
 * with flags for the special values, and for the ranges built on them. The operators settle
 * invalid, infinite and indefinite operands first and hand the numeric ones to addNumeric, which
 * forms an exact 128-bit fraction. fromExact brings such a fraction back to a 64-bit value and is
 * where sums, ratios and scale changes are rounded and flagged. rank orders the special values
 * around the numeric ones for compare, on which min and max rest.
 */
#include "Platform/Media/MediaTime.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <numeric>

namespace vlm {

namespace {

using i128 = __int128;

constexpr i128 kInt64Max = std::numeric_limits<int64_t>::max();
constexpr i128 kInt64Min = std::numeric_limits<int64_t>::min();

int sign(i128 v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

// n / d with d > 0, rounded as asked; `inexact` is set when a remainder was dropped.
i128 roundedDivide(i128 n, i128 d, MediaTimeRounding rounding, bool upscaling, bool& inexact) {
    // Division truncates toward zero and the remainder takes the sign of n, so q is already the
    // answer for RoundTowardZero; the other modes at most move it by one step.
    i128 q = n / d;
    const i128 r = n % d;
    if (r == 0)
        return q;
    inexact = true;
    const int s = sign(n);
    switch (rounding) {
    case MediaTimeRounding::RoundHalfAwayFromZero: {
        const i128 absR = r < 0 ? -r : r;
        // Doubling the remainder avoids a fraction: for -5 / 2, q is -2 and absR is 1, 2 * 1 >= 2
        // holds, and q becomes -3.
        if (2 * absR >= d)
            q += s;
        break;
    }
    case MediaTimeRounding::RoundTowardZero:
        break;
    case MediaTimeRounding::RoundAwayFromZero:
        q += s;
        break;
    case MediaTimeRounding::QuickTime:
        // Toward zero when losing precision, away from zero when gaining it; a negative time never becomes 0.
        if (upscaling)
            q += s;
        // -1/600 brought to timescale 30 is -30 / 600, which truncates to 0 and is set to -1;
        // +1/600 does become 0.
        if (n < 0 && q == 0)
            q = -1;
        break;
    case MediaTimeRounding::RoundTowardPositiveInfinity:
        // A negative n was already rounded up by the truncation: 7 / 2 goes from 3 to 4, while -7
        // / 2 stays at -3.
        if (n > 0)
            q += 1;
        break;
    case MediaTimeRounding::RoundTowardNegativeInfinity:
        if (n < 0)
            q -= 1;
        break;
    }
    return q;
}

// Holds a result without loss until its single rounding. roundedDivide needs the positive
// denominator, so a negative sign has to be moved to num first, as multiplyByRatio does.
struct Exact {
    i128 num; // seconds = num / den, den > 0
    i128 den;
};

// The time num/den seconds at `timescale`. With `halve`, the timescale is halved while the value overflows;
// what still overflows becomes an infinity of the right sign.
MediaTime fromExact(Exact x, int32_t timescale, bool halve, MediaTimeRounding rounding, bool upscaling,
                    bool carriedRounded, int64_t epoch) {
    int64_t ts = timescale;
    for (;;) {
        bool inexact = false;
        // Each turn starts again from the exact fraction, not from the last rounded value, so
        // rounding errors do not pile up while the timescale shrinks.
        const i128 v = roundedDivide(x.num * ts, x.den, rounding, upscaling, inexact);
        if (v >= kInt64Min && v <= kInt64Max) {
            MediaTime t = MediaTime::make(static_cast<int64_t>(v), static_cast<int32_t>(ts), epoch);
            // The flag is sticky: a result computed exactly from a rounded operand is still
            // marked.
            if (inexact || carriedRounded)
                t.flags |= MediaTime::HasBeenRounded;
            return t;
        }
        // convertScale passes `halve` as false, so its caller gets the asked timescale or an
        // infinity, never a coarser timescale unawares.
        if (!halve || ts <= 1)
            return x.num < 0 ? MediaTime::negativeInfinity() : MediaTime::positiveInfinity();
        // Integer halving, so an odd timescale loses its half: 600, 300, 150, 75, 37 and so on
        // down to 1.
        ts /= 2;
    }
}

bool anyRounded(const MediaTime& a, const MediaTime& b) {
    return (a.flags & MediaTime::HasBeenRounded) || (b.flags & MediaTime::HasBeenRounded);
}

// a + s*b for numeric a and b (s = +1 or -1), at the least common multiple of the timescales.
MediaTime addNumeric(const MediaTime& a, const MediaTime& b, int s, int64_t epoch) {
    const bool rounded = anyRounded(a, b);
    // Equal timescales need no common multiple, and the sum stays in the operands' own timescale
    // unless it overflows.
    if (a.timescale == b.timescale) {
        const i128 v = static_cast<i128>(a.value) + s * static_cast<i128>(b.value);
        return fromExact({v, a.timescale}, a.timescale, true, MediaTimeRounding::Default, false, rounded, epoch);
    }
    // Computed in 64 bits because the multiple of two 32-bit timescales may not fit in 32. For
    // 1/30 + 1/24 it is 120; the fraction 54/720 at that timescale is 9/120.
    const int64_t lcm = std::lcm(static_cast<int64_t>(a.timescale), static_cast<int64_t>(b.timescale));
    const i128 num = static_cast<i128>(a.value) * b.timescale + s * static_cast<i128>(b.value) * a.timescale;
    const i128 den = static_cast<i128>(a.timescale) * b.timescale;
    // Beyond the largest timescale the sum is rounded at that limit and flagged if a remainder was
    // dropped.
    const int32_t target = lcm > MediaTime::kMaxTimescale ? MediaTime::kMaxTimescale : static_cast<int32_t>(lcm);
    return fromExact({num, den}, target, true, MediaTimeRounding::Default, false, rounded, epoch);
}

// Sort position: negative infinity, numeric, indefinite, positive infinity, invalid. The operators
// use 4 as their test for an unusable operand, so a numeric time with a timescale of zero or less
// counts as invalid too and never reaches a division.
int rank(const MediaTime& t) {
    if (!t.isValid() || (t.isNumeric() && t.timescale <= 0))
        return 4;
    if (t.flags & MediaTime::PositiveInfinity)
        return 3;
    if (t.flags & MediaTime::Indefinite)
        return 2;
    if (t.flags & MediaTime::NegativeInfinity)
        return 0;
    return 1;
}

} // namespace

MediaTime MediaTime::make(int64_t value, int32_t timescale, int64_t epoch) {
    if (timescale <= 0)
        return invalid();
    return {value, timescale, Valid, epoch};
}

MediaTime MediaTime::seconds(double s, int32_t timescale) {
    if (timescale <= 0 || std::isnan(s))
        return invalid();
    if (std::isinf(s))
        return s > 0 ? positiveInfinity() : negativeInfinity();
    constexpr double kLimit = 9223372036854775808.0; // 2^63
    int32_t ts = timescale;
    for (;;) {
        const double r = std::round(s * ts); // half away from zero
        // The upper bound is strict because 2^63 does not fit in int64_t, while -2^63 does.
        if (r >= -kLimit && r < kLimit) {
            MediaTime t = make(static_cast<int64_t>(r), ts);
            // Compared as doubles: 0.1 at timescale 600 is 60/600, which gives 0.1 back and is not
            // flagged; 0.001 becomes 1/600 and is.
            if (static_cast<double>(t.value) / static_cast<double>(ts) != s)
                t.flags |= HasBeenRounded;
            return t;
        }
        if (ts <= 1)
            return s > 0 ? positiveInfinity() : negativeInfinity();
        ts /= 2;
    }
}

double MediaTime::toSeconds() const {
    if (!isValid() || (flags & Indefinite))
        return std::numeric_limits<double>::quiet_NaN();
    if (flags & PositiveInfinity)
        return std::numeric_limits<double>::infinity();
    if (flags & NegativeInfinity)
        return -std::numeric_limits<double>::infinity();
    if (timescale <= 0)
        return std::numeric_limits<double>::quiet_NaN();
    return static_cast<double>(value) / static_cast<double>(timescale);
}

// Keeps the timescale and does not refine it, so 7/30 times 1/2 has no exact result at 30 and
// comes back flagged as rounded.
MediaTime MediaTime::multiplyByRatio(int32_t multiplier, int32_t divisor) const {
    if (!isValid() || divisor == 0)
        return invalid();
    if (flags & (PositiveInfinity | NegativeInfinity)) {
        // Infinity times zero has no meaningful value.
        if (multiplier == 0)
            return invalid();
        const bool positive = (flags & PositiveInfinity) != 0;
        // The infinity changes sign when exactly one of multiplier and divisor is negative.
        const bool flip = (multiplier < 0) != (divisor < 0);
        return positive != flip ? positiveInfinity() : negativeInfinity();
    }
    if (flags & Indefinite)
        return indefinite();
    if (timescale <= 0)
        return invalid();
    i128 num = static_cast<i128>(value) * multiplier;
    i128 den = static_cast<i128>(divisor) * timescale;
    if (den < 0) {
        num = -num;
        den = -den;
    }
    return fromExact({num, den}, timescale, true, MediaTimeRounding::Default, false,
                     (flags & HasBeenRounded) != 0, epoch);
}

MediaTime MediaTime::convertScale(int32_t newTimescale, MediaTimeRounding rounding) const {
    if (!isValid())
        return invalid();
    // Infinities and the indefinite time have no scale to convert, so they pass through even when
    // newTimescale is not positive.
    if (!isNumeric())
        return *this;
    if (newTimescale <= 0 || timescale <= 0)
        return invalid();
    if (newTimescale == timescale)
        return *this;
    return fromExact({value, timescale}, newTimescale, false, rounding, newTimescale > timescale,
                     (flags & HasBeenRounded) != 0, epoch);
}

MediaTime MediaTime::absoluteValue() const {
    if (!isValid())
        return invalid();
    if (flags & NegativeInfinity)
        return positiveInfinity();
    if (!isNumeric() || value >= 0)
        return *this;
    if (timescale <= 0)
        return invalid();
    // Negated in 128 bits because the smallest int64_t has no positive counterpart; fromExact then
    // halves the timescale to make 2^63 fit.
    return fromExact({-static_cast<i128>(value), timescale}, timescale, true, MediaTimeRounding::Default, false,
                     (flags & HasBeenRounded) != 0, epoch);
}

int MediaTime::compare(const MediaTime& a, const MediaTime& b) {
    const int ra = rank(a), rb = rank(b);
    if (ra != rb)
        return ra < rb ? -1 : 1;
    // Special values of one rank are equal to each other, so two invalid times compare as equal.
    if (ra != 1)
        return 0;
    // The epoch outweighs the value: any numeric time of a lower epoch sorts before all those of a
    // higher one.
    if (a.epoch != b.epoch)
        return a.epoch < b.epoch ? -1 : 1;
    // Cross-multiplying compares without division or rounding, so 1/2 and 300/600 are equal. It
    // needs positive timescales, which rank 1 ensures.
    const i128 l = static_cast<i128>(a.value) * b.timescale;
    const i128 r = static_cast<i128>(b.value) * a.timescale;
    return l < r ? -1 : l > r ? 1 : 0;
}

std::string MediaTime::debugString() const {
    if (!isValid())
        return "INVALID";
    if (flags & PositiveInfinity)
        return "+INFINITY";
    if (flags & NegativeInfinity)
        return "-INFINITY";
    if (flags & Indefinite)
        return "INDEFINITE";
    std::string s = fmt::format("{{{}/{} = {:.3f}", value, timescale, toSeconds());
    if (flags & HasBeenRounded)
        s += ", rounded";
    if (epoch != 0)
        s += fmt::format(", epoch {}", epoch);
    return s + "}";
}

MediaTime operator+(const MediaTime& a, const MediaTime& b) {
    if (rank(a) == 4 || rank(b) == 4)
        return MediaTime::invalid();
    const bool aInf = a.flags & (MediaTime::PositiveInfinity | MediaTime::NegativeInfinity);
    const bool bInf = b.flags & (MediaTime::PositiveInfinity | MediaTime::NegativeInfinity);
    if (aInf && bInf) {
        // Infinities of opposite sign do not add up to anything.
        if ((a.flags & MediaTime::PositiveInfinity) != (b.flags & MediaTime::PositiveInfinity))
            return MediaTime::invalid();
        return a.isPositiveInfinity() ? MediaTime::positiveInfinity() : MediaTime::negativeInfinity();
    }
    // Checked before the indefinite case, so an infinity plus an indefinite time is that infinity.
    if (aInf || bInf) {
        const MediaTime& inf = aInf ? a : b;
        return inf.isPositiveInfinity() ? MediaTime::positiveInfinity() : MediaTime::negativeInfinity();
    }
    if (a.isIndefinite() || b.isIndefinite())
        return MediaTime::indefinite();
    // A time plus a duration stays in the time's epoch; two times of different epochs cannot be added.
    if (a.epoch != 0 && b.epoch != 0 && a.epoch != b.epoch)
        return MediaTime::invalid();
    return addNumeric(a, b, +1, a.epoch != 0 ? a.epoch : b.epoch);
}

MediaTime operator-(const MediaTime& a, const MediaTime& b) {
    if (rank(a) == 4 || rank(b) == 4)
        return MediaTime::invalid();
    const bool aInf = a.flags & (MediaTime::PositiveInfinity | MediaTime::NegativeInfinity);
    const bool bInf = b.flags & (MediaTime::PositiveInfinity | MediaTime::NegativeInfinity);
    if (aInf && bInf) {
        // The reverse of addition: here infinities of the same sign cancel to nothing usable,
        // while opposite ones keep the sign of a.
        if ((a.flags & MediaTime::PositiveInfinity) == (b.flags & MediaTime::PositiveInfinity))
            return MediaTime::invalid();
        return a.isPositiveInfinity() ? MediaTime::positiveInfinity() : MediaTime::negativeInfinity();
    }
    if (aInf)
        return a.isPositiveInfinity() ? MediaTime::positiveInfinity() : MediaTime::negativeInfinity();
    if (bInf)
        return b.isPositiveInfinity() ? MediaTime::negativeInfinity() : MediaTime::positiveInfinity();
    if (a.isIndefinite() || b.isIndefinite())
        return MediaTime::indefinite();
    // Two times of one epoch give a duration; a duration taken from a time keeps the time's epoch.
    int64_t epoch = 0;
    if (a.epoch != b.epoch) {
        // A time with an epoch can be taken only from one of the same epoch.
        if (b.epoch != 0)
            return MediaTime::invalid();
        epoch = a.epoch;
    }
    return addNumeric(a, b, -1, epoch);
}

MediaTime operator-(const MediaTime& a) { return MediaTime::zero() - a; }

// The seconds are first rounded to a's timescale, so a small step can vanish: 1/30 plus 0.01 s
// adds round(0.3) = 0 and stays 1/30, flagged as rounded.
MediaTime operator+(const MediaTime& a, double seconds) { return a + MediaTime::seconds(seconds, a.timescale); }

MediaTime operator-(const MediaTime& a, double seconds) { return a - MediaTime::seconds(seconds, a.timescale); }

// Ties return a. As invalid times rank highest, min prefers a valid operand, whereas max returns
// the invalid one.
MediaTime min(const MediaTime& a, const MediaTime& b) { return MediaTime::compare(b, a) < 0 ? b : a; }

MediaTime max(const MediaTime& a, const MediaTime& b) { return MediaTime::compare(b, a) > 0 ? b : a; }

bool MediaTimeRange::isValid() const {
    return start.isValid() && duration.isValid() && duration.epoch == 0 && duration.value >= 0;
}

bool MediaTimeRange::isEmpty() const { return isValid() && duration == MediaTime::zero(); }

bool MediaTimeRange::contains(const MediaTime& t) const {
    if (!isValid() || !t.isValid())
        return false;
    // The end is excluded, so a zero-length range contains no time, not even its own start.
    return t >= start && t < end();
}

bool MediaTimeRange::containsRange(const MediaTimeRange& other) const {
    if (!isValid() || !other.isValid())
        return false;
    // Ends may coincide here, unlike in contains: an empty range sitting at this range's end is
    // contained.
    return other.start >= start && other.end() <= end();
}

MediaTimeRange MediaTimeRange::intersection(const MediaTimeRange& other) const {
    if (!isValid() || !other.isValid())
        return invalid();
    const MediaTime s = max(start, other.start);
    const MediaTime e = min(end(), other.end());
    // Ranges that only touch keep their meeting point: [0, 5) and [5, 8) give a zero-length range
    // at 5. Ranges with a gap between them give zero().
    if (e < s)
        return zero();
    return fromTo(s, e);
}

MediaTimeRange MediaTimeRange::unionWith(const MediaTimeRange& other) const {
    if (!isValid() || !other.isValid())
        return invalid();
    // Spans any gap between the two: [0, 2) and [5, 6) give [0, 6).
    return fromTo(min(start, other.start), max(end(), other.end()));
}

std::string MediaTimeRange::debugString() const {
    return '{' + start.debugString() + ", " + duration.debugString() + "}";
}

} // namespace vlm
