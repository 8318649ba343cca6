// The answer of a call whose reply carries nothing the caller needs: any well-formed JSON reads as it.
#pragma once

#include "VLMAPI/JsonCoding.h"

namespace vlm {

struct NoContent {
    static constexpr const char* typeName = "NoContent";
    static NoContent fromJson(const nlohmann::json&, const JsonCoding&) { return {}; }
    nlohmann::json toJson(const JsonCoding&) const { return nlohmann::json::object(); }
};

} // namespace vlm
