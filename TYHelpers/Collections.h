// Small generic conveniences on lists, comparable values, type-erased values and results: they spare callers
// a bounds check, a clamp or a branch. Pure functions, except the list mutations, which change only their list.
#pragma once

#include <QVariant>

#include <algorithm>
#include <any>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

namespace vlm {

// The wrapped value of a user-info entry when it has that type.
std::optional<std::string> anyString(const std::any& value);
std::optional<std::int64_t> anyInt(const std::any& value);
std::optional<std::string> anyString(const QVariant& value);
std::optional<std::int64_t> anyInt(const QVariant& value);

template <class T>
std::optional<T> safeRemoveFirst(std::vector<T>& list) {
    if (list.empty())
        return std::nullopt;
    T first = std::move(list.front());
    list.erase(list.begin());
    return first;
}

// The file browser's order: letters without regard to case, runs of digits by value; stable.
std::vector<std::string> sortedFinderwise(std::vector<std::string> list);

// Removes the first element equal to `element`.
template <class T>
void removeElement(std::vector<T>& list, const T& element) {
    if (const auto it = std::find(list.begin(), list.end(), element); it != list.end())
        list.erase(it);
}
// Removes every element equal to any of `elements`; the rest keep their order.
template <class T>
void removeElements(std::vector<T>& list, const std::vector<T>& elements) {
    std::erase_if(list, [&](const T& e) { return std::find(elements.begin(), elements.end(), e) != elements.end(); });
}
// Each distinct element once, in no defined order.
template <class T>
std::vector<T> unique(const std::vector<T>& list) {
    const std::unordered_set<T> set(list.begin(), list.end());
    return {set.begin(), set.end()};
}

template <class Container>
auto safeAt(const Container& c, std::int64_t index) -> std::optional<typename Container::value_type> {
    if (index < 0 || std::uint64_t(index) >= std::uint64_t(std::size(c)))
        return std::nullopt;
    return *std::next(std::begin(c), index);
}

// The first maxLength elements (all when fewer); maxLength must not be negative.
template <class Container>
auto clipped(const Container& c, std::size_t maxLength) -> std::vector<typename Container::value_type> {
    const auto n = std::min<std::size_t>(maxLength, std::size(c));
    return {std::begin(c), std::next(std::begin(c), std::ptrdiff_t(n))};
}

// min(max(value, lower), upper).
template <class T>
constexpr T clamped(const T& value, const T& lower, const T& upper) {
    return std::min(std::max(value, lower), upper);
}

template <class T, class List>
bool isIn(const T& value, const List& list) {
    return std::find(std::begin(list), std::end(list), value) != std::end(list);
}

// A success value or an error.
template <class T, class E = std::exception_ptr>
class Result {
public:
    static Result success(T value) { return Result(std::in_place_index<0>, std::move(value)); }
    static Result failure(E error) { return Result(std::in_place_index<1>, std::move(error)); }

    bool isSuccess() const { return m_value.index() == 0; }
    bool isFailure() const { return m_value.index() == 1; }
    std::optional<T> successValue() const {
        return isSuccess() ? std::optional<T>(std::get<0>(m_value)) : std::nullopt;
    }
    std::optional<E> failureValue() const {
        return isFailure() ? std::optional<E>(std::get<1>(m_value)) : std::nullopt;
    }
    // A success without value, or the same failure.
    Result<std::monostate, E> voidResult() const {
        return isSuccess() ? Result<std::monostate, E>::success({}) : Result<std::monostate, E>::failure(std::get<1>(m_value));
    }

private:
    template <std::size_t I, class V>
    Result(std::in_place_index_t<I> i, V&& v) : m_value(i, std::forward<V>(v)) {}
    std::variant<T, E> m_value;
};

} // namespace vlm
