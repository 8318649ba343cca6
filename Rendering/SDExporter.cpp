#include "Rendering/SDExporter.h"

#include "Platform/Log/Log.h"
#include "TYHelpers/DomainError.h"
#include "TYHelpers/MainThread.h"

#include <coroutine>
#include <filesystem>
#include <iostream>

namespace vlm {

namespace fs = std::filesystem;
using Status = SDAVAssetExportSession::Status;

struct SDExporter::Shared {
    struct Continuation {
        std::coroutine_handle<> handle;
        std::exception_ptr error;
    };

    mutable std::mutex lock;
    std::shared_ptr<SDAVAssetExportSession> activeExporter;
    std::unique_ptr<TYKeyPathObserver> progressObserver; // made and dropped on the main thread
    std::shared_ptr<ExportStallWatchdog> stallWatchdog;
    std::shared_ptr<std::atomic<bool>> reporting;         // progress still reaches the caller
    std::shared_ptr<Continuation> continuation;
    bool cancelRequested = false;

    // On the main thread: the first of the session's end and a cancel decides, once.
    static void resume(const std::shared_ptr<Shared>& shared, std::exception_ptr error,
                       std::optional<fs::path> writtenFile) {
        std::shared_ptr<Continuation> continuation;
        bool cancelled = false;
        {
            std::lock_guard guard(shared->lock);
            continuation = std::move(shared->continuation);
            shared->continuation = nullptr;
            cancelled = shared->cancelRequested;
        }
        if (!continuation)
            return;
        // A session that finished its movie has renamed it into place: a cancel after that finds a made movie
        // and the caller hears of one. Anything else that ends after a cancel is the cancel.
        if (cancelled && !writtenFile)
            error = std::make_exception_ptr(CancellationError());
        continuation->error = std::move(error);
        continuation->handle.resume();
    }
};

SDExporter::SDExporter() : m_shared(std::make_shared<Shared>()) {}

SDExporter::~SDExporter() { endWatching(); }

std::shared_ptr<SDAVAssetExportSession> SDExporter::activeExporter() const {
    std::lock_guard guard(m_shared->lock);
    return m_shared->activeExporter;
}

void SDExporter::setActiveExporter(std::shared_ptr<SDAVAssetExportSession> session) {
    bool cancelled = false;
    {
        std::lock_guard guard(m_shared->lock);
        m_shared->activeExporter = session;
        cancelled = m_shared->cancelRequested;
    }
    if (cancelled && session)
        session->cancelExport(); // remembered by the session until its export would start
}

std::shared_ptr<ExportStallWatchdog> SDExporter::stallWatchdog() const {
    std::lock_guard guard(m_shared->lock);
    return m_shared->stallWatchdog;
}

bool SDExporter::hasProgressObserver() const {
    std::lock_guard guard(m_shared->lock);
    return m_shared->progressObserver && m_shared->reporting && *m_shared->reporting;
}

bool SDExporter::isCancelled() const {
    std::lock_guard guard(m_shared->lock);
    return m_shared->cancelRequested;
}

void SDExporter::cancel() {
    std::shared_ptr<SDAVAssetExportSession> session;
    std::shared_ptr<ExportStallWatchdog> watchdog;
    {
        std::lock_guard guard(m_shared->lock);
        if (m_shared->cancelRequested)
            return;
        m_shared->cancelRequested = true;
        if (m_shared->reporting)
            *m_shared->reporting = false; // the observer itself goes on the main thread, in endWatching()
        watchdog = std::move(m_shared->stallWatchdog);
        m_shared->stallWatchdog = nullptr;
        session = m_shared->activeExporter;
    }
    if (watchdog)
        watchdog->stop();
    if (!session)
        return;
    session->cancelExport();
    // A cancel may come from one of the session's own threads (a frame processor) while the export ends on
    // another: the last reference must not go here, or the session would be destroyed from inside itself.
    if (!isMainThread())
        postToMain([session = std::move(session)] {});
}

QCoro::Task<void> SDExporter::asyncExport(std::shared_ptr<SDAVAssetExportSession> session) {
    auto state = std::make_shared<Shared::Continuation>();
    {
        std::lock_guard guard(m_shared->lock);
        if (m_shared->cancelRequested)
            throw CancellationError();
        m_shared->continuation = state;
    }
    struct Awaiter {
        std::shared_ptr<Shared> shared;
        std::shared_ptr<Shared::Continuation> state;
        std::shared_ptr<SDAVAssetExportSession> session;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) {
            state->handle = handle;
            SDAVAssetExportSession* raw = session.get();
            // Weakly: the session owns this handler and ends on its own threads; a strong hold here could make
            // one of them drop the last reference and destroy the session from inside itself.
            std::weak_ptr<Shared> weak = shared;
            session->exportAsynchronously([weak, raw] {
                const Status status = raw->status();
                std::exception_ptr error;
                std::optional<fs::path> written;
                if (status == Status::completed) {
                    std::cout << "Export completed" << std::endl;
                    written = raw->outputURL;
                } else {
                    error = raw->error();
                    if (error)
                        VLM_LOGE("Export failed with error: " + errorDescription(error));
                    else if (status == Status::cancelled)
                        error = std::make_exception_ptr(CancellationError());
                    else
                        // Anything but success is a failure, even when the session names no error.
                        error = std::make_exception_ptr(DomainError(
                            SDAVAssetExportSession::errorDomain, SDAVAssetExportSession::errorCode,
                            std::string("The export ended with the status ") + statusName(status) +
                                " and no error"));
                }
                postToMain([weak, error, written] {
                    // Gone: the exporter went, and nobody awaits this export any more.
                    if (auto live = weak.lock())
                        Shared::resume(live, error, written);
                });
            });
        }
        void await_resume() const noexcept {}
    };
    // A named awaiter: GCC 12 destroys a temporary in a co_await expression twice.
    Awaiter awaiter{m_shared, state, session};
    co_await awaiter;
    if (state->error)
        std::rethrow_exception(state->error);
}

