/*
 * Sends one file in two steps: the API is told name, type, size and checksum and answers with a
 * signed id and a storage address, then the bytes go to that address. upload() runs both steps in
 * order and returns the signed id only once the second has succeeded. The file is read separately
 * in each step, so it must not change in between, or the bytes would no longer match what was
 * declared.
 */
#include "Velmora/Models/Api/DirectUpload.h"

#include "Platform/Log/Log.h"
#include "TYHelpers/Dependencies.h"
#include "Velmora/Models/Api/UploadChecksum.h"
#include "VLMAPI/APIClient.h"
#include "VLMAPI/APIRequest.h"
#include "VLMAPI/Endpoints.h"

#include <QFile>

#include <system_error>

namespace vlm {

// The details are nested under "blob", so the inner object is finished first and then placed in
// the outer one.
nlohmann::json UploadRequest::toJson(const JsonCoding& coding) const {
    JsonWriter b(coding);
    b.set("filename", blob.filename);
    b.set("contentType", blob.contentType);
    b.set("byteSize", blob.byteSize);
    b.set("checksum", blob.checksum);
    JsonWriter w(coding);
    w.set("blob", b.take());
    return w.take();
}

DirectUploadInfo DirectUploadInfo::fromJson(const nlohmann::json& json, const JsonCoding& coding) {
    JsonReader r(json, coding, "DirectUploadInfo");
    DirectUploadInfo info;
    info.url = r.required<QUrl>("url");
    const auto& headers = r.requiredValue("headers");
    if (!headers.is_object())
        throw DecodingError("Expected an object for key \"headers\"");
    // A header value that is not a string fails the whole answer. Skipping it would send the PUT
    // without a header the storage asked for.
    for (const auto& [name, value] : headers.items()) {
        if (!value.is_string())
            throw DecodingError("Expected a string for header \"" + name + "\"");
        info.headers.emplace_back(name, value.get<std::string>());
    }
    return info;
}

UploadResponse UploadResponse::fromJson(const nlohmann::json& json, const JsonCoding& coding) {
    JsonReader r(json, coding, typeName);
    return {r.required<std::string>("signedId"), r.required<DirectUploadInfo>("directUpload")};
}

const char* DirectUpload::Fail::what() const noexcept {
    switch (m_case) {
    case Case::unableToGetFileSize:
        return "unableToGetFileSize";
    case Case::notAuthed:
        return "notAuthed";
    case Case::invalidUploadURL:
        // Leaves the switch for the return below, so the function ends with a text on every path.
        break;
    }
    return "invalidUploadURL";
}

// An address without a host is refused first, whatever its scheme. Plain http passes only for the
// three loopback names, compared as text without any lookup, so another name that resolves to this
// machine is refused.
bool isAcceptableUploadURL(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == "https")
        return true;
    if (url.scheme() != "http")
        return false;
    // QUrl gives an IPv6 host without its brackets, so "[::1]" in an address compares as "::1"
    // here.
    const QString host = url.host();
    return host == "127.0.0.1" || host == "::1" || host == "localhost";
}

namespace {

// Function and line are passed in because the callers are lambdas, where the built-in function
// name would be that of the lambda.
void logAuthFailure(const char* function, int line) {
    vlm::log::write(log::Error, "Failed auth requesting direct upload", "DirectUpload.cpp", function, line);
}

} // namespace

DirectUpload::DirectUpload(std::filesystem::path path, MimeType mimeType)
    : m_path(std::move(path)), m_mimeType(mimeType), m_tokenProvider(Dependencies::get<TokenProviderKey>()) {}

QCoro::Task<std::string> DirectUpload::upload(std::function<void(float)> progress, CancellationToken token) {
    // A failure here throws out of upload(), so nothing is sent to storage without a valid answer.
    auto asking = getUploadURL(token);
    UploadResponse response = co_await std::move(asking);
    auto sending = sendFile(response.directUpload, std::move(progress), token);
    co_await std::move(sending);
    co_return response.signedId;
}

// The cheap checks come first: a file whose size cannot be read and a missing API key both fail
// before the file is hashed or a request is made. The parameter only cancels the request, while
// the API key comes from m_tokenProvider.
QCoro::Task<UploadResponse> DirectUpload::getUploadURL(CancellationToken token) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(m_path, ec);
    if (ec)
        throw Fail(Fail::Case::unableToGetFileSize);
    auto apiKey = m_tokenProvider->token();
    if (!apiKey)
        throw Fail(Fail::Case::notAuthed);
    UploadRequest body;
    body.blob.filename = m_path.filename().string();
    // Reads the file in chunks, so its size does not decide how much memory hashing takes.
    body.blob.checksum = md5Checksum(m_path, kChecksumChunkBytes);
    body.blob.contentType = mimeTypeText(m_mimeType);
    body.blob.byteSize = std::int64_t(size);
    auto endpoints = Dependencies::get<EndpointsKey>();
    auto request = APIRequest::withBody(HTTPMethod::post, endpoints->directUploads(), *apiKey, body);
    APIClient<UploadResponse> client(RequestTimeout::regular);
    auto fetching = client.fetch(request, false, [] { logAuthFailure("getUploadURL()", __LINE__); }, {}, token);
    co_return co_await std::move(fetching);
}

QCoro::Task<void> DirectUpload::sendFile(DirectUploadInfo info, std::function<void(float)> progress,
                                         CancellationToken token) {
    // The storage address comes from outside: the file goes only over TLS (or to this machine).
    if (!isAcceptableUploadURL(info.url))
        throw Fail(Fail::Case::invalidUploadURL);
    std::vector<HTTPHeader> headers;
    for (const auto& [field, value] : info.headers)
        headers.push_back({field, value});
    QFile file(QString::fromStdString(m_path.string()));
    if (!file.open(QIODevice::ReadOnly))
        throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory),
                                "Could not open " + m_path.filename().string());
    // readAll cannot report a failure and returns whatever it got, so error() has to be checked or
    // a shortened file could be sent.
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw std::system_error(std::make_error_code(std::errc::io_error), "Could not read " + m_path.filename().string());
    // Carries only the headers from the answer. The API key is not added, since this request goes
    // to the storage and not to the API.
    BaseAPIRequest request(HTTPMethod::put, info.url, std::move(headers), std::move(bytes));
    // Success is a 200, 201 or 204 whatever the storage writes in the body; every other status fails.
    auto core = std::make_shared<detail::ClientCore>(RequestTimeout::long_);
    auto sending = core->send(request.urlRequest(), false, [] { logAuthFailure("sendFile(to:progress:)", __LINE__); },
                              std::move(progress), token);
    co_await std::move(sending);
}

} // namespace vlm
