// The one error of every failed web-service call, with the fixed texts the user sees.
#pragma once

#include "VLMAPI/ErrorResponse.h"

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

namespace vlm {

// What went wrong below HTTP: the underlying error of APIError::requestFailed.
struct TransportError {
    enum class Code { timedOut, cancelled, tooManyRedirects, cannotConnect, connectionLost, insecureRedirect, tooLarge, cannotWriteFile, other };
    Code code = Code::other;
    std::string description; // the platform's sentence, e.g. "The request timed out."
    bool operator==(const TransportError&) const = default;
};

class APIError : public std::exception {
public:
    enum class Case { requestFailed, statusNotOK, errorResponse, invalidURL, decodingFailure, noDataInResponse, noHTTPResponse };

    static APIError requestFailed(std::optional<TransportError> underlying);
    static APIError statusNotOK(int status);
    static APIError errorResponse(ErrorResponse response);
    static APIError invalidURL();
    static APIError decodingFailure();
    static APIError noDataInResponse();
    static APIError noHTTPResponse();

    Case kind() const { return m_case; }
    int status() const { return m_status; }
    const std::optional<TransportError>& underlying() const { return m_underlying; }
    const ErrorResponse& response() const { return m_response; }

    // The user's sentence.
    std::string errorDescription() const;
    // The case and payload, e.g. "statusNotOK(500)".
    std::string caseDescription() const;
    const char* what() const noexcept override { return m_what.c_str(); }

    bool operator==(const APIError& other) const;

private:
    explicit APIError(Case c) : m_case(c) {}
    void finish();
    Case m_case;
    int m_status = 0;
    std::optional<TransportError> m_underlying;
    ErrorResponse m_response;
    std::string m_what;
};

// The status code of an APIError::statusNotOK; nothing for every other error.
std::optional<int> apiErrorStatusCode(const std::exception& error);
std::optional<int> apiErrorStatusCode(std::exception_ptr error);

} // namespace vlm
