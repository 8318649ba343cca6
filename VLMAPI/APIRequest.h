// Request objects, made per call and handed to APIClient::fetch. BaseAPIRequest is the plain request (the
// caller gives every header and the raw body); APIRequest is a JSON request to the web service, carrying the
// API key in "Authorization" and "Content-type: application/json"; MultipartAPIRequest is in its own header.
#pragma once

#include "VLMAPI/JsonCoding.h"
#include "VLMAPI/URLRequest.h"

#include <QByteArray>
#include <QUrl>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vlm {

// A body that cannot be written as JSON (a number that is not finite).
class EncodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class BaseAPIRequest : public APIRequestBuilder {
public:
    // With a token, the one header "Authorization" carrying the token unchanged; without, no header.
    BaseAPIRequest(HTTPMethod method, QUrl url, std::optional<std::string> token);
    BaseAPIRequest(HTTPMethod method, QUrl url, std::vector<HTTPHeader> headers, std::optional<QByteArray> body);

    const QUrl& url() const { return m_url; }
    HTTPMethod method() const { return m_method; }
    const std::vector<HTTPHeader>& headers() const { return m_headers; }
    void setHeaders(std::vector<HTTPHeader> headers) { m_headers = std::move(headers); }
    const std::optional<QByteArray>& body() const { return m_body; }
    void setBody(std::optional<QByteArray> body) { m_body = std::move(body); }

    URLRequest urlRequest() override;

protected:
    URLRequest baseRequest() const;

    QUrl m_url;
    HTTPMethod m_method;
    std::vector<HTTPHeader> m_headers;
    std::optional<QByteArray> m_body;
};

class APIRequest : public BaseAPIRequest {
public:
    using BaseAPIRequest::BaseAPIRequest;

    // The encoder every JSON body goes through: snake-case keys, dates as ISO 8601 text, compact.
    static JsonCoding defaultEncoder() { return JsonCoding::webRequest(); }
    // Writes a JSON value as a body; throws EncodingError for a number that is not finite.
    static QByteArray encodeBody(const nlohmann::json& body);

    // "Content-type: application/json", no body.
    static APIRequest json(HTTPMethod method, QUrl url);
    // "Authorization: <token>", then "Content-type: application/json", no body.
    static APIRequest authorized(HTTPMethod method, QUrl url, const std::string& token);
    // As above, with the body written by the default encoder.
    static APIRequest json(HTTPMethod method, QUrl url, const nlohmann::json& body);
    static APIRequest authorized(HTTPMethod method, QUrl url, const std::string& token, const nlohmann::json& body);

    // Records with toJson(const JsonCoding&).
    template <class Body>
    static APIRequest withBody(HTTPMethod method, QUrl url, const std::string& token, const Body& body) {
        return authorized(method, std::move(url), token, body.toJson(defaultEncoder()));
    }
    template <class Body>
    static APIRequest withBody(HTTPMethod method, QUrl url, const Body& body) {
        return json(method, std::move(url), body.toJson(defaultEncoder()));
    }
};

} // namespace vlm