void SDExporter::progressChanged(const std::optional<QVariantMap>& change, ExportStallWatchdog& watchdog,
                                 ProgressThreshold& threshold, const ProgressHandler& progress) {
    if (!change)
        return;
    const auto it = change->find(KeyValueChangeKey::newValue);
    if (it == change->end() || it->metaType().id() != QMetaType::Float)
        return;
    const float value = it->toFloat();
    watchdog.record(value);
    if (value > threshold.value) {
        threshold.value = value + 0.02f;
        if (progress)
            postToMain([progress, value] { progress(value); });
    }
}

void SDExporter::beginWatching(const std::string& label, double durationSeconds, ProgressHandler progress) {
    auto session = activeExporter();
    auto watchdog = std::make_shared<ExportStallWatchdog>(label, durationSeconds, stallTimeout);
    if (session)
        watchdog->setExcuse([weak = std::weak_ptr(session)] {
            const auto exporter = weak.lock();
            return exporter && exporter->waitsForOtherRenders();
        });
    auto threshold = std::make_shared<ProgressThreshold>();
    auto reporting = std::make_shared<std::atomic<bool>>(true);
    watchdog->start();
    std::unique_ptr<TYKeyPathObserver> observer;
    if (session)
        observer = std::make_unique<TYKeyPathObserver>(
            "progress", session.get(), observeNew | observeInitial, true,
            [watchdog, threshold, reporting, progress = std::move(progress)](const std::optional<QVariantMap>& change) {
                if (*reporting)
                    progressChanged(change, *watchdog, *threshold, progress);
            });
    bool cancelled = false;
    {
        std::lock_guard guard(m_shared->lock);
        cancelled = m_shared->cancelRequested;
        if (!cancelled) {
            m_shared->stallWatchdog = watchdog;
            m_shared->reporting = reporting;
            m_shared->progressObserver = std::move(observer);
        }
    }
    if (cancelled)
        watchdog->stop();
}

void SDExporter::endWatching() {
    std::unique_ptr<TYKeyPathObserver> observer;
    std::shared_ptr<ExportStallWatchdog> watchdog;
    {
        std::lock_guard guard(m_shared->lock);
        observer = std::move(m_shared->progressObserver);
        watchdog = std::move(m_shared->stallWatchdog);
        m_shared->stallWatchdog = nullptr;
        if (m_shared->reporting)
            *m_shared->reporting = false;
    }
    observer.reset();
    if (watchdog)
        watchdog->stop();
}

} // namespace vlm
