// One hexadecimal digit's value, for the decoders of escapes in paths, queries and logs. Header only, so that the
// log package below this one can use it too.
#pragma once

namespace vlm {

// 0-15, or -1 for a character that is no hexadecimal digit.
constexpr int hexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

static_assert(hexDigitValue('0') == 0 && hexDigitValue('f') == 15 && hexDigitValue('F') == 15 && hexDigitValue('g') == -1);

} // namespace vlm
