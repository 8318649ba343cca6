/*
 * Converts between Date and a count of seconds since 2001, and reads and writes such dates as JSON
 * members. Both readers go through fromSince2001. write goes through since2001 and sets nothing
 * for an absent date, which optional reads back as nullopt.
 */
#include "Velmora/Models/Project/ProjectDate.h"

#include <cmath>
#include <cstdint>

namespace vlm::projectDate {

namespace {
constexpr std::int64_t kNanos = 1'000'000'000;
constexpr std::int64_t k1970To2001 = 978'307'200;
} // namespace

double since2001(Date date) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(date.time_since_epoch()).count() -
                    k1970To2001 * kNanos;
    auto whole = ns / kNanos;
    auto rest = ns % kNanos;
    // Integer division truncates toward zero, so a time before 2001 can leave a negative
    // remainder. Borrowing one second turns it into a floor: -0.25 s becomes whole -1 and rest
    // 750000000.
    if (rest < 0) {
        rest += kNanos;
        whole -= 1;
    }
    return static_cast<double>(whole) + static_cast<double>(rest) / static_cast<double>(kNanos);
}

Date fromSince2001(double seconds) {
    if (!std::isfinite(seconds) || std::fabs(seconds) > 9.0e9)
        throw DecodingError("Date out of range");
    const double whole = std::floor(seconds);
    // Rounding can give a full 1000000000 here; adding it to the nanosecond total carries it into
    // the next second.
    const auto rest = std::llround((seconds - whole) * static_cast<double>(kNanos));
    const auto ns = (static_cast<std::int64_t>(whole) + k1970To2001) * kNanos + rest;
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::nanoseconds(ns)));
}

Date required(const JsonReader& reader, const std::string& field) {
    const auto* v = reader.find(field);
    if (!v)
        throw DecodingError("No value for key \"" + field + "\"");
    return fromSince2001(jsonDouble(*v, field));
}

std::optional<Date> optional(const JsonReader& reader, const std::string& field) {
    const auto* v = reader.find(field);
    if (!v)
        return std::nullopt;
    return fromSince2001(jsonDouble(*v, field));
}

void write(JsonWriter& writer, const std::string& field, const std::optional<Date>& date) {
    if (date)
        writer.set(field, since2001(*date));
}

} // namespace vlm::projectDate
