// Chooses the music of each render of one project: the track a render type already has while its file is
// still there, otherwise a seeded choice that avoids the tracks of the project's other renders of the same
// family (single-camera or combination). Also the picker that fits the track's crescendo to the edit's.
#pragma once

#include "Music/MusicLibrary.h"
#include "RenderTypes/Music.h"
#include "RenderTypes/RenderType.h"
#include "Music/MusicSelector.h"
#include "RenderPlanner/MusicSourcePicker.h"

#include <QUuid>

#include <atomic>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vlm {

class TYObserver;

// What the provider needs of the music folder.
class MusicFiles {
public:
    virtual ~MusicFiles() = default;
    // The variants offered for new choices.
    virtual std::vector<MusicVariant> loadAll() const = 0;
    // "<key>.m4a" when it exists (and is a track).
    virtual std::optional<std::filesystem::path> existingAudio(const std::string& key) const = 0;
    // Why "<key>.m4a", which is there, is no track (it cannot be played, or the render service refused it): such a
    // track is never chosen. None when it is one or is not there.
    virtual std::optional<std::string> unplayableReason(const std::string&) const { return std::nullopt; }
    // The keys of the offered variants (or of `variants`) whose audio is on disk: the tracks a render can play.
    std::set<std::string> playableKeys() const { return playableKeys(loadAll()); }
    std::set<std::string> playableKeys(const std::vector<MusicVariant>& variants) const;
};

struct MusicError {
    enum class Fail { editTooLongForMusic, noSuitableMusic, unableToGetURLForMusic };
};

class MusicFailure : public std::runtime_error {
public:
    explicit MusicFailure(MusicError::Fail f) : std::runtime_error("MusicError"), fail(f) {}
    MusicError::Fail fail;
};

class MusicProvider {
public:
    // `allocations` are the project's saved render types and their tracks, in stored order (the first entry of a
    // render type counts).
    MusicProvider(QUuid projectId, std::optional<std::vector<MusicGroup>> testGroups,
                  const std::vector<std::pair<RenderType, Music>>& allocations, std::shared_ptr<const MusicFiles> files);
    ~MusicProvider();

    std::optional<Music> suitableTrack(const RenderType& renderType, std::optional<MediaTime> creschendo,
                                       const MediaTimeRange& musicRange);
    // The library changed: a library that was empty when first read is read again at the next choice. Also
    // called on every "MusicDownloader.libraryChanged", so a provider made before the first download finds music.
    void libraryChanged();

    const MusicFiles& files() const { return *m_files; }

private:
    std::mutex m_mutex;
    QUuid m_projectId;
    std::optional<std::vector<MusicGroup>> m_testGroups;
    std::optional<std::vector<MusicGroup>> m_groupsCache;
    std::unordered_map<RenderType, Music> m_allocated;
    MusicSelector m_selector;
    std::shared_ptr<const MusicFiles> m_files;
    // Set by the notification, on the main thread; read at the next choice.
    std::shared_ptr<std::atomic<bool>> m_libraryChanged = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<TYObserver> m_changeObserver;
};

// The plan assembly's music: a track from the provider, its crescendo lined up with the edit's.
class ProviderMusicPicker : public MusicSourcePicker {
public:
    explicit ProviderMusicPicker(std::shared_ptr<MusicProvider> provider) : m_provider(std::move(provider)) {}
    QCoro::Task<MusicSource> musicSource(std::optional<MediaTime> creschendo, MediaTimeRange musicRange,
                                         RenderType renderType) override;

    // The synchronous core: throws MusicFailure.
    static MusicSource pick(MusicProvider& provider, std::optional<MediaTime> creschendo,
                            const MediaTimeRange& musicRange, const RenderType& renderType);

private:
    std::shared_ptr<MusicProvider> m_provider;
};

} // namespace vlm
