// Keeps the music folder in step with the web service's catalogue: a sync at start, every hour on the injected
// clock and whenever the account's key changes. A sync fetches the catalogue with the account's key, marks
// and later deletes local variants that left it, refreshes the sidecars of those it has and downloads the
// missing audio one file at a time, posting "MusicDownloader.libraryChanged" as the folder changes. One per
// process, on the main thread; the counters are what the windows show while files download.
#pragma once

#include "Music/MusicFileDownload.h"
#include "Music/MusicStore.h"
#include "TYHelpers/AsyncSemaphore.h"
#include "TYHelpers/Clock.h"

#include <QCoroTask>
#include <QObject>

#include <memory>
#include <vector>

namespace vlm {

class Session;
class TokenProvider;
class TYObserver;
class WeakTimer;

class MusicDownloader final : public QObject, public std::enable_shared_from_this<MusicDownloader> {
    Q_OBJECT
    Q_PROPERTY(bool isSyncing READ isSyncing NOTIFY countersChanged)
    Q_PROPERTY(int toDownload READ toDownload NOTIFY countersChanged)
    Q_PROPERTY(int downloaded READ downloaded NOTIFY countersChanged)
    Q_PROPERTY(bool isDownloading READ isDownloading NOTIFY countersChanged)
    Q_PROPERTY(float progress READ progress NOTIFY countersChanged)

public:
    static constexpr const char* libraryChangedNotification = "MusicDownloader.libraryChanged";
    static constexpr double syncIntervalSeconds = 3600;

    // The token provider, clock and download session come from the dependency container.
    explicit MusicDownloader(MusicStore store, MusicDownloadPolicy policy = {});
    ~MusicDownloader() override;

    // The first sync now, then one every hour and one at every key change. Call once.
    void start();
    // Starts a sync without waiting for it.
    void syncNow();
    // One sync; never throws. Syncs run one after another, never two at once.
    QCoro::Task<void> sync();

    bool isSyncing() const { return m_isSyncing; }
    int toDownload() const { return m_toDownload; }
    int downloaded() const { return m_downloaded; }
    float currentFileProgress() const { return m_currentFileProgress; }
    bool isDownloading() const { return m_isSyncing && m_toDownload > 0; }
    float progress() const;

    const MusicStore& store() const { return m_store; }

signals:
    void countersChanged();

private:
    QCoro::Task<void> syncOnce();
    QCoro::Task<void> downloadMissing(std::vector<MusicVariant> downloadable);
    void setCounters(bool syncing, int toDownload, int downloaded);

    MusicStore m_store;
    MusicDownloadPolicy m_policy;
    std::shared_ptr<TokenProvider> m_tokens;
    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<Session> m_session;
    std::shared_ptr<WeakTimer> m_timer;
    std::shared_ptr<TYObserver> m_loginObserver;
    // Two syncs at once would download the same file into the same partial file.
    AsyncSemaphore m_oneSync{1};
    bool m_isSyncing = false;
    int m_toDownload = 0;
    int m_downloaded = 0;
    float m_currentFileProgress = 0;
};

} // namespace vlm
