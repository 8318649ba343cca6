// The registered secrets and their removal from log lines. A web service or a peer may echo a secret in
// another form than it was sent: Base64 (an Authorization value), percent-encoded (a query, also a query passed
// on inside another, encoded again), with JSON escapes, as hexadecimal digits of its bytes, or with its letters
// in another case. Lines are read as received and through up to four decodings of percent and JSON escapes; in
// each reading the secret and its hexadecimal form are looked for in any case, its Base64 forms as they are.
// Each match is cut from the line as it was received.
#include "Platform/Log/Log.h"
#include "TYHelpers/HexDigit.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace vlm::log {

namespace {

struct Secret {
    std::string text;
    std::vector<std::string> forms;       // the parts of its Base64 forms that do not depend on neighbours
    std::vector<std::string> foldedForms; // lower-case: the text and its hexadecimal digits, found in any case
};

// Decodings after the first that a line is read through: an escape inside an escape inside an escape is far
// beyond what any service echoes, and each reading costs a pass over the line.
constexpr int kMaxDecodings = 4;

char lowered(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

std::string loweredText(std::string_view text) {
    std::string out(text);
    for (auto& c : out)
        c = lowered(c);
    return out;
}

std::string hexDigits(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (const char b : bytes) {
        out.push_back(digits[std::uint8_t(b) >> 4]);
        out.push_back(digits[std::uint8_t(b) & 0xf]);
    }
    return out;
}

std::mutex g_secretsMutex;
std::shared_ptr<const std::vector<Secret>> g_secrets;

std::string base64(std::string_view bytes, bool urlSafe) {
    static constexpr char standard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    static constexpr char url[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    const char* alphabet = urlSafe ? url : standard;
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t group = std::uint32_t(std::uint8_t(bytes[i])) << 16;
        if (i + 1 < bytes.size())
            group |= std::uint32_t(std::uint8_t(bytes[i + 1])) << 8;
        if (i + 2 < bytes.size())
            group |= std::uint32_t(std::uint8_t(bytes[i + 2]));
        for (int c = 0; c < 4; ++c)
            out.push_back(alphabet[(group >> (18 - 6 * c)) & 0x3f]);
    }
    return out;
}

// Encoded at each of the three positions it can take within Base64's groups of three bytes, the secret always
// yields the same characters except at its two ends, where its bits share characters with its neighbours'.
std::vector<std::string> base64Forms(const std::string& secret) {
    std::vector<std::string> forms;
    for (const bool urlSafe : {false, true})
        for (std::size_t offset = 0; offset < 3; ++offset) {
            const std::string padded = std::string(offset, '\0') + secret + std::string(2, '\0');
            const auto encoded = base64(padded, urlSafe);
            const std::size_t first = (8 * offset + 5) / 6;
            const std::size_t end = (8 * (offset + secret.size())) / 6;
            if (end > first)
                forms.push_back(encoded.substr(first, end - first));
        }
    std::sort(forms.begin(), forms.end());
    forms.erase(std::unique(forms.begin(), forms.end()), forms.end());
    return forms;
}

// The text with percent escapes ("%2F") and JSON escapes ("\u002f", "\/", "\"") of ASCII characters decoded;
// origin[i] is where decoded character i begins in the text, origin[size] the text's end.
void decode(std::string_view text, std::string& decoded, std::vector<std::size_t>& origin) {
    decoded.clear();
    origin.clear();
    decoded.reserve(text.size());
    origin.reserve(text.size() + 1);
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        std::size_t length = 1;
        char value = c;
        if (c == '%' && i + 2 < text.size()) {
            const int high = hexDigitValue(text[i + 1]);
            const int low = hexDigitValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                value = char(high * 16 + low);
                length = 3;
            }
        } else if (c == '\\' && i + 1 < text.size()) {
            const char next = text[i + 1];
            if (next == 'u' && i + 5 < text.size()) {
                int code = 0;
                bool ok = true;
                for (std::size_t k = 2; k < 6 && ok; ++k) {
                    const int h = hexDigitValue(text[i + k]);
                    ok = h >= 0;
                    code = code * 16 + h;
                }
                if (ok && code < 0x80) {
                    value = char(code);
                    length = 6;
                }
            } else if (next == '/' || next == '"' || next == '\\') {
                value = next;
                length = 2;
            }
        }
        decoded.push_back(value);
        origin.push_back(i);
        i += length;
    }
    origin.push_back(text.size());
}

} // namespace

void addSecret(std::string_view secret) {
    if (secret.size() < kMinSecretLength)
        return;
    std::lock_guard lock(g_secretsMutex);
    auto next = g_secrets ? std::make_shared<std::vector<Secret>>(*g_secrets) : std::make_shared<std::vector<Secret>>();
    if (std::any_of(next->begin(), next->end(), [&](const Secret& s) { return s.text == secret; }))
        return;
    Secret added{std::string(secret), base64Forms(std::string(secret)),
                 {loweredText(secret), hexDigits(secret)}};
    next->push_back(std::move(added));
    if (next->size() > kMaxSecrets)
        next->erase(next->begin());
    g_secrets = std::move(next);
}

std::string redactSecrets(std::string text) {
    std::shared_ptr<const std::vector<Secret>> secrets;
    {
        std::lock_guard lock(g_secretsMutex);
        secrets = g_secrets;
    }
    if (!secrets)
        return text;
    std::vector<std::pair<std::size_t, std::size_t>> spans; // in the text as received
    // One reading of the line; at[i] is where its character i begins in the text as received, at[size] the end.
    std::string reading = text;
    std::vector<std::size_t> at(text.size() + 1);
    for (std::size_t i = 0; i <= text.size(); ++i)
        at[i] = i;
    std::string decoded;
    std::vector<std::size_t> origin;
    for (int decodings = 0;; ++decodings) {
        const std::string folded = loweredText(reading);
        for (const auto& secret : *secrets) {
            for (const auto& form : secret.forms)
                for (auto found = reading.find(form); found != std::string::npos; found = reading.find(form, found + 1))
                    spans.emplace_back(at[found], at[found + form.size()]);
            for (const auto& form : secret.foldedForms)
                for (auto found = folded.find(form); found != std::string::npos; found = folded.find(form, found + 1))
                    spans.emplace_back(at[found], at[found + form.size()]);
        }
        if (decodings == kMaxDecodings)
            break;
        decode(reading, decoded, origin);
        if (decoded.size() == reading.size())
            break; // nothing was decoded: the next reading would be this one
        for (auto& o : origin)
            o = at[o];
        reading.swap(decoded);
        at.swap(origin);
    }
    if (spans.empty())
        return text;
    std::sort(spans.begin(), spans.end());
    static constexpr std::string_view redacted = "[redacted]";
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    for (std::size_t i = 0; i < spans.size();) {
        auto [from, to] = spans[i];
        for (++i; i < spans.size() && spans[i].first < to; ++i)
            to = std::max(to, spans[i].second);
        out.append(text, copied, from - copied);
        out += redacted;
        copied = to;
    }
    out.append(text, copied, std::string::npos);
    return out;
}

} // namespace vlm::log
