// The web service's raw-footage record and the body that attaches an uploaded archive to it, listing the
// imported files packed into the archive.
#pragma once

#include "VLMAPI/JsonCoding.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vlm {

struct RawFootage {
    static constexpr const char* typeName = "RawFootage";
    std::int64_t id = 0;
    std::int64_t bookingId = 0;
    bool completed = false;
    std::optional<Date> completedAt;
    std::optional<Date> notifiedAt;
    Date createdAt;
    Date updatedAt;
    static RawFootage fromJson(const nlohmann::json& json, const JsonCoding& coding);
    nlohmann::json toJson(const JsonCoding& coding) const;
};

struct RawFootageResponse {
    static constexpr const char* typeName = "RawFootageResponse";
    RawFootage rawFootage;
    static RawFootageResponse fromJson(const nlohmann::json& json, const JsonCoding& coding);
};

// One imported file as the web service names it: {"folder_name", "file_name"} on the wire.
struct RawFootageFile {
    std::string folderName;
    std::string fileName;
    nlohmann::json toJson(const JsonCoding& coding) const;
};

struct RawFootageUpdate {
    std::optional<std::string> zipFile; // the archive's blob signed id
    std::optional<std::vector<RawFootageFile>> files;
    nlohmann::json toJson(const JsonCoding& coding) const;
};

struct RawFootageUpdateRequest {
    RawFootageUpdate rawFootage;
    nlohmann::json toJson(const JsonCoding& coding) const;
};

} // namespace vlm
