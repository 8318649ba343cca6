/*
 * Two inverse conversions between raw name bytes and text fit for JSON: storedName escapes what is
 * not UTF-8, and nameFromStored undoes it or refuses a malformed escape.
 */
#include "Velmora/Models/Importer/StoredName.h"

#include "TYHelpers/Utf8.h"

#include <span>

namespace vlm {

namespace {
// Upper-case digits give -1 too, since storedName writes lower case.
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}
} // namespace

std::string storedName(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    const std::span<const uint8_t> b(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < b.size();) {
        // NUL is itself valid UTF-8, so it is tested apart and escaped; otherwise a plain NUL
        // would read back as an escape mark.
        if (const size_t n = validUtf8SequenceLength(b, i); n > 0 && b[i] != 0) {
            out.append(bytes.substr(i, n));
            i += n;
            continue;
        }
        out.push_back('\0');
        out.push_back(digits[b[i] >> 4]);
        out.push_back(digits[b[i] & 0xF]);
        ++i;
    }
    return out;
}

std::optional<std::string> nameFromStored(std::string_view stored) {
    if (stored.find('\0') == std::string_view::npos)
        return std::string(stored);
    std::string out;
    out.reserve(stored.size());
    for (size_t i = 0; i < stored.size(); ++i) {
        if (stored[i] != '\0') {
            out.push_back(stored[i]);
            continue;
        }
        // Both digits must lie inside the text: a NUL at index 0 needs a size of at least 3.
        if (i + 2 >= stored.size())
            return std::nullopt;
        const int hi = hexValue(stored[i + 1]);
        const int lo = hexValue(stored[i + 2]);
        const int byte = hi * 16 + lo;
        // An escaped 41 is refused, because ASCII bytes other than NUL are stored plainly.
        if (hi < 0 || lo < 0 || (byte != 0 && byte < 0x80))
            return std::nullopt;
        out.push_back(static_cast<char>(byte));
        i += 2;
    }
    return out;
}

} // namespace vlm
