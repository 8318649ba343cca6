#include "VLMAPI/APIRequest.h"

#include <cmath>

namespace vlm {

BaseAPIRequest::BaseAPIRequest(HTTPMethod method, QUrl url, std::optional<std::string> token)
    : m_url(std::move(url)), m_method(method) {
    if (token)
        m_headers.push_back({"Authorization", *token});
}

BaseAPIRequest::BaseAPIRequest(HTTPMethod method, QUrl url, std::vector<HTTPHeader> headers, std::optional<QByteArray> body)
    : m_url(std::move(url)), m_method(method), m_headers(std::move(headers)), m_body(std::move(body)) {}

URLRequest BaseAPIRequest::baseRequest() const {
    URLRequest r;
    r.url = m_url;
    r.method = std::string(rawName(m_method));
    r.timeout = std::chrono::seconds(60);
    return r;
}

URLRequest BaseAPIRequest::urlRequest() {
    URLRequest r = baseRequest();
    r.body = m_body;
    for (const auto& h : m_headers)
        r.addValue(h.value, h.field);
    return r;
}

namespace {
void checkFinite(const nlohmann::json& v) {
    if (v.is_number_float() && !std::isfinite(v.get<double>()))
        throw EncodingError("Unable to encode a number that is not finite");
    if (v.is_structured())
        for (const auto& e : v)
            checkFinite(e);
}
} // namespace

QByteArray APIRequest::encodeBody(const nlohmann::json& body) {
    checkFinite(body);
    auto text = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

APIRequest APIRequest::json(HTTPMethod method, QUrl url) {
    return APIRequest(method, std::move(url), {{"Content-type", "application/json"}}, std::nullopt);
}

APIRequest APIRequest::authorized(HTTPMethod method, QUrl url, const std::string& token) {
    return APIRequest(method, std::move(url), {{"Authorization", token}, {"Content-type", "application/json"}}, std::nullopt);
}

APIRequest APIRequest::json(HTTPMethod method, QUrl url, const nlohmann::json& body) {
    return APIRequest(method, std::move(url), {{"Content-type", "application/json"}}, encodeBody(body));
}

APIRequest APIRequest::authorized(HTTPMethod method, QUrl url, const std::string& token, const nlohmann::json& body) {
    return APIRequest(method, std::move(url), {{"Authorization", token}, {"Content-type", "application/json"}},
                      encodeBody(body));
}

} // namespace vlm
