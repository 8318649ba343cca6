#include "VLMAPI/MultipartAPIRequest.h"

#include "VLMAPI/JsonCoding.h"

namespace vlm {

namespace {
std::string newBoundary() { return uuidText(QUuid::createUuid()); }

void append(QByteArray& out, const std::string& text) { out.append(text.data(), static_cast<qsizetype>(text.size())); }
} // namespace

MultipartAPIRequest::MultipartAPIRequest(HTTPMethod method, QUrl url, const std::string& token,
                                         const MultipartEncodable& body)
    : BaseAPIRequest(method, std::move(url), std::vector<HTTPHeader>{{"Authorization", token}}, std::nullopt),
      m_boundary(newBoundary()) {
    body.encode(*this);
}

MultipartAPIRequest::MultipartAPIRequest(HTTPMethod method, QUrl url, std::vector<HTTPHeader> headers,
                                         std::optional<QByteArray> body)
    : BaseAPIRequest(method, std::move(url), std::move(headers), std::move(body)), m_boundary(newBoundary()) {}

void MultipartAPIRequest::addTextField(const std::string& name, const std::string& value) {
    append(m_httpBody, "--" + m_boundary + "\r\n");
    append(m_httpBody, "Content-Disposition: form-data; name=\"" + name + "\"\r\n");
    append(m_httpBody, "Content-Type: text/plain; charset=UTF-8\r\n");
    append(m_httpBody, "Content-Transfer-Encoding: 8bit\r\n");
    append(m_httpBody, "\r\n");
    append(m_httpBody, value + "\r\n");
}

void MultipartAPIRequest::addFileField(const std::string& name, const std::string& filename, const QByteArray& data,
                                       const std::string& mimeType) {
    append(m_httpBody, "--" + m_boundary + "\r\n");
    append(m_httpBody, "Content-Disposition: form-data; name=\"" + name + "\"; filename=\"" + filename + "\"\r\n");
    append(m_httpBody, "Content-Type: " + mimeType + "\r\n");
    append(m_httpBody, "\r\n");
    m_httpBody.append(data);
    append(m_httpBody, "\r\n");
}

URLRequest MultipartAPIRequest::urlRequest() {
    if (!m_finished) {
        m_finished = true;
        m_headers.push_back({"Content-Type", "multipart/form-data; boundary=" + m_boundary});
        append(m_httpBody, "--" + m_boundary + "--");
    }
    URLRequest r = baseRequest();
    r.body = m_httpBody;
    for (const auto& h : m_headers)
        r.addValue(h.value, h.field);
    return r;
}

} // namespace vlm
