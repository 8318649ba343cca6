// Text operations by user-perceived character (extended grapheme cluster): slicing by position, prefix and
// suffix removal, truncation, counting, number parsing, Base64 and MD5 forms, random text. Texts are UTF-8
// std::strings; comparisons treat canonically equivalent sequences as equal. Stateless; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vlm::text {

// The characters of the text, each as its own UTF-8 string.
std::vector<std::string> characters(const std::string& s);
std::size_t count(const std::string& s);

// s[i]; i must lie within 0..count-1.
std::string at(const std::string& s, std::int64_t i);
// s[lower..<upper]: the last (upper - lower) of the first upper characters.
std::string slice(const std::string& s, std::int64_t lower, std::int64_t upper);
// s[lower...upper]
std::string sliceThrough(const std::string& s, std::int64_t lower, std::int64_t upper);
// s[...upper]: the first upper + 1 characters (upper + 1 must not be negative).
std::string prefixThrough(const std::string& s, std::int64_t upper);
// s[..<upper]: the first upper characters (upper must not be negative).
std::string prefixUpTo(const std::string& s, std::int64_t upper);
// s[lower...]: the last max(0, count - lower) characters.
std::string suffixFrom(const std::string& s, std::int64_t lower);

std::optional<std::string> nilIfEmpty(const std::string& s);
std::string capitalizingFirstLetter(const std::string& s);
bool hasPrefix(const std::string& s, const std::string& prefix);
bool hasSuffix(const std::string& s, const std::string& suffix);
std::string deletingPrefix(const std::string& s, const std::string& prefix);
std::string deletingSuffix(const std::string& s, const std::string& suffix);
// Case-sensitive search under canonical equivalence.
bool contains(const std::string& s, const std::string& other);
// Non-overlapping occurrences from the start; `of` must not be empty.
std::int64_t occurences(const std::string& s, const std::string& of);
// In place: the first `limit` characters plus the trailing text when the text is longer than limit.
void truncate(std::string& s, std::int64_t limit, const std::optional<std::string>& trailing = std::nullopt);

struct Range {
    std::int64_t location = 0;
    std::int64_t length = 0;
    bool operator==(const Range&) const = default;
};
// Location 0 and the count of characters (not UTF-16 units).
Range fullRange(const std::string& s);

// `length` characters from [a-zA-Z0-9], from the system's secure random source.
std::string random(std::int64_t length);
// 32 lower-case hex digits of the MD5 of the UTF-8 bytes.
std::string md5String(const std::string& s);
std::optional<std::string> toBase64(const std::string& s);
// Strict standard Base64 (padding required, no white space), then valid UTF-8; absent otherwise.
std::optional<std::string> fromBase64(const std::string& s);

// An optional sign and ASCII digits, fitting 64 bits.
std::optional<std::int64_t> parseInt(const std::string& s);
// parseInt's value written back gives exactly the text ("0", "42", "-7"; not "+7", "007", "-0").
bool isInteger(const std::string& s);
// strtof in the C locale: the whole text consumed, no leading white space.
std::optional<float> parseFloat(const std::string& s);

// The value's own description: "5", "1.5", "true".
std::string description(bool v);
std::string description(double v);
std::string description(float v);
std::string description(std::int64_t v);
inline std::string description(int v) {
    return description(std::int64_t(v));
}
inline std::string description(const std::string& v) {
    return v;
}

// The translation of the key in the application's tables; the key itself when there is none.
std::string localizedString(const std::string& key);

// The file manager's order of names: case-insensitive, runs of digits compared as numbers ("Card 2" <
// "Card 10", "clip2" < "clip10").
bool finderLess(const std::string& a, const std::string& b);

} // namespace vlm::text
