/*
 * Runs the music sync as a chain of coroutines: a trigger starts a task, the task waits for the
 * single permit, then one pass fetches the catalogue, reconciles deletions and downloads what is
 * missing. The outcome of the fetch goes to MusicHealth, progress goes out through the counters,
 * and changes to the folder are announced by notification. The object must be owned by a
 * shared_ptr before a sync is started through start or syncNow, since both take shared or weak
 * references to it.
 */
#include "Music/MusicDownloader.h"

#include "Music/MusicHealth.h"

#include "Music/MusicSync.h"
#include "Platform/Log/Log.h"
#include "TYHelpers/Dependencies.h"
#include "TYHelpers/WeakTimer.h"
#include "TYObserver/NotificationCenter.h"
#include "TYObserver/TYObserver.h"
#include "VLMAPI/APIClient.h"
#include "VLMAPI/APIRequest.h"
#include "VLMAPI/AccountVM.h"
#include "VLMAPI/Endpoints.h"
#include "VLMAPI/MusicVariant.h"
#include "VLMAPI/Session.h"
#include "VLMAPI/TokenProvider.h"

#include <set>

namespace vlm {

MusicDownloader::MusicDownloader(MusicStore store, MusicDownloadPolicy policy)
    : m_store(std::move(store)), m_policy(policy), m_tokens(Dependencies::get<TokenProviderKey>()),
      m_clock(Dependencies::get<ClockKey>()),
      m_session(Dependencies::get<SessionProviderKey>().session(RequestTimeout::long_)) {}

MusicDownloader::~MusicDownloader() = default;

float MusicDownloader::progress() const {
    // Nothing to download gives 0 instead of a division by zero. With 1 of 4 files handled and no
    // partial progress the result is 0.25; the casts keep the division from being an integer one.
    if (m_toDownload < 1)
        return 0;
    return (float(m_downloaded) + m_currentFileProgress) / float(m_toDownload);
}

void MusicDownloader::setCounters(bool syncing, int toDownload, int downloaded) {
    if (m_isSyncing == syncing && m_toDownload == toDownload && m_downloaded == downloaded &&
        m_currentFileProgress == 0)
        return;
    m_isSyncing = syncing;
    m_toDownload = toDownload;
    m_downloaded = downloaded;
    m_currentFileProgress = 0;
    emit countersChanged();
}

void MusicDownloader::start() {
    syncNow();
    // The timer and the observer are held by this object, so their callback takes only a weak
    // reference; a strong one would form a cycle and keep the downloader alive for good.
    std::weak_ptr<MusicDownloader> weak = weak_from_this();
    auto again = [weak] {
        if (auto self = weak.lock())
            self->syncNow();
    };
    m_timer = WeakTimer::scheduledTimer(syncIntervalSeconds, true, std::function<void()>(again), m_clock);
    m_loginObserver = TYObserver::make(AccountVM::apiKeyDidChange, nullptr,
                                       [again](const Notification&) { again(); });
}

void MusicDownloader::syncNow() {
    // The task keeps the downloader until the sync ends.
    [](std::shared_ptr<MusicDownloader> self) -> QCoro::Task<void> {
        auto syncing = self->sync();
        co_await std::move(syncing);
    }(shared_from_this());
}

QCoro::Task<void> MusicDownloader::sync() {
    auto acquiring = m_oneSync.acquire();
    // The permit stays in this coroutine's frame until the pass is over. A sync requested
    // meanwhile waits here and then makes a full pass of its own.
    auto permit = co_await std::move(acquiring);
    auto once = syncOnce();
    co_await std::move(once);
}

QCoro::Task<void> MusicDownloader::syncOnce() {
    const auto token = m_tokens->token();
    const auto health = Dependencies::get<MusicHealthKey>();
    if (!token) {
        health->setSyncFailure("not signed in");
        co_return;
    }

    std::optional<MusicTracksResponse> catalogue;
    std::string failure;
    try {
        auto request = APIRequest::authorized(HTTPMethod::get, Dependencies::get<EndpointsKey>()->musicTracks(), *token);
        APIClient<MusicTracksResponse> client(RequestTimeout::regular);
        // A rejected key signs the user out; that key change starts another sync, which stops at the token.
        std::shared_ptr<TokenProvider> tokens = m_tokens;
        std::function<void()> signOut = [tokens] { tokens->signOut(); };
        auto fetching = client.fetch(request, false, std::move(signOut));
        catalogue = co_await std::move(fetching);
    } catch (const APIError& e) {
        failure = e.errorDescription();
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (!catalogue) {
        VLM_LOGI("Music sync skipped (fetch failed): " + failure);
        health->setSyncFailure(failure.empty() ? std::string("the catalogue could not be fetched") : failure);
        // Leaving here keeps a failed fetch from reaching the deletion step, where a catalogue
        // that never arrived would look like one that lists nothing.
        co_return;
    }
    // Cleared as soon as the catalogue is in, so a file that fails to download later does not show
    // up as a sync failure.
    health->setSyncFailure(std::nullopt);

    auto downloadable = musicSync::downloadable(catalogue->musicTracks);
    musicSync::reconcileDeletions(m_store, downloadable, m_clock->now());
    auto downloading = downloadMissing(std::move(downloadable));
    co_await std::move(downloading);
    // Posted even when nothing was downloaded, because the deletions and sidecar updates may have
    // changed the folder too.
    postNotification(libraryChangedNotification);
}

QCoro::Task<void> MusicDownloader::downloadMissing(std::vector<MusicVariant> downloadable) {
    std::vector<MusicVariant> missing;
    std::set<std::string> present;
    // The key is dereferenced unchecked here and below, so each variant passed in must have one.
    // Presence is settled before any download starts; downloadMusic writes the sidecars of new
    // files itself.
    for (const auto& v : downloadable) {
        if (m_store.hasAudio(*v.fileKey()))
            present.insert(*v.fileKey());
        else
            missing.push_back(v);
    }
    // With 10 variants of which 7 are present, this announces 3 to download and 0 done.
    setCounters(true, int(missing.size()), 0);

    // Sidecars of what is here follow the catalogue; a variant back within the grace period loses its mark.
    for (auto v : downloadable) {
        if (!present.contains(*v.fileKey()))
            continue;
        v.missingSince.reset();
        m_store.writeSidecar(v);
    }

    for (const auto& v : missing) {
        // A failed file counts as handled; it is fetched again at the next sync.
        auto downloading = downloadMusic(m_session->manager(), m_store, v, m_policy);
        co_await std::move(downloading);
        // For 3 missing files the done count goes 1, 2, 3, so progress reaches 1 even if some of
        // them failed.
        setCounters(true, m_toDownload, m_downloaded + 1);
        postNotification(libraryChangedNotification);
    }
    // The totals stay as they were; only the syncing flag drops, which also ends isDownloading.
    setCounters(false, m_toDownload, m_downloaded);
}

} // namespace vlm
