// Rational media time: value / timescale seconds, with Core Media's flags, epochs, arithmetic and rounding.
// Every record that stores a time or a time range codes it through this type; plans cross processes, so
// results must be bit-exact on both sides. Plain values, safe to copy between threads.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <compare>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

namespace vlm {

enum class MediaTimeRounding {
    RoundHalfAwayFromZero = 1,
    RoundTowardZero = 2,
    RoundAwayFromZero = 3,
    QuickTime = 4,
    RoundTowardPositiveInfinity = 5,
    RoundTowardNegativeInfinity = 6,
    Default = RoundHalfAwayFromZero,
};

struct MediaTime {
    enum Flags : uint32_t {
        Valid = 1,
        HasBeenRounded = 2,
        PositiveInfinity = 4,
        NegativeInfinity = 8,
        Indefinite = 16,
        ImpliedValueFlagsMask = PositiveInfinity | NegativeInfinity | Indefinite,
    };
    static constexpr int32_t kMaxTimescale = 0x7fffffff;
    static constexpr int32_t kDefaultTimescale = 120;

    int64_t value = 0;
    int32_t timescale = 0;
    uint32_t flags = 0;
    int64_t epoch = 0;

    // A valid time; a timescale <= 0 gives an invalid time.
    static MediaTime make(int64_t value, int32_t timescale, int64_t epoch = 0);
    // Seconds rounded to the nearest unit; the timescale is halved while the value overflows, and the
    // result is infinite when it still overflows at timescale 1. NaN and a timescale <= 0 give invalid.
    static MediaTime seconds(double s, int32_t timescale = kDefaultTimescale);
    static std::optional<MediaTime> seconds(std::optional<double> s) {
        if (!s)
            return std::nullopt;
        return seconds(*s, kDefaultTimescale);
    }

    static constexpr MediaTime zero() { return {0, 1, Valid, 0}; }
    static constexpr MediaTime invalid() { return {0, 0, 0, 0}; }
    static constexpr MediaTime indefinite() { return {0, 0, Valid | Indefinite, 0}; }
    static constexpr MediaTime positiveInfinity() { return {0, 0, Valid | PositiveInfinity, 0}; }
    static constexpr MediaTime negativeInfinity() { return {0, 0, Valid | NegativeInfinity, 0}; }

    bool isValid() const { return flags & Valid; }
    bool isIndefinite() const { return isValid() && (flags & Indefinite); }
    bool isPositiveInfinity() const { return isValid() && (flags & PositiveInfinity); }
    bool isNegativeInfinity() const { return isValid() && (flags & NegativeInfinity); }
    bool isNumeric() const { return (flags & (Valid | ImpliedValueFlagsMask)) == Valid; }
    bool hasBeenRounded() const { return isNumeric() && (flags & HasBeenRounded); }

    // NaN for invalid and indefinite times, +-inf for the infinities.
    double toSeconds() const;

    // value * multiplier / divisor at this timescale, default rounding; halves the timescale on overflow.
    MediaTime multiplyByRatio(int32_t multiplier, int32_t divisor) const;
    MediaTime multiply(int32_t multiplier) const { return multiplyByRatio(multiplier, 1); }
    MediaTime convertScale(int32_t newTimescale, MediaTimeRounding rounding = MediaTimeRounding::Default) const;
    MediaTime absoluteValue() const;

    // Core Media's total order: -inf < numeric < indefinite < +inf < invalid; numeric times compare epoch
    // first, then exactly across timescales.
    static int compare(const MediaTime& a, const MediaTime& b);

    // Field-for-field identity (operator== compares time, so 1/2 == 60/120).
    bool identical(const MediaTime& o) const {
        return value == o.value && timescale == o.timescale && flags == o.flags && epoch == o.epoch;
    }

    std::string debugString() const;
};

// Exact sum and difference: the common timescale is the least common multiple (at most kMaxTimescale, then
// rounded); infinities and indefinite times follow Core Media's rules.
MediaTime operator+(const MediaTime& a, const MediaTime& b);
MediaTime operator-(const MediaTime& a, const MediaTime& b);
MediaTime operator-(const MediaTime& a);
// The seconds are converted at the left operand's own timescale first.
MediaTime operator+(const MediaTime& a, double seconds);
MediaTime operator-(const MediaTime& a, double seconds);
inline MediaTime& operator+=(MediaTime& a, const MediaTime& b) { return a = a + b; }
inline MediaTime& operator-=(MediaTime& a, const MediaTime& b) { return a = a - b; }

inline bool operator==(const MediaTime& a, const MediaTime& b) { return MediaTime::compare(a, b) == 0; }
inline std::strong_ordering operator<=>(const MediaTime& a, const MediaTime& b) {
    const int c = MediaTime::compare(a, b);
    return c < 0 ? std::strong_ordering::less : c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
}

MediaTime min(const MediaTime& a, const MediaTime& b);
MediaTime max(const MediaTime& a, const MediaTime& b);

struct MediaTimeRange {
    MediaTime start = MediaTime::invalid();
    MediaTime duration = MediaTime::invalid();

    static MediaTimeRange make(MediaTime start, MediaTime duration) { return {start, duration}; }
    // duration = end - start.
    static MediaTimeRange fromTo(MediaTime start, MediaTime end) { return {start, end - start}; }
    // Seconds at timescale 120.
    static MediaTimeRange seconds(double start, double duration) {
        return {MediaTime::seconds(start), MediaTime::seconds(duration)};
    }
    static MediaTimeRange secondsFromTo(double start, double end) {
        return fromTo(MediaTime::seconds(start), MediaTime::seconds(end));
    }
    static MediaTimeRange zero() { return {MediaTime::zero(), MediaTime::zero()}; }
    static MediaTimeRange invalid() { return {MediaTime::invalid(), MediaTime::invalid()}; }

    MediaTime end() const { return start + duration; }
    // Valid start and duration, duration in epoch 0 and not negative.
    bool isValid() const;
    bool isEmpty() const;
    // start <= t < end.
    bool contains(const MediaTime& t) const;
    bool containsRange(const MediaTimeRange& other) const;
    // The overlap; the zero range when the two do not overlap.
    MediaTimeRange intersection(const MediaTimeRange& other) const;
    // The smallest range that covers both (gaps included).
    MediaTimeRange unionWith(const MediaTimeRange& other) const;

    bool identical(const MediaTimeRange& o) const { return start.identical(o.start) && duration.identical(o.duration); }
    std::string debugString() const;
};

inline bool operator==(const MediaTimeRange& a, const MediaTimeRange& b) {
    return a.start == b.start && a.duration == b.duration;
}

// {"value","timescale","flags","epoch"} and {"start","duration"}; reading is strict (every member required,
// each must fit its field) and rebuilds the fields as written, without normalising.
// Readable forms for test failure messages.
std::ostream& operator<<(std::ostream& os, const MediaTime& t);
std::ostream& operator<<(std::ostream& os, const MediaTimeRange& r);

void to_json(nlohmann::json& j, const MediaTime& t);
void from_json(const nlohmann::json& j, MediaTime& t);
void to_json(nlohmann::json& j, const MediaTimeRange& r);
void from_json(const nlohmann::json& j, MediaTimeRange& r);

} // namespace vlm
