// The body of a 422 answer: for each refused request field, its messages.
#pragma once

#include "VLMAPI/JsonCoding.h"

#include <map>
#include <string>
#include <vector>

namespace vlm {

struct ErrorResponse {
    // Keys are left as the web service sends them (a map, not field names).
    std::map<std::string, std::vector<std::string>> errors;

    bool reports(const std::string& field, const std::string& message) const;
    // One line per (field, message): "field message", joined by line feeds.
    std::string description() const;

    static ErrorResponse fromJson(const nlohmann::json& json, const JsonCoding& coding);
    nlohmann::json toJson(const JsonCoding& coding) const;
    bool operator==(const ErrorResponse&) const = default;
};

} // namespace vlm
