#include "Music/MusicLibrary.h"

#include <algorithm>
#include <map>

namespace vlm {

std::vector<MusicGroup> MusicLibrary::grouped(const std::vector<MusicVariant>& variants) {
    std::map<std::string, std::vector<MusicVariant>> bySlug;
    for (const auto& v : variants)
        bySlug[v.slug].push_back(v);
    std::vector<MusicGroup> out;
    for (auto& [slug, list] : bySlug) {
        std::stable_sort(list.begin(), list.end(),
                         [](const MusicVariant& a, const MusicVariant& b) { return a.durationMs < b.durationMs; });
        out.push_back({slug, std::move(list)});
    }
    return out;
}

} // namespace vlm
