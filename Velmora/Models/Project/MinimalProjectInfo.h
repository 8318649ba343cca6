// The light read of a project file for backup and eviction: booking, creation time, approval and the end of
// the upload, without building the project. Any thread.
#pragma once

#include "VLMAPI/Booking.h"

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <optional>

namespace vlm {

struct MinimalProjectInfo {
    std::optional<Booking> booking;
    Date created;
    bool approved = false;
    std::optional<Date> uploadFinishedAt;

    // The record of a "project2.json" file; none (with an error line) when it cannot be read or decoded.
    static std::optional<MinimalProjectInfo> read(const std::filesystem::path& path);
    // Throws DecodingError.
    static MinimalProjectInfo fromJson(const nlohmann::json& json);
    // The four keys; booking and upload time left out when absent.
    nlohmann::json toJson() const;

    bool operator==(const MinimalProjectInfo&) const = default;
};

} // namespace vlm
