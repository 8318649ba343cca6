/*
 * Reduces each group to at most one fitting variant, orders these by slug, shuffles them with a
 * generator seeded from the project id and takes the first. The selector holds nothing but that
 * id, so earlier calls do not influence later ones. The public entry point repeats this with
 * weaker demands until something fits.
 */
#include "Music/MusicSelector.h"

#include <algorithm>

namespace vlm {
namespace {

MediaTime millis(std::int64_t ms) { return MediaTime::seconds(static_cast<double>(ms) / 1000.0); }

// The group's first fitting variant (shortest first): longer than the range, or, with a crescendo, one whose
// crescendo can sit on the edit's crescendo with track to spare on both sides.
std::optional<Music> candidate(const MusicGroup& group, const std::optional<MediaTime>& creschendo,
                               const MediaTimeRange& range) {
    // Stops at the first fit, so the shortest-first order must already hold in the group.
    for (const auto& v : group.variants) {
        const auto key = v.fileKey();
        if (!key)
            continue;
        const MediaTime length = millis(v.durationMs);
        if (!creschendo) {
            // Strictly longer: a 60 s track is not taken for a 60 s range.
            if (length.toSeconds() > range.duration.toSeconds())
                return Music{*key, group.slug, v.title,
                             v.crescendosMs.empty() ? MediaTime::seconds(0) : millis(v.crescendosMs.front()), length};
            continue;
        }
        const MediaTime lead = *creschendo - range.start;
        const MediaTime tail = range.duration - lead;
        // Example: a 60 s range with the crescendo 20 s in has lead 20 and tail 40. In a 90 s
        // variant a crescendo at 15 s fails, while one at 45 s fits with 45 s after it.
        for (std::int64_t p : v.crescendosMs) {
            const MediaTime cm = millis(p);
            if (cm > lead && length - cm > tail)
                return Music{*key, group.slug, v.title, cm, length};
        }
    }
    return std::nullopt;
}

} // namespace

// The exact text matters, since another case or added braces would change the choice of existing
// projects. A text starting "AB" folds to 65, then 65 * 31 + 66 = 2081.
std::uint64_t MusicSelector::seed(const QUuid& projectId) {
    const QByteArray text = projectId.toString(QUuid::WithoutBraces).toUpper().toUtf8();
    std::uint64_t h = 0; // unsigned arithmetic wraps exactly as the signed fold would
    for (const char c : text)
        h = h * 31 + static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<unsigned char>(c)));
    return h;
}

std::optional<Music> MusicSelector::pick(const std::vector<const MusicGroup*>& groups,
                                         const std::optional<MediaTime>& creschendo,
                                         const MediaTimeRange& musicRange) const {
    std::vector<Music> candidates;
    for (const auto* g : groups)
        if (auto c = candidate(*g, creschendo, musicRange))
            candidates.push_back(std::move(*c));
    if (candidates.empty())
        return std::nullopt;
    // Makes the result independent of the order in which the groups arrive.
    std::sort(candidates.begin(), candidates.end(), [](const Music& a, const Music& b) { return a.slug < b.slug; });
    SeededGenerator generator{seed(m_projectId)};
    seededShuffle(candidates, generator);
    return candidates.front();
}

std::optional<Music> MusicSelector::select(const std::vector<MusicGroup>& groups,
                                           const std::set<std::string>& excluding,
                                           std::optional<MediaTime> creschendo,
                                           const MediaTimeRange& musicRange) const {
    // Pointers into the caller's vector, which outlives this call.
    std::vector<const MusicGroup*> all;
    std::vector<const MusicGroup*> allowed;
    for (const auto& g : groups) {
        all.push_back(&g);
        if (!excluding.contains(g.slug))
            allowed.push_back(&g);
    }
    if (auto m = pick(allowed, creschendo, musicRange))
        return m;
    // Repeating another render's track is preferred to giving up the crescendo.
    if (auto m = pick(all, creschendo, musicRange))
        return m;
    return pick(all, std::nullopt, musicRange);
}

} // namespace vlm
