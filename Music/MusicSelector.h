// The deterministic choice of music for one project: the same project, library and constraints always give the
// same track, in every process.
#pragma once

#include "Music/MusicLibrary.h"
#include "Platform/Media/MediaTime.h"
#include "RenderTypes/Music.h"

#include <QUuid>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vlm {

// A linear congruential generator over the whole 64-bit state.
struct SeededGenerator {
    std::uint64_t state = 0;
    std::uint64_t next() {
        state = state * 25214903917ULL + 11ULL;
        return state;
    }
};

// Fisher-Yates from the front, each draw by Lemire's nearly divisionless method.
template <typename T>
void seededShuffle(std::vector<T>& items, SeededGenerator& generator) {
    const std::size_t n = items.size();
    if (n < 2)
        return;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const std::uint64_t a = n - i;
        unsigned __int128 m = static_cast<unsigned __int128>(generator.next()) * a;
        if (static_cast<std::uint64_t>(m) < a) {
            const std::uint64_t t = (0 - a) % a;
            while (static_cast<std::uint64_t>(m) < t)
                m = static_cast<unsigned __int128>(generator.next()) * a;
        }
        const auto r = static_cast<std::uint64_t>(m >> 64);
        if (r != 0)
            std::swap(items[i], items[i + r]);
    }
}

class MusicSelector {
public:
    explicit MusicSelector(QUuid projectId) : m_projectId(projectId) {}

    // The byte fold (h * 31 + b, wrapping) of the id's upper-case text.
    static std::uint64_t seed(const QUuid& projectId);

    // Tries the groups not avoided, then all groups, then all groups without the crescendo; nothing only when no
    // group has a variant with a checksum longer than the range.
    std::optional<Music> select(const std::vector<MusicGroup>& groups, const std::set<std::string>& excluding,
                                std::optional<MediaTime> creschendo, const MediaTimeRange& musicRange) const;

private:
    std::optional<Music> pick(const std::vector<const MusicGroup*>& groups, const std::optional<MediaTime>& creschendo,
                              const MediaTimeRange& musicRange) const;

    QUuid m_projectId;
};

} // namespace vlm
