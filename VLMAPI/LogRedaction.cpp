#include "VLMAPI/LogRedaction.h"

#include "Platform/Log/Log.h"
#include "TYHelpers/Utf8.h"

#include <algorithm>
#include <cctype>
#include <string_view>

// Every rule here is a single forward scan over text already cut to a couple of kilobytes: bodies come from
// outside, and a backtracking regular expression over them costs a stack frame per character.

namespace vlm {

namespace {

constexpr const char* kRedacted = "[redacted]";
// Read past the cut so a secret or a bundle that crosses it is still recognised as a whole.
constexpr std::size_t kRedactionMargin = 512;
constexpr std::size_t kMinBundleRun = 80;

bool isSecretKey(std::string_view key) {
    std::string lower(key);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    static const char* const words[] = {"token", "key", "password", "secret", "p12", "authorization",
                                        "email", "mobile", "phone", "certificate"};
    return std::any_of(std::begin(words), std::end(words), [&](const char* w) { return lower.find(w) != std::string::npos; });
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isWordChar(char c) { return isDigit(c) || isAlpha(c) || c == '_'; }
bool isNameChar(char c) { return isWordChar(c) || c == '-'; }
bool isBundleChar(char c) { return isDigit(c) || isAlpha(c) || c == '+' || c == '/' || c == '='; }
bool isMailLocalChar(char c) { return isDigit(c) || isAlpha(c) || c == '.' || c == '_' || c == '%' || c == '+' || c == '-'; }
bool isMailDomainChar(char c) { return isDigit(c) || isAlpha(c) || c == '.' || c == '-'; }
bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The index just past the string that opens at `open` (a double quote), honouring backslash escapes; the end
// of the text when it is not closed.
std::size_t endOfQuoted(std::string_view text, std::size_t open) {
    for (std::size_t i = open + 1; i < text.size(); ++i) {
        if (text[i] == '\\')
            ++i;
        else if (text[i] == '"')
            return i + 1;
    }
    return text.size();
}

std::size_t skipBlanks(std::string_view text, std::size_t i) {
    while (i < text.size() && isBlank(text[i]))
        ++i;
    return i;
}

// The end of a secret member's value that starts at `i`, or npos when the value stays (structured, null,
// true, false, nothing). After a bare "Name:" the value runs to the end of the line (a header); otherwise to
// the next separator.
std::size_t endOfSecretValue(std::string_view text, std::size_t i, bool quotedKey, char separator) {
    if (i >= text.size())
        return std::string_view::npos;
    char c = text[i];
    if (c == '"')
        return endOfQuoted(text, i);
    if (c == '{' || c == '[' || c == '\r' || c == '\n')
        return std::string_view::npos;
    std::size_t end = i;
    if (!quotedKey && separator == ':') {
        while (end < text.size() && text[end] != '\r' && text[end] != '\n')
            ++end;
    } else {
        while (end < text.size() && !isBlank(text[end]) && std::string_view(",}]&;\"'\r\n").find(text[end]) == std::string_view::npos)
            ++end;
    }
    std::string_view token = text.substr(i, end - i);
    if (token.empty() || token == "null" || token == "true" || token == "false")
        return std::string_view::npos;
    return end;
}

// Values of members and headers named like a secret: "key": value, "Authorization: value", api_key=value.
std::string redactSecretMembers(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        std::size_t keyBegin, keyEnd, afterKey;
        bool quoted = c == '"';
        if (quoted) {
            afterKey = endOfQuoted(text, i);
            keyBegin = i + 1;
            keyEnd = afterKey > keyBegin && text[afterKey - 1] == '"' ? afterKey - 1 : afterKey;
        } else if (isNameChar(c) && (i == 0 || !isNameChar(text[i - 1]))) {
            afterKey = i;
            while (afterKey < text.size() && isNameChar(text[afterKey]))
                ++afterKey;
            keyBegin = i;
            keyEnd = afterKey;
        } else {
            out += c;
            ++i;
            continue;
        }
        std::size_t sep = skipBlanks(text, afterKey);
        bool member = sep < text.size() && (text[sep] == ':' || (!quoted && text[sep] == '=')) &&
                      isSecretKey(text.substr(keyBegin, keyEnd - keyBegin));
        if (member) {
            std::size_t valueBegin = skipBlanks(text, sep + 1);
            std::size_t valueEnd = endOfSecretValue(text, valueBegin, quoted, text[sep]);
            if (valueEnd != std::string_view::npos) {
                out.append(text.substr(i, valueBegin - i));
                bool keepQuotes = quoted || text[valueBegin] == '"';
                out += keepQuotes ? std::string("\"") + kRedacted + "\"" : std::string(kRedacted);
                i = valueEnd;
                continue;
            }
        }
        // Not a secret: the key goes out as it is; a quoted one is still scanned inside (a "note" may hold
        // "api_key=...").
        if (quoted) {
            out += c;
            ++i;
        } else {
            out.append(text.substr(i, afterKey - i));
            i = afterKey;
        }
    }
    return out;
}

// Runs of 80 or more base64 characters: certificate bundles, long keys.
std::string redactBundles(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (!isBundleChar(text[i])) {
            out += text[i++];
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && isBundleChar(text[end]))
            ++end;
        if (end - i >= kMinBundleRun)
            out += kRedacted;
        else
            out.append(text.substr(i, end - i));
        i = end;
    }
    return out;
}

// local@domain.tld, the local part as long as it reaches back, the domain up to its last ".xx" label.
std::string redactEmails(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0; // text[0, copied) is in out
    for (std::size_t at = text.find('@'); at != std::string_view::npos; at = text.find('@', at + 1)) {
        if (at < copied)
            continue;
        std::size_t begin = at;
        while (begin > copied && isMailLocalChar(text[begin - 1]))
            --begin;
        if (begin == at)
            continue;
        std::size_t run = at + 1;
        while (run < text.size() && isMailDomainChar(text[run]))
            ++run;
        std::size_t end = 0;
        for (std::size_t dot = at + 2; dot < run; ++dot) {
            if (text[dot] != '.')
                continue;
            std::size_t letters = dot + 1;
            while (letters < run && isAlpha(text[letters]))
                ++letters;
            if (letters - dot - 1 >= 2)
                end = letters;
        }
        if (end == 0)
            continue;
        out.append(text.substr(copied, begin - copied));
        out += "[email]";
        copied = end;
        at = end - 1;
    }
    out.append(text.substr(copied));
    return out;
}

// "+" digit, seven or more digits, blanks and hyphens, ending in a digit; or 3-3-3/4 digit groups with at
// most one blank or hyphen between groups, standing alone.
std::size_t phoneAt(std::string_view text, std::size_t i) {
    auto digitsFrom = [&](std::size_t p) {
        std::size_t n = 0;
        while (p + n < text.size() && isDigit(text[p + n]))
            ++n;
        return n;
    };
    if (text[i] == '+' && i + 1 < text.size() && isDigit(text[i + 1])) {
        std::size_t end = i + 2, lastDigit = i + 1;
        while (end < text.size() && (isDigit(text[end]) || text[end] == ' ' || text[end] == '-')) {
            if (isDigit(text[end]))
                lastDigit = end;
            ++end;
        }
        if (lastDigit + 1 - i >= 9)
            return lastDigit + 1;
        return std::string_view::npos;
    }
    if (!isDigit(text[i]) || (i > 0 && isWordChar(text[i - 1])))
        return std::string_view::npos;
    std::size_t p = i;
    for (int group = 0; group < 2; ++group) {
        for (int k = 0; k < 3; ++k, ++p)
            if (p >= text.size() || !isDigit(text[p]))
                return std::string_view::npos;
        if (p < text.size() && (text[p] == ' ' || text[p] == '-'))
            ++p;
    }
    std::size_t last = digitsFrom(p);
    if (last != 3 && last != 4)
        return std::string_view::npos;
    p += last;
    if (p < text.size() && isWordChar(text[p]))
        return std::string_view::npos;
    return p;
}

std::string redactPhones(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t end = phoneAt(text, i);
        if (end != std::string_view::npos) {
            out += "[phone]";
            i = end;
        } else {
            out += text[i++];
        }
    }
    return out;
}

