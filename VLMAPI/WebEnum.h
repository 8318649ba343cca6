// Enumerations of the render model on the web: their stored texts, any other text fails the record.
#pragma once

#include "RenderTypes/ModelJSON.h"
#include "VLMAPI/JsonCoding.h"

namespace vlm {

template <class E>
E enumFromJson(const nlohmann::json& v, const std::string& field) {
    auto text = jsonString(v, field);
    if (auto e = enumFromText<E>(text))
        return *e;
    throw DecodingError("Cannot initialize " + std::string(EnumTexts<E>::name) + " from invalid String value " + text);
}

template <class E>
E requiredEnum(const JsonReader& r, const std::string& field) {
    return enumFromJson<E>(r.requiredValue(field), field);
}

template <class E>
std::optional<E> optionalEnum(const JsonReader& r, const std::string& field) {
    if (const auto* v = r.find(field))
        return enumFromJson<E>(*v, field);
    return std::nullopt;
}

template <class E>
std::string enumString(E value) {
    return std::string(enumText(value));
}

} // namespace vlm
