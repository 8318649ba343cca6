/*
 * Converts between nlohmann values and JSONValue by recursing through objects and arrays. Numbers
 * are normalised on reading, so a whole double written out and read back becomes an integer and no
 * longer equals the original.
 */
#include "VLMAPI/JSONValue.h"

#include <cmath>

namespace vlm {

JSONValue JSONValue::fromJson(const nlohmann::json& json) {
    switch (json.type()) {
    case nlohmann::json::value_t::null:
        return JSONValue();
    case nlohmann::json::value_t::boolean:
        return JSONValue(json.get<bool>());
    case nlohmann::json::value_t::number_integer:
        return JSONValue(json.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned: {
        auto u = json.get<std::uint64_t>();
        // nlohmann parses non-negative integers as unsigned. Up to INT64_MAX they stay exact;
        // 9223372036854775808 is one too many and becomes a double.
        if (u <= static_cast<std::uint64_t>(INT64_MAX))
            return JSONValue(static_cast<std::int64_t>(u));
        return JSONValue(static_cast<double>(u));
    }
    case nlohmann::json::value_t::number_float: {
        double d = json.get<double>();
        // Whole numbers in range become integers: 3.0 gives 3, while 3.5 stays a double. The lower
        // bound, -2^63, is included, but 2^63 is excluded because casting it would overflow.
        if (std::isfinite(d) && std::trunc(d) == d && d >= -9.2233720368547758e18 && d < 9.2233720368547758e18)
            return JSONValue(static_cast<std::int64_t>(d));
        return JSONValue(d);
    }
    case nlohmann::json::value_t::string:
        return JSONValue(json.get<std::string>());
    case nlohmann::json::value_t::object: {
        Object o;
        for (auto it = json.begin(); it != json.end(); ++it)
            o.emplace(it.key(), fromJson(it.value()));
        return JSONValue(std::move(o));
    }
    case nlohmann::json::value_t::array: {
        Array a;
        for (const auto& e : json)
            a.push_back(fromJson(e));
        return JSONValue(std::move(a));
    }
    default:
        // Reached for nlohmann's binary and discarded kinds.
        throw DecodingError("Unsupported JSON value");
    }
}

nlohmann::json JSONValue::toJson() const {
    return std::visit(
        [](const auto& v) -> nlohmann::json {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Object>) {
                auto o = nlohmann::json::object();
                for (const auto& [k, e] : v)
                    o[k] = e.toJson();
                return o;
            } else if constexpr (std::is_same_v<T, Array>) {
                auto a = nlohmann::json::array();
                for (const auto& e : v)
                    a.push_back(e.toJson());
                return a;
            } else {
                return nlohmann::json(v);
            }
        },
        m_value);
}

bool operator==(const JSONValue& a, const JSONValue& b) {
    if (a.m_value.index() != b.m_value.index())
        return false;
    // Both sides hold the same alternative here, so b.number() can't be null.
    if (const auto* d = a.number())
        return *d == *b.number();
    // Objects and arrays compare their elements through this same operator, so a nested 1 and 1.0
    // differ too.
    return a.m_value == b.m_value;
}

} // namespace vlm
