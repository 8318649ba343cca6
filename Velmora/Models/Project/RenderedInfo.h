// One generation of a project's renders: the project, its own id (which names the render and photo folders),
// a frozen copy of the video sources as they were when the renders were planned, and the music chosen per
// render type.
#pragma once

#include "Velmora/Models/Project/MusicAllocations.h"
#include "Velmora/Models/Project/VideoSources.h"

#include <QUuid>

#include <nlohmann/json_fwd.hpp>

namespace vlm {

struct RenderedInfo {
    QUuid projectId;
    QUuid uuid;
    MusicAllocations musicAllocations;
    // A deep copy; absent when the project had no video sources.
    VideoSourcesRef videoSources;

    // A new generation: fresh uuid, a deep copy of the sources, no music yet.
    static RenderedInfo make(const QUuid& projectId, const VideoSourcesRef& videoSources);
    // The same generation (same uuid and music) with its own copy of the sources.
    static RenderedInfo reusing(const RenderedInfo& other);

    // "projectId", "uuid", "videoSources" (only when present), "musicAllocations".
    nlohmann::json toJson() const;
    // Throws DecodeError for a missing id or a malformed "videoSources"; damaged music allocations read empty.
    static RenderedInfo fromJson(const nlohmann::json& json);

    bool operator==(const RenderedInfo& other) const;
};

} // namespace vlm
