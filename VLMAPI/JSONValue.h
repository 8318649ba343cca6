// One JSON value of any kind, for free-form device information. Keys of its objects are carried exactly as
// they stand, whatever coder writes the record around it.
#pragma once

#include "VLMAPI/JsonCoding.h"

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace vlm {

class JSONValue {
public:
    using Object = std::map<std::string, JSONValue>;
    using Array = std::vector<JSONValue>;
    enum class Kind { string, int_, double_, bool_, object, array, null };

    JSONValue() : m_value(nullptr) {}
    explicit JSONValue(std::string v) : m_value(std::move(v)) {}
    explicit JSONValue(std::int64_t v) : m_value(v) {}
    explicit JSONValue(double v) : m_value(v) {}
    explicit JSONValue(bool v) : m_value(v) {}
    explicit JSONValue(Object v) : m_value(std::move(v)) {}
    explicit JSONValue(Array v) : m_value(std::move(v)) {}

    Kind kind() const { return static_cast<Kind>(m_value.index()); }
    const std::string* string() const { return std::get_if<std::string>(&m_value); }
    const std::int64_t* integer() const { return std::get_if<std::int64_t>(&m_value); }
    const double* number() const { return std::get_if<double>(&m_value); }
    const bool* boolean() const { return std::get_if<bool>(&m_value); }
    const Object* object() const { return std::get_if<Object>(&m_value); }
    const Array* array() const { return std::get_if<Array>(&m_value); }

    // null, Boolean, a number that is exactly a 64-bit integer, any other number, text, object, array; any
    // other value fails with DecodingError "Unsupported JSON value".
    static JSONValue fromJson(const nlohmann::json& json);
    static JSONValue fromJson(const nlohmann::json& json, const JsonCoding&) { return fromJson(json); }
    nlohmann::json toJson() const;
    nlohmann::json toJson(const JsonCoding&) const { return toJson(); }

    // A record written with the plain coder (field names as they stand), read back as a value.
    template <class T>
    static JSONValue from(const T& record) {
        return fromJson(record.toJson(JsonCoding::plain()));
    }
    // The value read as a record with the plain coder; throws DecodingError.
    template <class T>
    T decode() const {
        return T::fromJson(toJson(), JsonCoding::plain());
    }

    // Same case and equal payloads; doubles by numeric equality (NaN never equal), int 1 != double 1.0.
    friend bool operator==(const JSONValue& a, const JSONValue& b);

private:
    std::variant<std::string, std::int64_t, double, bool, Object, Array, std::nullptr_t> m_value;
};

} // namespace vlm