// Valid UTF-8: no stray continuation bytes, no overlong forms, no surrogates, nothing past U+10FFFF.
bool isValidUtf8(const char* data, std::size_t size) {
    const auto* s = reinterpret_cast<const unsigned char*>(data);
    std::size_t i = 0;
    while (i < size) {
        unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t n;
        unsigned lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            n = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 2;
            if (c == 0xE0)
                lo = 0xA0;
            if (c == 0xED)
                hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3;
            if (c == 0xF0)
                lo = 0x90;
            if (c == 0xF4)
                hi = 0x8F;
        } else {
            return false;
        }
        if (i + n >= size)
            return false;
        if (s[i + 1] < lo || s[i + 1] > hi)
            return false;
        for (std::size_t k = 2; k <= n; ++k)
            if ((s[i + k] & 0xC0) != 0x80)
                return false;
        i += n + 1;
    }
    return true;
}

} // namespace

std::string redactText(const std::string& text) {
    return redactPhones(redactEmails(redactBundles(redactSecretMembers(text))));
}

std::string bodyTextForLog(const QByteArray& body) {
    if (body.isEmpty())
        return {};
    if (!isValidUtf8(body.constData(), std::size_t(body.size())))
        return "-";
    std::string_view whole(body.constData(), std::size_t(body.size()));
    // Cut first: only what can reach the line is looked at.
    std::string_view window = whole.substr(0, utf8CutPoint(whole, kMaxLoggedBodyBytes + kRedactionMargin));
    // Known credentials too, before the cut can split one.
    std::string text = log::redactSecrets(redactText(std::string(window)));
    std::size_t end = utf8CutPoint(text, kMaxLoggedBodyBytes);
    if (end == text.size() && window.size() == whole.size())
        return text;
    // What the line leaves out, counted in the body's own bytes.
    std::size_t left = end == text.size() ? whole.size() - window.size() : whole.size() - utf8CutPoint(whole, kMaxLoggedBodyBytes);
    return text.substr(0, end) + "... (" + std::to_string(left) + " more bytes)";
}

} // namespace vlm
