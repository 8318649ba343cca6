// A finished HTTP request as the API client sends it: address, method, headers in sending order, body,
// time-out, cache policy and where its redirects may lead.
#pragma once

#include "VLMAPI/HTTPMethod.h"

#include <QByteArray>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vlm {

struct URLRequest {
    enum class CachePolicy { useProtocolDefault, reloadIgnoringLocalCache };

    QUrl url;
    std::string method = "GET";
    std::vector<HTTPHeader> headers;
    std::optional<QByteArray> body;
    std::chrono::seconds timeout{60};
    CachePolicy cachePolicy = CachePolicy::useProtocolDefault;
    // Asked before each redirect is followed, with the address it names; a refusal fails the transfer
    // (insecureRedirect) before anything is sent there. Empty: only the client's own rules apply.
    std::function<bool(const QUrl&)> redirectAllowed;

    // Adds a header; a second value for the same field (any letter case) is joined to the first with a comma.
    void addValue(const std::string& value, const std::string& field);
    std::optional<std::string> value(const std::string& field) const;
    // Removes a header (any letter case).
    void removeValue(const std::string& field);
};

// Anything that can turn itself into a URLRequest; the client reads urlRequest() once per call.
class APIRequestBuilder {
public:
    virtual ~APIRequestBuilder() = default;
    virtual URLRequest urlRequest() = 0;
};

} // namespace vlm
