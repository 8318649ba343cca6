// HTTP methods and headers that request objects carry to the API client.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vlm {

enum class HTTPMethod { get, put, patch, post, delete_, head, options, trace, connect };

// "GET", "PUT", ...
std::string_view rawName(HTTPMethod method);
// Exact, case-sensitive match of a raw name; anything else gives no method.
std::optional<HTTPMethod> httpMethodFromRaw(std::string_view text);

struct HTTPHeader {
    std::string field;
    std::string value;
    bool operator==(const HTTPHeader&) const = default;
};

} // namespace vlm
