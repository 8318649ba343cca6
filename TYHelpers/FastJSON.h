// Parsing of large JSON files (projects, analyses) several times faster than nlohmann's own parser, into the
// same nlohmann values: what the SIMD parser cannot take, or any error, goes through nlohmann's parser, so
// results and error messages stay exactly those of nlohmann::json::parse.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

namespace vlm::json {

nlohmann::json parseFast(std::string_view text);

// The fast path alone: none where parseFast takes nlohmann's parser.
std::optional<nlohmann::json> tryParseFast(std::string_view text);

} // namespace vlm::json
