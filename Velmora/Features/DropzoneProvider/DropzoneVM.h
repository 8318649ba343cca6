// The application's model of the dropzone's settings: owns the loader of the web service's dropzone record
// and the branding downloader. Each "DropzoneLoader.dzUpdated" brings the branding files and the settings
// record up to date; the new record goes to the settings provider (which writes "dzinfo.json"), and only when
// it is kept are the folders of branding the record no longer names removed. Updates run one after another.
// A failed update keeps the record and files in use; why the record could not be had follows every download
// and every sign-in and sign-out. Main thread.
#pragma once

#include "DZInfo/DZInfoProvider.h"
#include "TYHelpers/AsyncSemaphore.h"
#include "Velmora/Features/DropzoneProvider/IdentityAssetDownloader.h"

#include <QCoroTask>
#include <QObject>

#include <memory>

namespace vlm {

class DropzoneLoader;
class TYObserver;

class DropzoneVM final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool downloadingAssets READ downloadingAssets NOTIFY downloadingAssetsChanged)
    Q_PROPERTY(bool downloadingDropzone READ downloadingDropzone NOTIFY downloadingDropzoneChanged)

public:
    // Without arguments: a new loader and a downloader of every asset.
    explicit DropzoneVM(std::shared_ptr<DropzoneLoader> loader = nullptr,
                        std::unique_ptr<IdentityAssetDownloader> downloader = nullptr, QObject* parent = nullptr);
    ~DropzoneVM() override;

    DZInfo dzInfo() const { return m_dzInfoProvider->info(); }
    bool downloadingAssets() const { return m_downloadingAssets; }
    bool downloadingDropzone() const { return m_downloadingDropzone; }
    // Why the last download of the record failed, whoever started it (a reload, the sign-in, the timer); none
    // after one that worked and while the download after a sign-in runs.
    const std::optional<std::string>& downloadFailure() const { return m_downloadFailure; }
    DropzoneLoader& dropzoneLoader() { return *m_loader; }

    // Starts a forced download of the dropzone record; returns at once.
    void reload();
    // The same download, ending when it has; a failure is logged, not thrown.
    QCoro::Task<void> reloadTask();
    // Throws what the branding update throws.
    QCoro::Task<void> dropzoneUpdated();

signals:
    void dzInfoChanged();
    void downloadingAssetsChanged();
    void downloadingDropzoneChanged();
    void downloadFailureChanged();

private:
    void setDownloadingAssets(bool value);
    void setDownloadingDropzone(bool value);
    void setDownloadFailure(std::optional<std::string> failure);

    std::shared_ptr<DropzoneLoader> m_loader;
    std::unique_ptr<IdentityAssetDownloader> m_downloader;
    std::shared_ptr<DZInfoProvider> m_dzInfoProvider;
    std::shared_ptr<TYObserver> m_dropzoneObserver;
    std::shared_ptr<TYObserver> m_downloadObserver;
    std::shared_ptr<TYObserver> m_apiKeyObserver;
    std::shared_ptr<AsyncSemaphore> m_oneUpdate = std::make_shared<AsyncSemaphore>(1);
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    bool m_downloadingAssets = false;
    bool m_downloadingDropzone = false;
    std::optional<std::string> m_downloadFailure;
};

} // namespace vlm
