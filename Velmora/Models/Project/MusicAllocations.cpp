/*
 * Looks up and replaces the music held for a render type, and converts the list to and from JSON.
 * An update leaves its own object alone and returns a changed copy sorted by render type id, while
 * reading keeps the order found in the JSON.
 */
#include "Velmora/Models/Project/MusicAllocations.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace vlm {

std::optional<Music> MusicAllocations::allocation(const RenderType& type) const {
    for (const auto& a : allocations)
        if (a.renderType == type)
            return a.music;
    return std::nullopt;
}

MusicAllocations MusicAllocations::updated(const Music& music, const RenderType& type) const {
    MusicAllocations copy;
    // Old entries of this type are dropped first, so the copy ends with exactly one. Given A, B
    // and new music for A, it holds B, then B, A, and sorts to A, B if A has the lower id.
    for (const auto& a : allocations)
        if (!(a.renderType == type))
            copy.allocations.push_back(a);
    copy.allocations.push_back({type, music});
    std::stable_sort(copy.allocations.begin(), copy.allocations.end(),
                     [](const auto& x, const auto& y) { return x.renderType.id() < y.renderType.id(); });
    return copy;
}

void to_json(nlohmann::json& j, const MusicAllocations& v) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& a : v.allocations)
        list.push_back({{"renderType", a.renderType}, {"music", a.music}});
    j = {{"allocations", std::move(list)}};
}

void from_json(const nlohmann::json& j, MusicAllocations& v) {
    json::requireObject(j, "MusicAllocations");
    v.allocations = json::required(j, "allocations", [](const nlohmann::json& list) {
        return json::array(list, [](const nlohmann::json& item) {
            json::requireObject(item, "MusicAllocation");
            return MusicAllocation{json::required(item, "renderType", json::get<RenderType>),
                                   json::required(item, "music", json::get<Music>)};
        });
    });
}

} // namespace vlm
