// The multipart upload's errors, their sorting into recoverable, unrecoverable and unknown, and the one-line
// texts that log lines show of any error (presigned addresses cut down to their host first).
#pragma once

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

namespace vlm {

class MultipartUploadFail : public std::exception {
public:
    enum class Case {
        partUploadFailed,
        missingETag,
        unrecoverableError,
        httpError,
        unableToGetFileSize,
        notAuthed,
        fileSizeChanged,
        invalidUploadURL,
        invalidResponse,
    };

    // The underlying error of partUploadFailed: a short read ("FileRead", -1) or the file system's error.
    static MultipartUploadFail partUploadFailed(int partNumber, std::string error);
    static MultipartUploadFail missingETag(int partNumber);
    static MultipartUploadFail unrecoverableError(std::string message);
    static MultipartUploadFail httpError(int statusCode);
    static MultipartUploadFail unableToGetFileSize();
    static MultipartUploadFail notAuthed();
    static MultipartUploadFail fileSizeChanged();
    static MultipartUploadFail invalidUploadURL();
    static MultipartUploadFail invalidResponse();

    Case kind() const { return m_case; }
    int partNumber() const { return m_partNumber; }
    int statusCode() const { return m_statusCode; }
    const std::string& message() const { return m_message; }
    // The case and its labelled payload, e.g. "httpError(statusCode: 503)".
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    MultipartUploadFail(Case c, std::string what) : m_case(c), m_what(std::move(what)) {}
    Case m_case;
    int m_partNumber = 0;
    int m_statusCode = 0;
    std::string m_message;
    std::string m_what;
};

enum class ErrorClassification { recoverable, unrecoverable, unknown };

std::string classificationName(ErrorClassification c);

// Cancellation: unknown. The upload's own errors by case (httpError by status: 408, 429 and 5xx recoverable,
// other 4xx unrecoverable). The web client's errors: a time-out, a lost or refused connection, or a status 408,
// 429 or 5xx is recoverable; any other status (a definite refusal), a credential missing or an address that
// cannot be built is unrecoverable; the rest (an answer that cannot be read) is unknown, since the request may
// have taken effect.
ErrorClassification classifyUploadError(std::exception_ptr error);

// One line for logs and the screen: "Cancelled" for a cancellation, "[domain code] description" for a
// DomainError, else the error's case and payload or its description; never an address or a signature.
std::string detailedDescription(std::exception_ptr error);
// Replaces every http(s) address in the text with "[url]" and every signature-like query value with
// "[redacted]".
std::string withoutAddresses(std::string text);

// Cuts every http(s) address in the text down to scheme and host: presigned addresses are credentials.
std::string withoutPresignedAddresses(std::string text);

} // namespace vlm
