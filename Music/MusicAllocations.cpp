/*
 * Looks up, replaces and serializes the music assigned to render types, held as a plain list that
 * is searched from the front. Both lookups and the map let the earliest entry of a render type
 * win, so the order of the list carries meaning. An update works on a copy and leaves the object
 * it is called on untouched.
 */
#include "Music/MusicAllocations.h"

#include "RenderTypes/ModelJSON.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace vlm {

std::optional<Music> MusicAllocations::allocation(const RenderType& renderType) const {
    for (const auto& a : allocations)
        if (a.renderType == renderType)
            return a.music;
    return std::nullopt;
}

std::optional<std::string> MusicAllocations::musicTitle(const RenderType& renderType) const {
    if (const auto m = allocation(renderType))
        return m->title;
    return std::nullopt;
}

MusicAllocations MusicAllocations::updated(const Music& music, const RenderType& renderType) const {
    // An empty optional never equals a value, so a render type without an entry always goes on to
    // get one.
    if (allocation(renderType) == music)
        return *this;
    MusicAllocations out;
    for (const auto& a : allocations)
        if (!(a.renderType == renderType))
            out.allocations.push_back(a);
    out.allocations.push_back({renderType, music});
    // With ids "a" and "c" held, adding "b" gives a, c, b, which the sort turns into a, b, c.
    // Entries of equal id keep their relative order.
    std::stable_sort(out.allocations.begin(), out.allocations.end(),
                     [](const MusicAllocation& a, const MusicAllocation& b) {
                         return a.renderType.id() < b.renderType.id();
                     });
    return out;
}

std::unordered_map<RenderType, Music> MusicAllocations::byRenderType() const {
    std::unordered_map<RenderType, Music> out;
    for (const auto& a : allocations)
        out.emplace(a.renderType, a.music); // the first entry wins
    return out;
}

nlohmann::json MusicAllocations::toJson() const {
    // Starting from an explicit array makes an empty list serialize as [] rather than null.
    nlohmann::json list = nlohmann::json::array();
    for (const auto& a : allocations)
        list.push_back({{"renderType", a.renderType}, {"music", a.music}});
    return {{"allocations", list}};
}

MusicAllocations MusicAllocations::fromJson(const nlohmann::json& j) {
    if (!j.is_object() || !j.contains("allocations") || !j.at("allocations").is_array())
        throw DecodeError("allocations", "Missing or invalid allocations");
    MusicAllocations out;
    for (const auto& entry : j.at("allocations")) {
        if (!entry.is_object() || !entry.contains("renderType") || !entry.contains("music"))
            throw DecodeError("allocations", "Allocation needs renderType and music");
        // Order and duplicates are kept as read, and one bad entry rejects the whole document
        // because the throw discards what was collected.
        out.allocations.push_back({entry.at("renderType").get<RenderType>(), entry.at("music").get<Music>()});
    }
    return out;
}

} // namespace vlm
