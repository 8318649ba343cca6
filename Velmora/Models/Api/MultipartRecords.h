// The bodies and answers of a multipart upload's web-service calls (initiate, complete, abort) and the
// storage selector. Plain values; the web client's coders turn field names into snake case on the wire, while
// the progress file keeps PartURL's field names as they stand.
#pragma once

#include "Velmora/Models/Api/MimeType.h"
#include "VLMAPI/JsonCoding.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vlm {

enum class MultipartService { amazon, r2 };

std::string serviceText(MultipartService service);
// Exactly "amazon" or "r2".
std::optional<MultipartService> serviceFromText(const std::string& text);

struct MultipartInitiateRequest {
    std::string filename;
    std::string contentType;
    MultipartService service = MultipartService::amazon;
    std::uint64_t byteSize = 0;
    std::uint64_t partSize = 0;
    std::string checksum;
    nlohmann::json toJson(const JsonCoding& coding) const;
};

struct MultipartInitiateResponse {
    struct PartURL {
        std::int64_t partNumber = 0;
        std::string url;
        static PartURL fromJson(const nlohmann::json& json, const JsonCoding& coding);
        nlohmann::json toJson(const JsonCoding& coding) const;
        bool operator==(const PartURL&) const = default;
    };
    static constexpr const char* typeName = "MultipartInitiateResponse";
    std::string uploadId;
    std::string key;
    std::vector<PartURL> partUrls;
    static MultipartInitiateResponse fromJson(const nlohmann::json& json, const JsonCoding& coding);
};

struct MultipartCompleteRequest {
    struct CompletedPart {
        std::int64_t partNumber = 0;
        std::string etag;
        nlohmann::json toJson(const JsonCoding& coding) const;
    };
    std::string key;
    MultipartService service = MultipartService::amazon;
    std::vector<CompletedPart> parts;
    std::string filename;
    std::string contentType;
    std::uint64_t byteSize = 0;
    std::string checksum;
    nlohmann::json toJson(const JsonCoding& coding) const;
};

struct MultipartCompleteResponse {
    static constexpr const char* typeName = "MultipartCompleteResponse";
    std::string signedId;
    std::string key;
    static MultipartCompleteResponse fromJson(const nlohmann::json& json, const JsonCoding& coding);
};

struct MultipartAbortRequest {
    std::string key;
    MultipartService service = MultipartService::amazon;
    nlohmann::json toJson(const JsonCoding& coding) const;
};

} // namespace vlm
