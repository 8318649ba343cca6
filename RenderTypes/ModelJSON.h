// Strict JSON coding shared by the render model and the dropzone settings: members are looked up by name,
// unknown members are ignored, nothing is defaulted, and an unknown enumeration text fails. Every failure is a
// DecodeError that names the coding path of the member that failed ("videoSteps[2].clip.type: ...").
#pragma once

#include <nlohmann/json.hpp>

#include <QUrl>
#include <QUuid>

#include <array>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vlm {

class DecodeError : public std::runtime_error {
public:
    DecodeError(std::string path, std::string reason)
        : std::runtime_error(path.empty() ? reason : path + ": " + reason), m_path(std::move(path)),
          m_reason(std::move(reason)) {}
    const std::string& path() const { return m_path; }
    const std::string& reason() const { return m_reason; }

private:
    std::string m_path;
    std::string m_reason;
};

// A value the JSON writer refuses (a NaN or infinite number).
class EncodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Stored texts of an enumeration: specialise with `static constexpr std::array<std::pair<E, std::string_view>, N>
// table` and `static constexpr std::string_view name`.
template <class E>
struct EnumTexts;

template <class E>
std::string_view enumText(E value) {
    for (const auto& [c, text] : EnumTexts<E>::table)
        if (c == value)
            return text;
    return {};
}

// Exact, case-sensitive match.
template <class E>
std::optional<E> enumFromText(std::string_view text) {
    for (const auto& [c, t] : EnumTexts<E>::table)
        if (t == text)
            return c;
    return std::nullopt;
}

template <class E>
std::vector<E> enumAllCases() {
    std::vector<E> all;
    for (const auto& entry : EnumTexts<E>::table)
        all.push_back(entry.first);
    return all;
}

namespace json {

using Json = nlohmann::json;

std::string joinPath(std::string_view parent, std::string_view child);
std::string indexPath(std::string_view parent, std::size_t index);

// Runs fn; any failure inside becomes a DecodeError under `path`.
template <class F>
auto at(std::string_view path, F&& fn) -> decltype(fn()) {
    try {
        return fn();
    } catch (const DecodeError& e) {
        throw DecodeError(joinPath(path, e.path()), e.reason());
    } catch (const std::exception& e) {
        throw DecodeError(std::string(path), e.what());
    }
}

void requireObject(const Json& j, std::string_view what);
const Json& member(const Json& j, const char* key); // throws "missing member"
// Present and not null.
const Json* optionalMember(const Json& j, const char* key);

bool toBool(const Json& j);
std::string toString(const Json& j);
double toDouble(const Json& j);
float toFloat(const Json& j);
int64_t toInt64(const Json& j);
int32_t toInt32(const Json& j);
// An absolute path ("/..."); a relative one fails.
std::filesystem::path toPath(const Json& j);
// A string that parses as a URL.
QUrl toUrl(const Json& j);
// The 36-character text form.
QUuid toUuid(const Json& j);
// Whether text is that form: five groups of 8, 4, 4, 4 and 12 hex digits joined by hyphens.
bool isUuidText(std::string_view text);
// The UUID of text in that form (either letter case), none for any other text: what QUuid::fromString reads,
// without its conversions (ids are read for every clip of every project at start-up).
std::optional<QUuid> uuidOfText(std::string_view text);

template <class E>
E toEnum(const Json& j) {
    const std::string text = toString(j);
    if (auto e = enumFromText<E>(text))
        return *e;
    throw DecodeError({}, "cannot initialize " + std::string(EnumTexts<E>::name) + " from invalid value \"" + text + "\"");
}

// The value of a required member, read with `read` (a function of const Json&).
template <class F>
auto required(const Json& j, const char* key, F&& read) {
    return at(key, [&] { return read(member(j, key)); });
}

// Absent when the member is missing or null.
template <class F>
auto optional(const Json& j, const char* key, F&& read) -> std::optional<decltype(read(j))> {
    return at(key, [&]() -> std::optional<decltype(read(j))> {
        if (const Json* v = optionalMember(j, key))
            return read(*v);
        return std::nullopt;
    });
}

template <class T>
T get(const Json& j) {
    return j.get<T>();
}

template <class F>
auto array(const Json& j, F&& read) {
    if (!j.is_array())
        throw DecodeError({}, std::string("expected an array, found ") + j.type_name());
    std::vector<decltype(read(j))> out;
    out.reserve(j.size());
    for (std::size_t i = 0; i < j.size(); ++i) {
        // The element's path is only spelled out when reading it failed.
        try {
            out.push_back(read(j[i]));
        } catch (...) {
            at('[' + std::to_string(i) + "]", []() -> decltype(read(j)) { throw; });
        }
    }
    return out;
}

// Writing.
Json number(double v, const char* key);  // refuses NaN and infinities
Json number(float v, const char* key);   // shortest decimal form of the float
Json path(const std::filesystem::path& p);
Json url(const QUrl& u);
Json uuid(const QUuid& u); // upper-case, with hyphens
template <class E>
Json text(E value) {
    return Json(std::string(enumText(value)));
}

// Shortest decimal form that reads back to the same double, whole numbers with ".0".
std::string shortestDouble(double v);

} // namespace json
} // namespace vlm
