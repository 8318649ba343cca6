// The one output form of the system's JSON files: indented, keys in ascending order, slashes not escaped.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace vlm {

// The pretty form of a value; an ordered_json is written with its keys sorted too.
std::string prettyJSON(const nlohmann::json& value);
std::string prettyJSON(const nlohmann::ordered_json& value);

} // namespace vlm
