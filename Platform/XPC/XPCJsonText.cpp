/*
 * Turns a JSON value into compact text by appending to the caller's string. A recursive walk picks
 * a branch by the value's type and writes brackets, commas, literals and integers itself; strings
 * and object keys share one routine that copies unescaped runs whole. What those two leave goes to
 * nlohmann's serializer, the only place where the UTF-8 error handler has an effect, so it is
 * passed down unchanged. Nothing is kept between calls.
 */
#include "Platform/XPC/XPCJsonText.h"

#include <charconv>
#include <cstring>

namespace vlm {

namespace {

using Json = nlohmann::json;

// What dump() writes for a value this file leaves to it.
void appendDumped(std::string& out, const Json& value, Json::error_handler_t onInvalidUtf8) {
    nlohmann::detail::serializer<Json> serializer(nlohmann::detail::output_adapter<char>(out), ' ', onInvalidUtf8);
    serializer.dump(value, false, false, 0);
}

template <class Number>
void appendNumber(std::string& out, Number value) {
    // The longest 64-bit numbers take 20 characters (-9223372036854775808, 18446744073709551615),
    // so to_chars cannot run out of room and its error code needs no check.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, std::size_t(end - digits));
}

// The escape of an ASCII byte, or none when it stands for itself.
const char* escapeOf(unsigned char c, char (&buffer)[8]) {
    switch (c) {
    case '\b':
        return "\\b";
    case '\t':
        return "\\t";
    case '\n':
        return "\\n";
    case '\f':
        return "\\f";
    case '\r':
        return "\\r";
    case '"':
        return "\\\"";
    case '\\':
        return "\\\\";
    default:
        break;
    }
    // Of the bytes left, JSON requires an escape only below 0x20; 0x7F stands for itself.
    if (c > 0x1F)
        return nullptr;
    static const char hex[] = "0123456789abcdef";
    std::memcpy(buffer, "\\u00", 4);
    buffer[4] = hex[c >> 4];
    buffer[5] = hex[c & 0xF];
    buffer[6] = '\0';
    return buffer;
}

// The bytes a string's text does not simply copy: the ones JSON escapes, and every byte of a multi-byte (or
// broken) UTF-8 sequence.
struct Plain {
    bool byte[256] = {};
    constexpr Plain() {
        for (int c = 0x20; c < 0x80; ++c)
            byte[c] = c != '"' && c != '\\';
    }
};
constexpr Plain plain;

} // namespace

void appendJsonString(std::string& out, const std::string& text, Json::error_handler_t onInvalidUtf8) {
    const auto* const begin = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = begin + text.size();
    const auto* p = begin;
    while (p != end && plain.byte[*p])
        ++p;
    // Everything before p is plain ASCII, so the search starts there. It must finish before
    // anything is appended, because the fallback writes the whole string itself, quotes included.
    for (const auto* q = p; q != end; ++q) {
        if (*q >= 0x80) {
            // UTF-8 (or bytes that are not) is decoded and checked by nlohmann.
            appendDumped(out, Json(text), onInvalidUtf8);
            return;
        }
    }
    out.reserve(out.size() + text.size() + 2);
    out += '"';
    out.append(text.data(), std::size_t(p - begin));
    // run marks the first byte not yet copied. For a"b, p stops at 1 and the a is already out; the
    // quote adds its escape and moves run to 2, and the append after the loop writes the b.
    const auto* run = p;
    char buffer[8];
    for (; p != end; ++p) {
        const char* escape = escapeOf(*p, buffer);
        if (!escape)
            continue;
        out.append(reinterpret_cast<const char*>(run), std::size_t(p - run));
        out += escape;
        run = p + 1;
    }
    out.append(reinterpret_cast<const char*>(run), std::size_t(end - run));
    out += '"';
}

void appendJsonText(std::string& out, const Json& value, Json::error_handler_t onInvalidUtf8) {
    switch (value.type()) {
    case Json::value_t::object: {
        const auto& members = value.get_ref<const Json::object_t&>();
        out += '{';
        bool first = true;
        for (const auto& [key, member] : members) {
            if (!first)
                out += ',';
            first = false;
            appendJsonString(out, key, onInvalidUtf8);
            out += ':';
            appendJsonText(out, member, onInvalidUtf8);
        }
        out += '}';
        return;
    }
    case Json::value_t::array: {
        const auto& items = value.get_ref<const Json::array_t&>();
        out += '[';
        bool first = true;
        for (const auto& item : items) {
            if (!first)
                out += ',';
            first = false;
            appendJsonText(out, item, onInvalidUtf8);
        }
        out += ']';
        return;
    }
    case Json::value_t::string:
        appendJsonString(out, value.get_ref<const std::string&>(), onInvalidUtf8);
        return;
    case Json::value_t::boolean:
        out += value.get<bool>() ? "true" : "false";
        return;
    case Json::value_t::number_integer:
        appendNumber(out, value.get<Json::number_integer_t>());
        return;
    // Kept apart from the signed case: a value above 9223372036854775807 would come out negative
    // if read as signed.
    case Json::value_t::number_unsigned:
        appendNumber(out, value.get<Json::number_unsigned_t>());
        return;
    case Json::value_t::null:
        out += "null";
        return;
    // Floats stay with nlohmann so that their digits match dump(), such as 1.0 for a whole number
    // and null for NaN.
    case Json::value_t::number_float:
    case Json::value_t::binary:
    case Json::value_t::discarded:
        break;
    }
    appendDumped(out, value, onInvalidUtf8);
}

std::string jsonText(const Json& value, Json::error_handler_t onInvalidUtf8) {
    std::string out;
    appendJsonText(out, value, onInvalidUtf8);
    return out;
}

} // namespace vlm
