/*
 * Converts times and time ranges to and from JSON through nlohmann's to_json and from_json hooks.
 * A range nests two time objects, so reading one runs the time reader twice, and each field of a
 * time goes through readInteger, which picks its check by how the number is stored. Failures leave
 * as nlohmann exceptions: a missing key from at(), a wrong kind as type_error 302, a value outside
 * the field as out_of_range 406. Both readers fill a local first, so the caller's object changes
 * only once the whole input is accepted.
 */
#include "Platform/Media/MediaTime.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <ostream>

namespace vlm {

namespace {

// One integer member, which must be present, a number, integral and inside the field's range.
template <class T>
T readInteger(const nlohmann::json& j, const char* key) {
    const nlohmann::json& v = j.at(key);
    const auto outOfRange = [&] {
        return nlohmann::json::out_of_range::create(
            406, std::string("member \"") + key + "\" does not fit its field", &v);
    };
    // nlohmann also reports unsigned values as integers, so this test has to come first: above
    // 2^63 - 1 they would turn negative when read as int64_t.
    if (v.is_number_unsigned()) {
        const auto u = v.get<uint64_t>();
        if (u > static_cast<uint64_t>(std::numeric_limits<T>::max()))
            throw outOfRange();
        return static_cast<T>(u);
    }
    if (v.is_number_integer()) {
        const auto i = v.get<int64_t>();
        if constexpr (std::is_unsigned_v<T>) {
            if (i < 0 || static_cast<uint64_t>(i) > std::numeric_limits<T>::max())
                throw outOfRange();
        } else {
            if (i < std::numeric_limits<T>::min() || i > std::numeric_limits<T>::max())
                throw outOfRange();
        }
        return static_cast<T>(i);
    }
    if (v.is_number_float()) {
        // A float is accepted only when it is exactly an integer of the field's range (300.0, not 300.5).
        const double d = v.get<double>();
        if (std::trunc(d) != d)
            throw nlohmann::json::type_error::create(
                302, std::string("member \"") + key + "\" is not an integer", &v);
        // For int64_t the maximum rounds to 2^63 as a double and adding 1.0 leaves it there, so >=
        // rejects 2^63 itself; for int32_t the limit is exactly 2147483648. Infinity passes the
        // trunc test and is stopped here, while NaN has already failed it.
        if (d < static_cast<double>(std::numeric_limits<T>::min()) ||
            d >= static_cast<double>(std::numeric_limits<T>::max()) + 1.0)
            throw outOfRange();
        return static_cast<T>(d);
    }
    throw nlohmann::json::type_error::create(
        302, std::string("member \"") + key + "\" must be a number, but is " + v.type_name(), &v);
}

} // namespace

void to_json(nlohmann::json& j, const MediaTime& t) {
    j = nlohmann::json::object();
    j["value"] = t.value;
    j["timescale"] = t.timescale;
    j["flags"] = t.flags;
    j["epoch"] = t.epoch;
}

void from_json(const nlohmann::json& j, MediaTime& t) {
    if (!j.is_object())
        throw nlohmann::json::type_error::create(302, std::string("a time must be an object, but is ") + j.type_name(), &j);
    MediaTime r;
    r.value = readInteger<int64_t>(j, "value");
    r.timescale = readInteger<int32_t>(j, "timescale");
    r.flags = readInteger<uint32_t>(j, "flags");
    r.epoch = readInteger<int64_t>(j, "epoch");
    t = r;
}

void to_json(nlohmann::json& j, const MediaTimeRange& r) {
    j = nlohmann::json::object();
    j["start"] = r.start;
    j["duration"] = r.duration;
}

void from_json(const nlohmann::json& j, MediaTimeRange& r) {
    if (!j.is_object())
        throw nlohmann::json::type_error::create(302, std::string("a time range must be an object, but is ") + j.type_name(), &j);
    MediaTimeRange out;
    out.start = j.at("start").get<MediaTime>();
    out.duration = j.at("duration").get<MediaTime>();
    r = out;
}

std::ostream& operator<<(std::ostream& os, const MediaTime& t) { return os << t.debugString(); }

std::ostream& operator<<(std::ostream& os, const MediaTimeRange& r) { return os << r.debugString(); }

} // namespace vlm
