// One generation of a project's renders: the project, its own id (which names the render and photo folders),
// a frozen copy of the video sources as they were when the renders were planned, and the music chosen per
// render type, with the music provider the planner asks for this generation's tracks.
#pragma once

#include "Music/MusicProvider.h"
#include "Velmora/Models/Project/MusicAllocations.h"
#include "Velmora/Models/Project/VideoSources.h"

#include <QUuid>

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vlm {

struct RenderedInfo {
    QUuid projectId;
    QUuid uuid;
    MusicAllocations musicAllocations;
    // The render types whose movie of this generation was made without music: there was none to play. Made
    // again once music has come, while the jump is not approved.
    std::vector<RenderType> rendersWithoutMusic;
    // The seconds of music each of those movies needed (by render type id), so that a start can tell whether the
    // library now has a track long enough for it; none for movies recorded before they were kept.
    std::map<std::string, double> musicSecondsWithoutMusic;
    // A deep copy; absent when the project had no video sources.
    VideoSourcesRef videoSources;
    // Made afresh with each record made, reused or read (from the saved allocations); copies of the record
    // share it. Never written; plays no part in equality.
    std::shared_ptr<MusicProvider> musicProvider;

    // A new generation: fresh uuid, a deep copy of the sources, no music yet.
    static RenderedInfo make(const QUuid& projectId, const VideoSourcesRef& videoSources);
    // The same generation (same uuid and music) with its own copy of the sources.
    static RenderedInfo reusing(const RenderedInfo& other);

    // The plan assembly's music for this generation.
    std::shared_ptr<MusicSourcePicker> musicPicker() const;
    // A provider for the project that knows the allocations; the application's music folder when `files` is
    // null.
    static std::shared_ptr<MusicProvider> makeMusicProvider(const QUuid& projectId, const MusicAllocations& allocations,
                                                            std::shared_ptr<const MusicFiles> files = nullptr);

    bool madeWithoutMusic(const RenderType& type) const;
    // The seconds of music the type's movie made without music needed, when they are known.
    std::optional<double> musicSecondsNeeded(const RenderType& type) const;

    // "projectId", "uuid", "videoSources" (only when present), "musicAllocations", "rendersWithoutMusic" and
    // "musicSecondsWithoutMusic" (each only when not empty).
    nlohmann::json toJson() const;
    // Throws DecodeError for a missing id or a malformed "videoSources"; damaged music allocations read empty.
    static RenderedInfo fromJson(const nlohmann::json& json);

    bool operator==(const RenderedInfo& other) const;
};

// A project's rendered information as it reads it: kept as JSON when loaded and decoded on first use (it is
// a second copy of every clip, which a project list does not need). Until then, and when it turns out to be
// unreadable (logged), it is written back as it was read. Reads like a std::optional<RenderedInfo>.
class LazyRenderedInfo {
public:
    // The value of the file's key, decoded later under the given name ("renderedInfo").
    void setJson(nlohmann::json json, const char* key);
    // The same as compact JSON text (the start-up load keeps it as text: cheaper to make and to hold).
    void setText(std::string text, const char* key);
    const std::optional<RenderedInfo>& value() const;
    explicit operator bool() const { return value().has_value(); }
    const RenderedInfo* operator->() const { return &*value(); }
    const RenderedInfo& operator*() const { return *value(); }
    // Replaces what was read; false when the value is equal to the current one.
    bool assign(std::optional<RenderedInfo> value);
    // What the file gets: the JSON as read while undecoded or unreadable, the value's JSON, else none.
    std::optional<nlohmann::json> toJson() const;

private:
    // The JSON value, parsed from m_text when first wanted.
    const std::shared_ptr<const nlohmann::json>& json() const;
    mutable std::shared_ptr<const nlohmann::json> m_json;
    mutable std::optional<std::string> m_text;
    mutable std::optional<RenderedInfo> m_value;
    mutable bool m_unreadable = false;
    const char* m_key = "";
};

} // namespace vlm
