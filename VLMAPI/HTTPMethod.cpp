/*
 * Maps methods to their wire names and back through one table, searched in either direction.
 */
#include "VLMAPI/HTTPMethod.h"

#include <array>

namespace vlm {

namespace {
// A new enum value needs a row here and a larger array size; without its row, rawName would answer
// "GET" for it.
constexpr std::array<std::pair<HTTPMethod, std::string_view>, 9> kMethods{{
    {HTTPMethod::get, "GET"},
    {HTTPMethod::put, "PUT"},
    {HTTPMethod::patch, "PATCH"},
    {HTTPMethod::post, "POST"},
    {HTTPMethod::delete_, "DELETE"},
    {HTTPMethod::head, "HEAD"},
    {HTTPMethod::options, "OPTIONS"},
    {HTTPMethod::trace, "TRACE"},
    {HTTPMethod::connect, "CONNECT"},
}};
} // namespace

std::string_view rawName(HTTPMethod method) {
    for (const auto& [m, name] : kMethods)
        if (m == method)
            return name;
    return "GET";
}

std::optional<HTTPMethod> httpMethodFromRaw(std::string_view text) {
    // Case matters: "get" matches no row.
    for (const auto& [m, name] : kMethods)
        if (name == text)
            return m;
    return std::nullopt;
}

} // namespace vlm
