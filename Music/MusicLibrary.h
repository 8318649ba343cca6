// The music library's catalogue variants grouped into one group per piece of music (slug).
#pragma once

#include "VLMAPI/MusicVariant.h"

#include <string>
#include <vector>

namespace vlm {

struct MusicGroup {
    std::string slug;
    // Shortest first.
    std::vector<MusicVariant> variants;

    // The first variant's title, or the slug of an empty group.
    std::string title() const { return variants.empty() ? slug : variants.front().title; }
    bool operator==(const MusicGroup&) const = default;
};

class MusicLibrary {
public:
    // Groups by slug in slug order, each group's variants by duration (stable).
    static std::vector<MusicGroup> grouped(const std::vector<MusicVariant>& variants);
};

} // namespace vlm
