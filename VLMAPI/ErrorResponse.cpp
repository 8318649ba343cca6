/*
 * Turns a refusal body into a map of messages by field, and answers lookups or renders text from
 * it.
 */
#include "VLMAPI/ErrorResponse.h"

#include <algorithm>

namespace vlm {

bool ErrorResponse::reports(const std::string& field, const std::string& message) const {
    auto it = errors.find(field);
    return it != errors.end() && std::find(it->second.begin(), it->second.end(), message) != it->second.end();
}

std::string ErrorResponse::description() const {
    std::string out;
    for (const auto& [field, messages] : errors)
        for (const auto& m : messages) {
            // Separates lines without a trailing feed: "name" with "is short" and "is taken" gives
            // two lines, each starting with "name". An empty map gives empty text.
            if (!out.empty())
                out += '\n';
            out += field + " " + m;
        }
    return out;
}

ErrorResponse ErrorResponse::fromJson(const nlohmann::json& json, const JsonCoding& coding) {
    JsonReader r(json, coding, "ErrorResponse");
    const auto& errors = r.requiredValue("errors");
    // Checked first because the loop calls key(), which nlohmann iterators support on objects
    // alone.
    if (!errors.is_object())
        throw DecodingError("Expected an object for key \"errors\"");
    ErrorResponse out;
    for (auto it = errors.begin(); it != errors.end(); ++it)
        out.errors[it.key()] = JsonConvert<std::vector<std::string>>::get(it.value(), coding, it.key());
    return out;
}

nlohmann::json ErrorResponse::toJson(const JsonCoding&) const {
    return nlohmann::json{{"errors", errors}};
}

} // namespace vlm
