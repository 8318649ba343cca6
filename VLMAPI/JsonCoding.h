// JSON coding of the web records: one set of strict readers and writers that every record uses, parameterised
// by the key style (snake case on the web, field names as they stand in local files) and the date form.
// Reading is strict: a missing or mistyped required member fails with DecodingError; unknown members are
// ignored; null counts as absent.
#pragma once

#include <QUrl>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vlm {

using Date = std::chrono::system_clock::time_point;

class DecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class KeyStyle { asIs, snakeCase };
enum class DateStyle { secondsSince1970, secondsSince2001, iso8601 };

struct JsonCoding {
    KeyStyle keys = KeyStyle::asIs;
    DateStyle dates = DateStyle::secondsSince2001;

    // Answers of the web service: snake-case keys, dates as seconds since 1970.
    static JsonCoding webResponse() { return {KeyStyle::snakeCase, DateStyle::secondsSince1970}; }
    // Request bodies: snake-case keys, dates as ISO 8601 text.
    static JsonCoding webRequest() { return {KeyStyle::snakeCase, DateStyle::iso8601}; }
    // Default coders: keys as they stand, dates as seconds since 2001.
    static JsonCoding plain() { return {KeyStyle::asIs, DateStyle::secondsSince2001}; }
};

// jump_on -> jumpOn; leading and trailing underscores kept; a key of one piece stays as it is.
std::string snakeToCamel(const std::string& key);
// jumpOn -> jump_on; a name without upper-case letters stays as it is.
std::string camelToSnake(const std::string& name);

double secondsSince1970(Date date);
Date dateFromSecondsSince1970(double seconds);
// 2024-05-01T12:00:00Z (UTC, whole seconds)
std::string iso8601(Date date);
std::optional<Date> dateFromIso8601(const std::string& text);

// Canonical 8-4-4-4-12 text in either letter case; nothing else.
std::optional<QUuid> uuidFromText(const std::string& text);
// Upper-case hyphenated text.
std::string uuidText(const QUuid& uuid);

// Reads the members of one JSON object under a coding.
class JsonReader {
public:
    // The most bytes kept of a text that is shown (a name, an e-mail, a product).
    static constexpr std::size_t maxOutsideTextBytes = 256;

    JsonReader(const nlohmann::json& value, JsonCoding coding, std::string context = {});

    const JsonCoding& coding() const { return m_coding; }
    // The member, or nullptr when missing or null.
    const nlohmann::json* find(const std::string& field) const;
    bool has(const std::string& field) const { return find(field) != nullptr; }

    template <class T>
    T required(const std::string& field) const {
        const auto* v = find(field);
        if (!v)
            throw DecodingError(fmt("No value for key \"", field, "\""));
        return convert<T>(*v, field);
    }
    template <class T>
    std::optional<T> optional(const std::string& field) const {
        const auto* v = find(field);
        if (!v)
            return std::nullopt;
        return convert<T>(*v, field);
    }
    // Optional member that reads as absent when it has the wrong type (tolerant fields).
    template <class T>
    std::optional<T> lenient(const std::string& field) const {
        try {
            return optional<T>(field);
        } catch (const DecodingError&) {
            return std::nullopt;
        }
    }
    // A text that the window shows (a name, an e-mail, a product, a title) as text::shownText makes it: without
    // control characters, kept to maxOutsideTextBytes (a longer one is cut on a character boundary, with a line
    // saying so).
    std::string shownText(const std::string& field) const;
    std::optional<std::string> optionalShownText(const std::string& field) const;
    // A nested object or list read by the caller.
    const nlohmann::json& requiredValue(const std::string& field) const;

    template <class T>
    T convert(const nlohmann::json& v, const std::string& field) const;

private:
    static std::string fmt(const std::string& a, const std::string& b, const std::string& c);
    const nlohmann::json* m_object = nullptr; // keys as they stand
    std::map<std::string, const nlohmann::json*> m_members; // snake-case keys, by their field names
    JsonCoding m_coding;
    std::string m_context;
};

