// The track each render type of one render generation received, kept in the project's rendered information.
#pragma once

#include "RenderTypes/Music.h"
#include "RenderTypes/RenderType.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <vector>

namespace vlm {

struct MusicAllocation {
    RenderType renderType;
    Music music;
    bool operator==(const MusicAllocation&) const = default;
};

struct MusicAllocations {
    std::vector<MusicAllocation> allocations;

    // The first entry's music for the render type.
    std::optional<Music> allocation(const RenderType& type) const;
    // A copy whose entry for the render type carries the music (replaced or added), sorted by render type id.
    MusicAllocations updated(const Music& music, const RenderType& type) const;
    MusicAllocations updated(const MusicSource& source, const RenderType& type) const {
        return updated(source.music, type);
    }

    bool operator==(const MusicAllocations&) const = default;
};

// {"allocations": [{"renderType", "music"}]}, every key required.
void to_json(nlohmann::json& j, const MusicAllocations& v);
void from_json(const nlohmann::json& j, MusicAllocations& v);

} // namespace vlm
