/*
 * Turns the variants read from the music folder into sorted groups and reports the library's state
 * to MusicHealth. Reloads are driven by the notification the downloader posts, and each one
 * rebuilds the groups from the folder instead of patching them. Listeners hear of it only if the
 * result differs.
 */
#include "Music/MusicLibrary.h"

#include "Music/MusicHealth.h"
#include "TYHelpers/Dependencies.h"

#include <algorithm>

#include "Music/MusicDownloader.h"
#include "Music/MusicStore.h"
#include "TYObserver/TYObserver.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <map>

namespace vlm {

MusicLibrary::MusicLibrary(std::shared_ptr<const MusicStore> store, QObject* parent)
    : QObject(parent), m_store(std::move(store)) {
    // Deferred so that whoever creates the library can connect to groupsChanged before the first
    // load emits it. With this object as the context, the call is dropped if the library is
    // destroyed first.
    QTimer::singleShot(0, this, [this] {
        reload();
        // The observer's callback checks a guarded pointer, which turns null when the library is
        // destroyed.
        QPointer<MusicLibrary> weak(this);
        m_changeObserver = TYObserver::make(MusicDownloader::libraryChangedNotification, nullptr,
                                            [weak](const Notification&) {
                                                if (weak)
                                                    weak->reload();
                                            });
    });
}

MusicLibrary::~MusicLibrary() = default;

void MusicLibrary::reload() {
    const auto variants = m_store->loadAll();
    setGroups(grouped(variants));
    const auto health = Dependencies::get<MusicHealthKey>();
    // The files set aside first: a library of none that play says so rather than that it is empty.
    health->setUnplayableTracks(m_store->unplayableTracks());
    // Counts playable keys rather than variants, so a folder of unplayable files counts as 0 and
    // makes MusicHealth give a reason for silence.
    health->setTrackCount(int(m_store->playableKeys(variants).size()));
}

void MusicLibrary::setGroups(std::vector<MusicGroup> groups) {
    if (groups == m_groups)
        return;
    m_groups = std::move(groups);
    emit groupsChanged();
}

std::optional<std::filesystem::path> MusicLibrary::audioURL(const MusicVariant& variant) const {
    const auto key = variant.fileKey();
    if (!key)
        return std::nullopt;
    return m_store->existingAudio(*key);
}

std::vector<MusicGroup> MusicLibrary::grouped(const std::vector<MusicVariant>& variants) {
    // The ordered map yields the groups in slug order. Within one, durations 60000, 30000, 60000
    // become 30000, 60000, 60000, with the two equal ones in the order they were read.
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