// Writes the members of one JSON object under a coding; absent optionals are left out.
class JsonWriter {
public:
    explicit JsonWriter(JsonCoding coding) : m_coding(coding), m_object(nlohmann::json::object()) {}
    const JsonCoding& coding() const { return m_coding; }
    std::string key(const std::string& field) const;

    void set(const std::string& field, nlohmann::json value) { m_object[key(field)] = std::move(value); }
    void setDate(const std::string& field, Date date);
    void setDate(const std::string& field, const std::optional<Date>& date) {
        if (date)
            setDate(field, *date);
    }
    template <class T>
    void setOptional(const std::string& field, const std::optional<T>& value) {
        if (value)
            set(field, nlohmann::json(*value));
    }
    nlohmann::json dateValue(Date date) const;
    nlohmann::json take() { return std::move(m_object); }

private:
    JsonCoding m_coding;
    nlohmann::json m_object;
};

// Strict conversions used by JsonReader::convert.
bool jsonBool(const nlohmann::json& v, const std::string& field);
std::int64_t jsonInt(const nlohmann::json& v, const std::string& field);
double jsonDouble(const nlohmann::json& v, const std::string& field);
std::string jsonString(const nlohmann::json& v, const std::string& field);
Date jsonDate(const nlohmann::json& v, DateStyle style, const std::string& field);
QUuid jsonUuid(const nlohmann::json& v, const std::string& field);
QUrl jsonUrl(const nlohmann::json& v, const std::string& field);

template <class T>
struct JsonConvert;

template <>
struct JsonConvert<bool> {
    static bool get(const nlohmann::json& v, const JsonCoding&, const std::string& f) { return jsonBool(v, f); }
};
template <>
struct JsonConvert<std::int64_t> {
    static std::int64_t get(const nlohmann::json& v, const JsonCoding&, const std::string& f) { return jsonInt(v, f); }
};
template <>
struct JsonConvert<double> {
    static double get(const nlohmann::json& v, const JsonCoding&, const std::string& f) { return jsonDouble(v, f); }
};
template <>
struct JsonConvert<float> {
    static float get(const nlohmann::json& v, const JsonCoding&, const std::string& f) {
        return static_cast<float>(jsonDouble(v, f));
    }
};
template <>
struct JsonConvert<std::string> {
    static std::string get(const nlohmann::json& v, const JsonCoding&, const std::string& f) { return jsonString(v, f); }
};
template <>
struct JsonConvert<Date> {
    static Date get(const nlohmann::json& v, const JsonCoding& c, const std::string& f) { return jsonDate(v, c.dates, f); }
};
template <>
struct JsonConvert<QUuid> {
    static QUuid get(const nlohmann::json& v, const JsonCoding&, const std::string& f) { return jsonUuid(v, f); }
};
template <>
struct JsonConvert<QUrl> {
    static QUrl get(const nlohmann::json& v, const JsonCoding&, const std::string& f) { return jsonUrl(v, f); }
};
template <class T>
struct JsonConvert<std::vector<T>> {
    static std::vector<T> get(const nlohmann::json& v, const JsonCoding& c, const std::string& f) {
        if (!v.is_array())
            throw DecodingError("Expected an array for key \"" + f + "\"");
        std::vector<T> out;
        out.reserve(v.size());
        for (const auto& e : v) {
            if (e.is_null())
                throw DecodingError("Null element in \"" + f + "\"");
            out.push_back(JsonConvert<T>::get(e, c, f));
        }
        return out;
    }
};
// Records: T::fromJson(const nlohmann::json&, const JsonCoding&)
template <class T>
struct JsonConvert {
    static T get(const nlohmann::json& v, const JsonCoding& c, const std::string&) { return T::fromJson(v, c); }
};

template <class T>
T JsonReader::convert(const nlohmann::json& v, const std::string& field) const {
    return JsonConvert<T>::get(v, m_coding, field);
}

// Writes a record list.
template <class T>
nlohmann::json encodeList(const std::vector<T>& items, const JsonCoding& coding) {
    auto out = nlohmann::json::array();
    for (const auto& item : items)
        out.push_back(item.toJson(coding));
    return out;
}

} // namespace vlm
