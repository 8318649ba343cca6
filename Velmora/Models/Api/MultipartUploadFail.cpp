/*
 * Builds the upload's errors, decides which failures are worth another attempt, and turns any
 * exception into text fit for a log line. Both classifyUploadError and detailedDescription rethrow
 * the stored exception and let the catch clauses pick it out by type. The descriptions then pass
 * through withoutAddresses, so text quoted from lower layers loses its addresses and signatures
 * before anyone sees it. The functions keep no state between calls.
 */
#include "Velmora/Models/Api/MultipartUploadFail.h"

#include "TYHelpers/Cancellation.h"
#include "TYHelpers/DomainError.h"
#include "VLMAPI/APIError.h"

#include <fmt/format.h>

#include <system_error>
#include <array>
#include <cctype>
#include <string_view>

namespace vlm {

MultipartUploadFail MultipartUploadFail::partUploadFailed(int partNumber, std::string error) {
    // The text is formatted while error still holds its characters; the move into m_message has to
    // come after it.
    MultipartUploadFail f(Case::partUploadFailed,
                          fmt::format("partUploadFailed(partNumber: {}, error: {})", partNumber, error));
    f.m_partNumber = partNumber;
    f.m_message = std::move(error);
    return f;
}

MultipartUploadFail MultipartUploadFail::missingETag(int partNumber) {
    MultipartUploadFail f(Case::missingETag, fmt::format("missingETag(partNumber: {})", partNumber));
    f.m_partNumber = partNumber;
    return f;
}

MultipartUploadFail MultipartUploadFail::unrecoverableError(std::string message) {
    MultipartUploadFail f(Case::unrecoverableError, fmt::format("unrecoverableError(\"{}\")", message));
    f.m_message = std::move(message);
    return f;
}

MultipartUploadFail MultipartUploadFail::httpError(int statusCode) {
    MultipartUploadFail f(Case::httpError, fmt::format("httpError(statusCode: {})", statusCode));
    f.m_statusCode = statusCode;
    return f;
}

MultipartUploadFail MultipartUploadFail::unableToGetFileSize() { return {Case::unableToGetFileSize, "unableToGetFileSize"}; }
MultipartUploadFail MultipartUploadFail::notAuthed() { return {Case::notAuthed, "notAuthed"}; }
MultipartUploadFail MultipartUploadFail::fileSizeChanged() { return {Case::fileSizeChanged, "fileSizeChanged"}; }
MultipartUploadFail MultipartUploadFail::invalidUploadURL() { return {Case::invalidUploadURL, "invalidUploadURL"}; }
MultipartUploadFail MultipartUploadFail::invalidResponse() { return {Case::invalidResponse, "invalidResponse"}; }

std::string classificationName(ErrorClassification c) {
    switch (c) {
    case ErrorClassification::recoverable:
        return "recoverable";
    case ErrorClassification::unrecoverable:
        return "unrecoverable";
    case ErrorClassification::unknown:
        break;
    }
    return "unknown";
}

namespace {

// Sorts an HTTP status. 408 and 429 lie inside the 4xx range but are worth repeating, so they must
// be tested before it: 429 gives recoverable, 404 unrecoverable, 503 recoverable. A status outside
// 400 to 599, such as 302 or -1, is unknown.
ErrorClassification byStatus(int status) {
    if (status == 408 || status == 429)
        return ErrorClassification::recoverable;
    if (status >= 400 && status <= 499)
        return ErrorClassification::unrecoverable;
    if (status >= 500 && status <= 599)
        return ErrorClassification::recoverable;
    return ErrorClassification::unknown;
}

} // namespace

// The pointer must hold an exception, because rethrowing a null one is undefined. The answer
// steers retryingNetworkCall: only recoverable leads to another attempt, while unknown ends the
// call just as unrecoverable does.
ErrorClassification classifyUploadError(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return ErrorClassification::unknown;
    } catch (const MultipartUploadFail& f) {
        using C = MultipartUploadFail::Case;
        switch (f.kind()) {
        case C::httpError:
            return byStatus(f.statusCode());
        case C::unableToGetFileSize:
        case C::notAuthed:
        case C::fileSizeChanged:
        case C::invalidUploadURL:
            return ErrorClassification::unrecoverable;
        default:
            return ErrorClassification::unknown;
        }
    } catch (const APIError& e) {
        switch (e.kind()) {
        case APIError::Case::requestFailed: {
            // Without a transport error there is nothing to show that the network was at fault, so
            // the failure is not repeated.
            if (!e.underlying())
                return ErrorClassification::unknown;
            using T = TransportError::Code;
            switch (e.underlying()->code) {
            case T::timedOut:
            case T::connectionLost:
            case T::cannotConnect:
                return ErrorClassification::recoverable;
            // A transfer stopped by its cancellation token arrives here with the code cancelled
            // and is therefore not retried.
            default:
                return ErrorClassification::unknown;
            }
        }
        case APIError::Case::statusNotOK:
            return byStatus(e.status());
        case APIError::Case::errorResponse:
        case APIError::Case::invalidURL:
            return ErrorClassification::unrecoverable;
        default:
            return ErrorClassification::unknown;
        }
    } catch (...) {
        return ErrorClassification::unknown;
    }
}

