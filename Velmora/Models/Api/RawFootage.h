// The body that attaches an uploaded archive to the web service's raw-footage record (VLMAPI/Jump.h), listing
// the imported files packed into the archive.
#pragma once

#include "VLMAPI/JsonCoding.h"
#include "VLMAPI/Jump.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vlm {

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
