// The direct upload of one photo: a POST to "direct_uploads" describing the file (name, content type, size, MD5)
// answered with the blob's signed id, a storage address and the headers it needs, then one PUT of the whole file
// there with exactly those headers. Made for one file, used once on the main thread, then dropped; nothing is
// retried or kept between attempts.
#pragma once

#include "TYHelpers/Cancellation.h"
#include "Velmora/Models/Api/MimeType.h"
#include "VLMAPI/JsonCoding.h"
#include "VLMAPI/TokenProvider.h"

#include <QCoroTask>
#include <QUrl>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vlm {

struct UploadRequest {
    struct BlobDetails {
        std::string filename;
        std::string contentType;
        std::int64_t byteSize = 0;
        std::string checksum;
    };
    BlobDetails blob;
    nlohmann::json toJson(const JsonCoding& coding) const;
};

struct DirectUploadInfo {
    QUrl url;
    std::vector<std::pair<std::string, std::string>> headers; // in the answer's order
    static DirectUploadInfo fromJson(const nlohmann::json& json, const JsonCoding& coding);
};

struct UploadResponse {
    static constexpr const char* typeName = "UploadResponse";
    std::string signedId;
    DirectUploadInfo directUpload;
    static UploadResponse fromJson(const nlohmann::json& json, const JsonCoding& coding);
};

class DirectUpload {
public:
    class Fail : public std::exception {
    public:
        // invalidUploadURL: the storage address is neither https nor a loopback address; nothing is sent to it.
        enum class Case { unableToGetFileSize, notAuthed, invalidUploadURL };
        explicit Fail(Case c) : m_case(c) {}
        Case kind() const { return m_case; }
        const char* what() const noexcept override;
        bool operator==(const Fail& other) const { return m_case == other.m_case; }

    private:
        Case m_case;
    };

    DirectUpload(std::filesystem::path path, MimeType mimeType);

    // The blob signed id. Fails with Fail, the file system's std::system_error or the web client's APIError.
    QCoro::Task<std::string> upload(std::function<void(float)> progress = {}, CancellationToken token = {});
    QCoro::Task<UploadResponse> getUploadURL(CancellationToken token = {});
    QCoro::Task<void> sendFile(DirectUploadInfo info, std::function<void(float)> progress = {},
                               CancellationToken token = {});

private:
    std::filesystem::path m_path;
    MimeType m_mimeType;
    std::shared_ptr<TokenProvider> m_tokenProvider;
};

// Where presigned uploads may go: https anywhere, plain http only to this machine (the stand-ins of tests).
bool isAcceptableUploadURL(const QUrl& url);

} // namespace vlm
