// Number conversions, the floored modulo, presence tests on optionals and `times`: small pure helpers that
// the geometry types and the rest of the system share. Everything here is stateless and thread-safe.
#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace vlm {

using CGFloat = double;

// Any plain number that reads as the usual numeric types.
template <class T>
concept FloatConvertible = std::is_arithmetic_v<T> && !std::is_same_v<T, bool>;

template <FloatConvertible T>
constexpr double toDouble(T v) {
    return static_cast<double>(v);
}
template <FloatConvertible T>
constexpr float toFloat(T v) {
    return static_cast<float>(static_cast<double>(v));
}
template <FloatConvertible T>
constexpr CGFloat toCGFloat(T v) {
    return static_cast<CGFloat>(v);
}
// Rounded down first, so -2.5 gives -3 (toInt64 truncates and gives -2).
template <FloatConvertible T>
inline std::int64_t toInt(T v) {
    return static_cast<std::int64_t>(std::lrint(std::floor(static_cast<double>(v))));
}
// The value must be finite and fit 64 bits.
template <FloatConvertible T>
inline std::int64_t toInt64(T v) {
    return static_cast<std::int64_t>(std::trunc(static_cast<double>(v)));
}

// Floored modulo: never negative for a non-zero divisor; NaN for a zero floating divisor.
inline double floorMod(double a, double b) {
    const double r = std::fmod(a, b);
    return r >= 0 ? r : std::fabs(b) + r;
}
inline float floorMod(float a, float b) {
    const float r = std::fmod(a, b);
    return r >= 0 ? r : std::fabs(b) + r;
}
// b must not be 0; INT64_MIN with -1 is outside its range.
inline std::int64_t floorMod(std::int64_t a, std::int64_t b) {
    const std::int64_t r = a % b;
    return r >= 0 ? r : r + (b < 0 ? -b : b);
}
inline int floorMod(int a, int b) {
    return static_cast<int>(floorMod(static_cast<std::int64_t>(a), static_cast<std::int64_t>(b)));
}

// Presence tests.
template <class T>
constexpr bool isNil(const std::optional<T>& o) {
    return !o.has_value();
}
template <class T>
constexpr bool isNotNil(const std::optional<T>& o) {
    return o.has_value();
}
template <class T>
constexpr bool isPresent(const std::optional<T>& o) {
    return o.has_value();
}
// An empty text is not present.
inline bool isPresent(const std::optional<std::string>& o) {
    return o.has_value() && !o->empty();
}
// A text of blanks is not blank.
inline bool isNilOrBlank(const std::optional<std::string>& o) {
    return !o.has_value() || o->empty();
}
inline bool isNilOrFalse(const std::optional<bool>& o) {
    return !o.has_value() || !*o;
}
template <class Bytes>
    requires requires(const Bytes& b) { b.empty(); }
bool isNilOrEmpty(const std::optional<Bytes>& o) {
    return !o.has_value() || o->empty();
}

// Calls fn n times in order and collects the results; n < 1 gives an empty list without calling fn.
template <class Fn>
auto times(std::int64_t n, Fn&& fn) -> std::vector<std::invoke_result_t<Fn>> {
    std::vector<std::invoke_result_t<Fn>> out;
    if (n < 1)
        return out;
    out.reserve(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i)
        out.push_back(fn());
    return out;
}

} // namespace vlm
