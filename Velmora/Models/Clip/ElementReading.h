// Reading records straight off the SIMD parser's elements (the start-up load of project files). Every reader
// answers "none" for anything unusual, and the caller then reads the JSON value the usual way, so values and
// errors stay those of the JSON decoders.
#pragma once

#include <simdjson.h>

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

namespace vlm::element {

using Element = simdjson::dom::element;
using Type = simdjson::dom::element_type;

// The members named in `keys`, each found at most once (unknown members are passed over, as the decoders
// do); false when the element is not an object or a named member repeats.
template <std::size_t N>
bool members(const Element& e, const std::array<std::string_view, N>& keys,
             std::array<std::optional<Element>, N>& out) {
    simdjson::dom::object object;
    if (e.get_object().get(object) != simdjson::SUCCESS)
        return false;
    for (const auto [key, value] : object) {
        for (std::size_t i = 0; i < N; ++i) {
            if (key != keys[i])
                continue;
            if (out[i])
                return false;
            out[i] = value;
            break;
        }
    }
    return true;
}

// Missing or null: what the decoders read as an absent optional value.
inline bool absent(const std::optional<Element>& e) {
    return !e || e->is_null();
}

inline std::optional<double> number(const Element& e) {
    switch (e.type()) {
    case Type::INT64:
        return static_cast<double>(e.get_int64().value_unsafe());
    case Type::UINT64:
        return static_cast<double>(e.get_uint64().value_unsafe());
    case Type::DOUBLE:
        return e.get_double().value_unsafe();
    default:
        return std::nullopt;
    }
}

inline std::optional<std::string_view> string(const Element& e) {
    if (e.type() != Type::STRING)
        return std::nullopt;
    return e.get_string().value_unsafe();
}

inline std::optional<bool> boolean(const Element& e) {
    if (e.type() != Type::BOOL)
        return std::nullopt;
    return e.get_bool().value_unsafe();
}

// A whole number written as an integer inside T's range.
template <class T> std::optional<T> integer(const Element& e) {
    if (e.type() == Type::UINT64) {
        const auto u = e.get_uint64().value_unsafe();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
            return std::nullopt;
        return static_cast<T>(u);
    }
    if (e.type() != Type::INT64)
        return std::nullopt;
    const auto i = e.get_int64().value_unsafe();
    if constexpr (std::is_unsigned_v<T>) {
        if (i < 0 || static_cast<std::uint64_t>(i) > std::numeric_limits<T>::max())
            return std::nullopt;
    } else {
        if (i < std::numeric_limits<T>::min() || i > std::numeric_limits<T>::max())
            return std::nullopt;
    }
    return static_cast<T>(i);
}

// Absent stays absent; a value must read with `read`. False when it does not.
template <class T, class F> bool optional(const std::optional<Element>& e, std::optional<T>& out, F&& read) {
    if (absent(e))
        return true;
    out = read(*e);
    return out.has_value();
}

// Every item of an array read with `read` into `out`; false when the element is not an array or an item does
// not read.
template <class T, class F> bool every(const Element& e, std::vector<T>& out, F&& read) {
    simdjson::dom::array array;
    if (e.get_array().get(array) != simdjson::SUCCESS)
        return false;
    out.reserve(out.size() + array.size());
    for (const auto item : array) {
        auto value = read(item);
        if (!value)
            return false;
        out.push_back(std::move(*value));
    }
    return true;
}

} // namespace vlm::element
