// One audio variant of a track in the web service's music catalogue, with the values the music code derives
// from it; MusicTracksResponse is the catalogue as the service sends it.
#pragma once

#include "VLMAPI/JsonCoding.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vlm {

struct MusicVariant {
    std::int64_t id = 0;
    std::string slug;
    std::string name;
    std::string title;
    std::optional<std::string> author;
    std::int64_t durationMs = 0;
    std::vector<std::int64_t> crescendosMs;
    std::optional<std::string> downloadUrl;
    std::optional<std::string> checksum;
    std::optional<Date> missingSince;

    double durationSeconds() const { return static_cast<double>(durationMs) / 1000.0; }
    std::vector<double> crescendoSeconds() const;
    bool isDownloadable() const { return checksum.has_value() && downloadUrl.has_value(); }
    // The checksum made safe as a file name; absent without a checksum.
    std::optional<std::string> fileKey() const;

    static MusicVariant fromJson(const nlohmann::json& json, const JsonCoding& coding);
    nlohmann::json toJson(const JsonCoding& coding) const;
    bool operator==(const MusicVariant&) const = default;
};

struct MusicTracksResponse {
    static constexpr const char* typeName = "MusicTracksResponse";
    std::vector<MusicVariant> musicTracks;
    static MusicTracksResponse fromJson(const nlohmann::json& json, const JsonCoding& coding);
    nlohmann::json toJson(const JsonCoding& coding) const;
};

// The file-safe form of a text is VLMHelpers' safeFilename (PhotoHelpers.h).

} // namespace vlm
