// The records of the local media API that viewer apps read: the jump list, its render and display entries,
// the dropzone's television settings and the Bonjour constants. Plain values; any thread.
#pragma once

#include "RenderTypes/IdentityAsset.h"
#include "RenderTypes/RenderType.h"

#include <nlohmann/json.hpp>

#include <QUuid>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace vlm {

namespace bonjour {
inline constexpr const char* serviceType = "_vlm-vid-publisher._tcp";
inline constexpr const char* apiVersionKey = "apiversion";
inline constexpr const char* vidServerIdKey = "vidserverid";
} // namespace bonjour

enum class DisplayState { available, preview, generating, locked };

template <>
struct EnumTexts<DisplayState> {
    static constexpr std::string_view name = "DisplayState";
    static constexpr std::array<std::pair<DisplayState, std::string_view>, 4> table{{
        {DisplayState::available, "available"},
        {DisplayState::preview, "preview"},
        {DisplayState::generating, "generating"},
        {DisplayState::locked, "locked"},
    }};
};

// Numeric comparison of version texts: digit runs by value, other characters one by one; <0, 0, >0.
int compareVersions(std::string_view a, std::string_view b);

struct RenderTypeInfo {
    RenderType renderType;
    bool rendered = false;
    bool operator==(const RenderTypeInfo&) const = default;
};

struct RenderDisplayInfo {
    RenderType renderType;
    DisplayState display = DisplayState::generating;
    bool operator==(const RenderDisplayInfo&) const = default;

    // Not rendered: generating; kind entitled: available; all edits previewed or highlights: preview; else locked.
    static RenderDisplayInfo derived(const RenderType& type, bool rendered, const std::vector<RenderKind>& entitled,
                                     TvPreviewDisplay previewDisplay);
};

struct ServerJumpInfo {
    std::optional<bool> preliminary = false;
    std::string name;
    QUuid uuid;
    std::chrono::system_clock::time_point processingFinishedAt;
    QUuid renderId;
    std::vector<std::string> featuredPhotos;
    bool preview = false;
    std::vector<RenderTypeInfo> renderTypeInfo;
    std::vector<RenderDisplayInfo> renderDisplayInfo;
    bool operator==(const ServerJumpInfo&) const = default;

    bool allRendersAvailable() const;
    bool anyRenderAvailable() const;
    // The display of the render type, absent when the jump has no such entry.
    std::optional<DisplayState> display(const RenderType& type) const;
};

struct TVDropzoneInfo {
    std::string name;
    std::int64_t tvAutoplayVolume = 0;
    std::int64_t tvManualplayVolume = 0;
    std::optional<double> customLandscapeOutroLength;
    std::optional<double> customPortraitOutroLength;
    bool operator==(const TVDropzoneInfo&) const = default;
};

struct JumpsResponse {
    static constexpr const char* apiVersion = "3.1.0";
    static constexpr const char* minimumClient = "3.0.0";

    std::string version = apiVersion;
    std::string minimumClientVersion = minimumClient;
    std::string vidServerId;
    std::optional<TVDropzoneInfo> tvInfo;
    std::vector<ServerJumpInfo> jumps;
    std::vector<std::string> posters;

    JumpsResponse() = default;
    JumpsResponse(std::vector<ServerJumpInfo> jumps, std::vector<std::string> posters,
                  std::optional<TVDropzoneInfo> tvInfo, std::string vidServerId);

    bool serverIsOutdated() const { return compareVersions(version, apiVersion) < 0; }
    bool clientIsOutdated() const { return compareVersions(apiVersion, minimumClientVersion) < 0; }
    const ServerJumpInfo* jump(const QUuid& id) const;

    // Keys sorted (nlohmann's object order), dates as seconds since 1970.
    nlohmann::json toJson() const;
    // An incompatible response reads as an empty list; a compatible one with a missing part throws.
    static JumpsResponse fromJson(const nlohmann::json& json);
};

// The reader's view of one render: available, generating or locked, with an identity of its own.
struct RenderTypeAvailability {
    enum class Availability { available, generating, locked };
    QUuid id = QUuid::createUuid();
    RenderType renderType;
    Availability availability = Availability::locked;
    RenderTypeAvailability(const RenderTypeInfo& info, bool entitled, bool previewsAllEdits);
    bool operator==(const RenderTypeAvailability&) const = default;
};

} // namespace vlm
