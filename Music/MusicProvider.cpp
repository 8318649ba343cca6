/*
 * Keeps one track per render type and chooses again when that track's audio is gone or unplayable.
 * ProviderMusicPicker::pick asks suitableTrack for the track, then works out where in it to start
 * and where its file is. The allocations and the cached groups are shared by the renders of a
 * project and are touched under one mutex; news of a changed library arrives through an atomic
 * flag that the next choice consumes.
 */
#include "Music/MusicProvider.h"

#include "Music/MusicDownloader.h"
#include "Platform/Log/Log.h"
#include "TYObserver/TYObserver.h"
#include "RenderPlanner/PlannerText.h"

#include <QUrl>

#include <set>

namespace vlm {

std::set<std::string> MusicFiles::playableKeys(const std::vector<MusicVariant>& variants) const {
    std::set<std::string> keys;
    for (const auto& variant : variants)
        if (const auto key = variant.fileKey(); key && existingAudio(*key))
            keys.insert(*key);
    return keys;
}

MusicProvider::MusicProvider(QUuid projectId, std::optional<std::vector<MusicGroup>> testGroups,
                             const std::vector<std::pair<RenderType, Music>>& allocations,
                             std::shared_ptr<const MusicFiles> files)
    : m_projectId(projectId), m_testGroups(std::move(testGroups)), m_selector(projectId), m_files(std::move(files)) {
    for (const auto& [type, music] : allocations)
        m_allocated.emplace(type, music); // the first entry wins
    // The block holds only the flag, so it never outlives what it touches.
    m_changeObserver = TYObserver::make(MusicDownloader::libraryChangedNotification, nullptr,
                                        [flag = m_libraryChanged](const Notification&) { flag->store(true); });
}

MusicProvider::~MusicProvider() = default;

// Takes no lock, so the caller does not wait for a choice in progress; the cache itself is dropped
// later, under the mutex.
void MusicProvider::libraryChanged() { m_libraryChanged->store(true); }

std::optional<Music> MusicProvider::suitableTrack(const RenderType& renderType, std::optional<MediaTime> creschendo,
                                                  const MediaTimeRange& musicRange) {
    // Held until the new allocation is stored, so that two renders choosing at once see each
    // other's tracks.
    std::lock_guard lock(m_mutex);
    if (const auto it = m_allocated.find(renderType); it != m_allocated.end() && m_files->existingAudio(it->second.file))
        return it->second;

    // The exchange consumes the flag whatever the cache holds. A cache with groups in it is kept,
    // so later choices work from the same list.
    if (m_libraryChanged->exchange(false) && m_groupsCache && m_groupsCache->empty())
        m_groupsCache.reset();

    // Exclusion goes by slug and so covers every variant of a group. It includes this render
    // type's own former track when that track's file is gone.
    std::set<std::string> excluded;
    for (const auto& [type, music] : m_allocated)
        if (type.isVip() == renderType.isVip())
            excluded.insert(music.slug);

    if (!m_testGroups && !m_groupsCache)
        m_groupsCache = MusicLibrary::grouped(m_files->loadAll());
    // A track found unplayable since the groups were read (the render service refused it) is not chosen again.
    auto groups = m_testGroups ? *m_testGroups : *m_groupsCache;
    // The groups are a copy, so the cache keeps the refused variants and they can be chosen again
    // once their file is replaced.
    for (auto& group : groups)
        std::erase_if(group.variants, [this](const MusicVariant& variant) {
            const auto key = variant.fileKey();
            return key && m_files->unplayableReason(*key);
        });
    std::erase_if(groups, [](const MusicGroup& group) { return group.variants.empty(); });

    if (auto music = m_selector.select(groups, excluded, creschendo, musicRange)) {
        // Assigns rather than emplaces: an entry whose file is gone must be overwritten.
        m_allocated[renderType] = *music;
        return music;
    }
    VLM_LOGE("No music for crescendo " + (creschendo ? plainSeconds(*creschendo) : std::string("none")) + ", range " +
             plainSeconds(musicRange.duration));
    return std::nullopt;
}

MusicSource ProviderMusicPicker::pick(MusicProvider& provider, std::optional<MediaTime> creschendo,
                                      const MediaTimeRange& musicRange, const RenderType& renderType) {
    // Must come before the choice: a crescendo outside the range would make the lead or the tail
    // below negative.
    if (creschendo && !musicRange.contains(*creschendo)) {
        VLM_LOGE("Creschendo outside music range");
        creschendo.reset();
    }
    const auto track = provider.suitableTrack(renderType, creschendo, musicRange);
    if (!track) {
        VLM_LOGE("No suitable music - catalog empty or nothing fits");
        throw MusicFailure(MusicError::Fail::noSuitableMusic);
    }
    MediaTime start = MediaTime::zero();
    // Example: a range from 10 s lasting 60 s with its crescendo at 40 s has lead 30 and tail 30.
    // A 90 s track with its crescendo at 50 s leaves 40 after it, so it starts at 20 s.
    if (creschendo) {
        // Line the track's crescendo up with the edit's when the track has music to spare on both sides.
        const MediaTime lead = *creschendo - musicRange.start;
        const MediaTime tail = musicRange.duration - lead;
        const MediaTime after = track->length - track->creschendo;
        // Not certain even after a successful choice: the track may be an earlier allocation or
        // one chosen without regard to the crescendo. It then plays from its beginning.
        if (track->creschendo > lead && after > tail)
            start = track->creschendo - lead;
    }
    // Looked up again because the provider's lock is released by now and the file may have gone
    // since.
    const auto file = provider.files().existingAudio(track->file);
    if (!file) {
        VLM_LOGE("Music file not on disk for " + track->file);
        throw MusicFailure(MusicError::Fail::unableToGetURLForMusic);
    }
    return {*track, {start, musicRange.duration}, QUrl::fromLocalFile(QString::fromStdString(file->string()))};
}

QCoro::Task<MusicSource> ProviderMusicPicker::musicSource(std::optional<MediaTime> creschendo,
                                                          MediaTimeRange musicRange, RenderType renderType) {
    co_return pick(*m_provider, creschendo, musicRange, renderType);
}

} // namespace vlm
