/*
 * Turns an exception into text for a log line. detailedDescription() answers a null or cancelled
 * error with fixed words and sends other text through withoutAddresses(), which copies it in one
 * pass from left to right and replaces addresses and signature values on the way.
 */
#include "Velmora/Models/Uploads/ErrorDetail.h"

#include "TYHelpers/DomainError.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace vlm {

namespace {

// Only the text is lowered, so the prefix must be given in lower case. The position must not lie
// beyond the end of the text, as the subtraction is unsigned.
bool ciStartsWith(std::string_view text, std::size_t at, std::string_view prefix) {
    if (text.size() - at < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[at + i])) != prefix[i])
            return false;
    return true;
}

// Closing quotes and brackets count as ends, so an address in parentheses becomes "([url])" with
// its bracket kept.
bool endsAddress(char c) {
    return std::isspace(static_cast<unsigned char>(c)) || c == '"' || c == '\'' || c == '<' || c == '>' || c == ')' ||
           c == ']' || c == '}';
}

} // namespace

std::string withoutAddresses(std::string text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (ciStartsWith(text, i, "https://") || ciStartsWith(text, i, "http://")) {
            std::size_t end = i;
            while (end < text.size() && !endsAddress(text[end]))
                ++end;
            out += "[url]";
            i = end;
            continue;
        }
        // Query parameters that sign a request may appear without their address (a quoted fragment).
        static constexpr std::array<std::string_view, 5> signatureKeys{
            "x-amz-signature=", "x-amz-credential=", "x-amz-security-token=", "signature=", "sig="};
        bool matched = false;
        for (const auto key : signatureKeys) {
            // The character before the key must not be a letter or digit, so "sig=" inside
            // "mysig=1" is left alone. Key and following parameters stay readable: "sig=ab&x=1"
            // becomes "sig=[redacted]&x=1".
            if (ciStartsWith(text, i, key) && (i == 0 || !std::isalnum(static_cast<unsigned char>(text[i - 1])))) {
                out.append(text, i, key.size());
                out += "[redacted]";
                i += key.size();
                while (i < text.size() && text[i] != '&' && !endsAddress(text[i]))
                    ++i;
                matched = true;
                break;
            }
        }
        if (!matched)
            out += text[i++];
    }
    return out;
}

std::string detailedDescription(std::exception_ptr error) {
    if (!error)
        return "no error";
    if (isCancellation(error))
        return "Cancelled";
    try {
        // Rethrowing is the way to get at the type behind an exception_ptr.
        std::rethrow_exception(error);
    } catch (const DomainError& e) {
        return withoutAddresses("[" + e.domain() + " " + std::to_string(e.code()) + "] " + e.description());
    } catch (...) {
    }
    return withoutAddresses(errorDescription(error));
}

} // namespace vlm
