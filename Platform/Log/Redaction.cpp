// The registered secrets and their removal from log lines. A web service or a peer may echo a secret in
// another form than it was sent: Base64 (an Authorization value), percent-encoded (a query), or with JSON
// escapes. Lines are read through one decoding of percent escapes and JSON escapes, in which the secret and its
// Base64 forms are looked for; each match is cut from the line as it was received.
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
    std::vector<std::string> forms; // the text and the parts of its Base64 forms that do not depend on neighbours
};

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
    Secret added{std::string(secret), base64Forms(std::string(secret))};
    added.forms.insert(added.forms.begin(), added.text);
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
    std::string decoded;
    std::vector<std::size_t> origin;
    decode(text, decoded, origin);
    std::vector<std::pair<std::size_t, std::size_t>> spans; // in the text as received
    for (const auto& secret : *secrets)
        for (const auto& form : secret.forms)
            for (auto at = decoded.find(form); at != std::string::npos; at = decoded.find(form, at + 1))
                spans.emplace_back(origin[at], origin[at + form.size()]);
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
