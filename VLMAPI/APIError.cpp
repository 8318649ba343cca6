#include "VLMAPI/APIError.h"

namespace vlm {

APIError APIError::requestFailed(std::optional<TransportError> underlying) {
    APIError e(Case::requestFailed);
    e.m_underlying = std::move(underlying);
    e.finish();
    return e;
}

APIError APIError::statusNotOK(int status) {
    APIError e(Case::statusNotOK);
    e.m_status = status;
    e.finish();
    return e;
}

APIError APIError::errorResponse(ErrorResponse response) {
    APIError e(Case::errorResponse);
    e.m_response = std::move(response);
    e.finish();
    return e;
}

APIError APIError::invalidURL() {
    APIError e(Case::invalidURL);
    e.finish();
    return e;
}

APIError APIError::decodingFailure() {
    APIError e(Case::decodingFailure);
    e.finish();
    return e;
}

APIError APIError::noDataInResponse() {
    APIError e(Case::noDataInResponse);
    e.finish();
    return e;
}

APIError APIError::noHTTPResponse() {
    APIError e(Case::noHTTPResponse);
    e.finish();
    return e;
}

void APIError::finish() { m_what = errorDescription(); }

std::string APIError::errorDescription() const {
    switch (m_case) {
    case Case::requestFailed:
        if (m_underlying)
            return "The request failed due to a network error: " + m_underlying->description;
        return "The request failed due to an unknown network error.";
    case Case::statusNotOK:
        return "Received a not OK status code: " + std::to_string(m_status);
    case Case::errorResponse:
        return m_response.description();
    case Case::invalidURL:
        return "The URL provided is invalid.";
    case Case::decodingFailure:
        return "Failed to decode the response data.";
    case Case::noDataInResponse:
        return "No data was returned in the response.";
    case Case::noHTTPResponse:
        return "The response was not an HTTP response.";
    }
    return {};
}

std::string APIError::caseDescription() const {
    switch (m_case) {
    case Case::requestFailed:
        return m_underlying ? "requestFailed(" + m_underlying->description + ")" : "requestFailed(nil)";
    case Case::statusNotOK:
        return "statusNotOK(" + std::to_string(m_status) + ")";
    case Case::errorResponse:
        return "errorResponse(" + m_response.description() + ")";
    case Case::invalidURL:
        return "invalidURL";
    case Case::decodingFailure:
        return "decodingFailure";
    case Case::noDataInResponse:
        return "noDataInResponse";
    case Case::noHTTPResponse:
        return "noHTTPResponse";
    }
    return {};
}

bool APIError::operator==(const APIError& other) const {
    return m_case == other.m_case && m_status == other.m_status && m_underlying == other.m_underlying &&
           m_response == other.m_response;
}

std::optional<int> apiErrorStatusCode(const std::exception& error) {
    if (const auto* api = dynamic_cast<const APIError*>(&error); api && api->kind() == APIError::Case::statusNotOK)
        return api->status();
    return std::nullopt;
}

std::optional<int> apiErrorStatusCode(std::exception_ptr error) {
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return apiErrorStatusCode(e);
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace vlm
