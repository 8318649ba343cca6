// Parsing of large JSON files (projects, analyses) several times faster than nlohmann's own parser, into the
// same nlohmann values: what the SIMD parser cannot take, or any error, goes through nlohmann's parser, so
// results and error messages stay exactly those of nlohmann::json::parse.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string_view>

namespace simdjson::dom {
class element;
}

namespace vlm::json {

nlohmann::json parseFast(std::string_view text);

// The fast path alone: none where parseFast takes nlohmann's parser.
std::optional<nlohmann::json> tryParseFast(std::string_view text);
// The same for text from outside with a nesting limit: also none when a container lies deeper than maxDepth
// containers (the root is at depth 1).
std::optional<nlohmann::json> tryParseFast(std::string_view text, std::size_t maxDepth);

// For readers that take some parts of a document straight from the SIMD parser's elements: calls `read` with
// the root element where parseFast takes the fast path and returns true; false (without calling it) where
// parseFast takes nlohmann's parser. The elements are valid during the call only.
bool withFastElement(std::string_view text, const std::function<void(const simdjson::dom::element&)>& read);
// Room the SIMD parser reads past the end of a text.
inline constexpr std::size_t kFastPadding = 64;
// The same for a text followed in memory by kFastPadding bytes that may be read: parsed where it lies,
// without the copy into a padded buffer.
bool withFastElementPadded(std::string_view text, const std::function<void(const simdjson::dom::element&)>& read);
// The value parseFast makes of an element.
nlohmann::json fromElement(const simdjson::dom::element& element);

} // namespace vlm::json
