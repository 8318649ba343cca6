// "multipart/form-data" requests whose body a record writes part by part (MultipartEncodable). The request is
// finished once, when the client reads its urlRequest(): that adds "Content-Type" with the boundary and the
// closing delimiter.
#pragma once

#include "VLMAPI/APIRequest.h"

namespace vlm {

class MultipartAPIRequest;

class MultipartEncodable {
public:
    virtual ~MultipartEncodable() = default;
    // Appends the record's parts; may throw (a file that cannot be read).
    virtual void encode(MultipartAPIRequest& request) const = 0;
};

class MultipartAPIRequest : public BaseAPIRequest {
public:
    MultipartAPIRequest(HTTPMethod method, QUrl url, const std::string& token, const MultipartEncodable& body);
    MultipartAPIRequest(HTTPMethod method, QUrl url, std::vector<HTTPHeader> headers, std::optional<QByteArray> body);

    // Text parts declare UTF-8, the bytes they carry.
    void addTextField(const std::string& name, const std::string& value);
    void addFileField(const std::string& name, const std::string& filename, const QByteArray& data,
                      const std::string& mimeType);

    const std::string& boundary() const { return m_boundary; }
    URLRequest urlRequest() override;

private:
    std::string m_boundary;
    QByteArray m_httpBody;
    bool m_finished = false;
};

} // namespace vlm
