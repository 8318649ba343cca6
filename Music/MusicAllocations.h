// The track each render type of a project received, kept with the project so its renders keep their music.
#pragma once

#include "RenderTypes/Music.h"
#include "RenderTypes/RenderType.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace vlm {

struct MusicAllocation {
    RenderType renderType;
    Music music;
    bool operator==(const MusicAllocation&) const = default;
};

struct MusicAllocations {
    std::vector<MusicAllocation> allocations;

    // The first entry of the render type counts.
    std::optional<Music> allocation(const RenderType& renderType) const;
    std::optional<std::string> musicTitle(const RenderType& renderType) const;
    // Unchanged when that music is already the render type's; otherwise one entry per render type, sorted by id.
    MusicAllocations updated(const Music& music, const RenderType& renderType) const;
    std::unordered_map<RenderType, Music> byRenderType() const;

    bool operator==(const MusicAllocations&) const = default;

    // {"allocations": [{"renderType", "music"}]}, every key required.
    nlohmann::json toJson() const;
    static MusicAllocations fromJson(const nlohmann::json& j);
};

} // namespace vlm
