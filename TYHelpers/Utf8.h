// Well-formedness check for UTF-8 bytes (no overlong forms, no surrogates, nothing past U+10FFFF).
// Header-only so the byte-level camera-file readers can use it without linking the rest of TYHelpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vlm {

// Bytes of the well-formed sequence starting at b[i], or 0 when none starts there.
inline size_t validUtf8SequenceLength(std::span<const uint8_t> b, size_t i) {
    const uint8_t c = b[i];
    size_t n;
    uint32_t cp;
    if (c < 0x80) {
        return 1;
    } else if ((c & 0xE0) == 0xC0) {
        n = 1;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        n = 2;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        n = 3;
        cp = c & 0x07;
    } else {
        return 0;
    }
    for (size_t k = 1; k <= n; ++k) {
        if (i + k >= b.size() || (b[i + k] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (b[i + k] & 0x3F);
    }
    if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n + 1;
}

inline bool isValidUtf8(std::span<const uint8_t> b) {
    for (size_t i = 0; i < b.size();) {
        const size_t n = validUtf8SequenceLength(b, i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

inline bool isValidUtf8(std::string_view s) {
    return isValidUtf8(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
}

// The length of the longest prefix of at most `limit` bytes that ends on a character boundary.
inline size_t utf8CutPoint(std::string_view text, size_t limit) {
    if (text.size() <= limit)
        return text.size();
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return end;
}

} // namespace vlm