std::string detailedDescription(std::exception_ptr error) {
    if (!error)
        return "no error";
    // Checked ahead of the type-based clauses, so whatever isCancellation recognises reads the
    // same in the log.
    if (isCancellation(error))
        return "Cancelled";
    std::string text;
    // The clauses run from special to general. MultipartUploadFail and std::system_error derive
    // from std::exception, so putting that clause earlier would lose their own wording, such as
    // the category and code of a system error.
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return "Cancelled";
    } catch (const DomainError& e) {
        text = "[" + e.domain() + " " + std::to_string(e.code()) + "] " + e.description();
    } catch (const MultipartUploadFail& f) {
        text = f.what();
    } catch (const APIError& e) {
        text = e.caseDescription();
        if (e.underlying() && !e.underlying()->description.empty())
            text += " " + e.underlying()->description;
    } catch (const std::system_error& e) {
        text = fmt::format("[{} {}] {}", e.code().category().name(), e.code().value(), e.what());
    } catch (const std::exception& e) {
        text = e.what();
    } catch (...) {
        text = "unknown error";
    }
    // Filtering once at the end covers every branch that fills text, including messages that came
    // from other libraries.
    return withoutAddresses(std::move(text));
}

// Keeps scheme, host and port and replaces what follows, up to a blank, quote or angle bracket. A
// host followed by /a?b=1 ends up as the host followed by /[redacted].
std::string withoutPresignedAddresses(std::string text) {
    for (std::size_t at = 0;;) {
        std::size_t scheme = text.find("://", at);
        if (scheme == std::string::npos)
            return text;
        std::size_t hostStart = scheme + 3;
        std::size_t hostEnd = text.find_first_of("/?# \t\r\n\"'<>", hostStart);
        // The host runs to the end of the text, so there is no path or query left to cut.
        if (hostEnd == std::string::npos)
            return text;
        std::size_t end = text.find_first_of(" \t\r\n\"'<>", hostEnd);
        if (end == std::string::npos)
            end = text.size();
        const std::string cut = "/[redacted]";
        text.replace(hostEnd, end - hostEnd, cut);
        // Continuing behind the inserted text makes the search move forward and leaves finished
        // addresses alone.
        at = hostEnd + cut.size();
    }
}

namespace {

// The prefix must be given in lower case, since only the text's characters are folded. The
// position must not exceed the text's length, or the unsigned subtraction would wrap around.
bool ciStartsWith(std::string_view text, std::size_t at, std::string_view prefix) {
    if (text.size() - at < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[at + i])) != prefix[i])
            return false;
    return true;
}

// Closing brackets count as an end so that an address in parentheses leaves its ")" in the text.
// The cast matters because isspace is undefined for negative char values.
bool endsAddress(char c) {
    return std::isspace(static_cast<unsigned char>(c)) || c == '"' || c == '\'' || c == '<' || c == '>' || c == ')' ||
           c == ']' || c == '}';
}

} // namespace

// Walks the text once and copies what it does not recognise. An address is tested first and
// swallowed whole, query included, so the signature keys below only matter for loose fragments. A
// comma or full stop directly after an address goes with it.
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
            // "mysig=1" does not match, while "&sig=1" does.
            if (ciStartsWith(text, i, key) && (i == 0 || !std::isalnum(static_cast<unsigned char>(text[i - 1])))) {
                // The key is copied from the text to keep its spelling, and only the value goes:
                // "X-Amz-Signature=ab12&n=1" becomes "X-Amz-Signature=[redacted]&n=1".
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


} // namespace vlm
