/*
 * Compares the folder's sidecars with the catalogue, marking and later deleting what is absent.
 * The mark is stored in the sidecar, so the grace period continues across runs.
 */
#include "Music/MusicSync.h"

#include "Platform/Log/Log.h"

#include <set>

namespace vlm::musicSync {

std::vector<MusicVariant> downloadable(const std::vector<MusicVariant>& catalogue) {
    std::vector<MusicVariant> out;
    for (const auto& v : catalogue)
        if (v.isDownloadable())
            out.push_back(v);
    return out;
}

void reconcileDeletions(const MusicStore& store, const std::vector<MusicVariant>& downloadable, Date now) {
    std::set<std::string> current;
    for (const auto& v : downloadable)
        if (const auto key = v.fileKey())
            current.insert(*key);
    for (const auto& key : store.storedKeys()) {
        if (current.contains(key))
            continue;
        auto variant = store.sidecar(key);
        // Without a readable sidecar there is nowhere to keep a mark, so no grace period applies.
        if (!variant) {
            store.remove(key);
            continue;
        }
        // The first absence only marks: a variant marked on 1 June goes at the first run 30 days
        // later.
        if (!variant->missingSince) {
            variant->missingSince = now;
            store.writeSidecar(*variant);
        } else if (now - *variant->missingSince >= kMissingGrace) {
            store.remove(key);
            VLM_LOGI("Deleted expired music " + variant->slug + "/" + variant->name);
        }
    }
}

} // namespace vlm::musicSync
