/*
 * Notifications drive this model. A changed record starts dropzoneUpdated() as a detached
 * coroutine, while a finished download or a changed API key only moves the failure text.
 * reloadTask() awaits the loader and touches no branding files, which are handled in
 * dropzoneUpdated() alone. Both coroutines raise a busy flag around their work, and the setters
 * emit only on a real change, so repeated calls stay silent.
 */
#include "Velmora/Features/DropzoneProvider/DropzoneVM.h"

#include "DZInfo/DZInfoManager.h"
#include "Platform/Log/Log.h"
#include "TYHelpers/Dependencies.h"
#include "TYHelpers/DomainError.h"
#include "TYObserver/TYObserver.h"
#include "VLMAPI/AccountVM.h"
#include "VLMAPI/Dropzone.h"
#include "VLMAPI/TokenProvider.h"

#include <QPointer>

namespace vlm {

DropzoneVM::DropzoneVM(std::shared_ptr<DropzoneLoader> loader, std::unique_ptr<IdentityAssetDownloader> downloader,
                       QObject* parent)
    : QObject(parent), m_loader(loader ? std::move(loader) : DropzoneLoader::make()),
      m_downloader(downloader ? std::move(downloader) : std::make_unique<IdentityAssetDownloader>(true)),
      m_dzInfoProvider(Dependencies::get<DZInfoProviderKey>()) {
    // A QPointer turns null when its QObject is destroyed, so a notification arriving later finds
    // nothing to act on.
    QPointer<DropzoneVM> weak(this);
    m_dropzoneObserver = TYObserver::make(DropzoneLoader::dzUpdated, nullptr, [weak](const Notification&) {
        if (!weak)
            return;
        // The pointer is a parameter, not a capture: parameters are copied into the coroutine
        // frame, while captures would die with this temporary lambda at the first suspension.
        // Nobody awaits the task, so what dropzoneUpdated() rethrows ends here.
        [](QPointer<DropzoneVM> model) -> QCoro::Task<void> {
            try {
                auto updating = model->dropzoneUpdated();
                co_await std::move(updating);
            } catch (...) {
            }
        }(weak);
    });
    // Sign-in and timer downloads discard their errors; their outcome still reaches the Dropzone tab.
    m_downloadObserver =
        TYObserver::make(DropzoneLoader::downloadFinished, m_loader.get(), [weak](const Notification&) {
            if (weak)
                weak->setDownloadFailure(weak->m_loader->lastFailure());
        });
    m_apiKeyObserver = TYObserver::make(AccountVM::apiKeyDidChange, nullptr, [weak](const Notification&) {
        if (!weak)
            return;
        // Signed in: the loader's download is on its way. Signed out: nothing can be had.
        if (Dependencies::get<TokenProviderKey>()->token())
            weak->setDownloadFailure(std::nullopt);
        else
            weak->setDownloadFailure(DropzoneLoader::Fail(DropzoneLoader::Fail::Case::noToken).what());
    });
}

void DropzoneVM::setDownloadFailure(std::optional<std::string> failure) {
    if (failure == m_downloadFailure)
        return;
    m_downloadFailure = std::move(failure);
    emit downloadFailureChanged();
}

// Coroutines hold their own reference to this flag, so they can still read it once the members are
// gone.
DropzoneVM::~DropzoneVM() { *m_alive = false; }

void DropzoneVM::setDownloadingAssets(bool value) {
    if (m_downloadingAssets == value)
        return;
    m_downloadingAssets = value;
    emit downloadingAssetsChanged();
}

void DropzoneVM::setDownloadingDropzone(bool value) {
    if (m_downloadingDropzone == value)
        return;
    m_downloadingDropzone = value;
    emit downloadingDropzoneChanged();
}

void DropzoneVM::reload() { reloadTask(); }

QCoro::Task<void> DropzoneVM::reloadTask() {
    setDownloadingDropzone(true);
    // The model may go while the download runs; the loader and the flag stay with the coroutine.
    const auto loader = m_loader;
    const auto alive = m_alive;
    std::exception_ptr error;
    try {
        auto downloading = loader->downloadInfo(true);
        co_await std::move(downloading);
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        VLM_LOGE("Failed to download dropzone info: " + errorDescription(error));
    // Members may be touched only behind this check, because the model can be destroyed during the
    // co_await. The failure is set before the busy flag drops, so a listener to that change
    // already sees the outcome.
    if (*alive) {
        setDownloadFailure(error ? std::optional(errorDescription(error)) : std::nullopt);
        setDownloadingDropzone(false);
    }
}

QCoro::Task<void> DropzoneVM::dropzoneUpdated() {
    // One update at a time: a record kept, then its leftovers removed, before the next update looks at disk.
    auto waiting = m_oneUpdate->wait();
    co_await std::move(waiting);
    // Gives the slot back on every exit: the early return, the rethrow and the normal end. It is
    // built only after the wait has succeeded, so a slot never taken is not returned.
    struct Release {
        std::shared_ptr<AsyncSemaphore> semaphore;
        ~Release() { semaphore->signal(); }
    } release{m_oneUpdate};

    // Read after the wait, so a queued update works on the record the loader holds now, not the
    // one it held when notified.
    const auto dropzone = m_loader->dropzone();
    if (!dropzone) {
        m_dzInfoProvider->setInfo(DZInfo::placeholder());
        emit dzInfoChanged();
        co_return;
    }
    setDownloadingAssets(true);
    std::exception_ptr error;
    DZInfo info;
    try {
        auto updating = m_downloader->updateInfo(*dropzone);
        info = co_await std::move(updating);
    } catch (...) {
        error = std::current_exception();
    }
    // Leaving here skips setInfo(), so the provider keeps its previous settings.
    if (error) {
        setDownloadingAssets(false);
        std::rethrow_exception(error);
    }
    const bool kept = m_dzInfoProvider->setInfo(info);
    emit dzInfoChanged();
    // Only a record on disk may stop naming the old files.
    if (kept)
        m_downloader->removeUnusedFolders();
    setDownloadingAssets(false);
}

} // namespace vlm
