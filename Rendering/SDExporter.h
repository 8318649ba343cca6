// What both exporters of the render service share: they drive an SDAVAssetExportSession and await it as a
// task, forward its progress to the caller on the main thread in steps of more than 0.02, feed an
// ExportStallWatchdog, and stop on cancel().
//
// An export ends in exactly one way: returned (the session completed and its file is there, even when cancel()
// came after that: what a cancel reports is what is on disk), or thrown: the session's error; CancellationError
// once cancel() was called before the session finished its movie; or an error of its own when the session ended
// in another state without one. The awaiting task resumes once the session has stopped, never before. What was
// at the output path stays unless the session finished its movie.
#pragma once

#include "Platform/Media/SDAVAssetExportSession.h"
#include "Rendering/ExportStallWatchdog.h"
#include "Rendering/Exporter.h"
#include "TYObserver/TYKeyPathObserver.h"

#include <QCoroTask>

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>

namespace vlm {

class SDExporter : public Exporter {
public:
    // The value the next reported progress must exceed; touched on the session's video queue only.
    struct ProgressThreshold {
        float value = 0;
    };

    SDExporter();
    ~SDExporter() override;

    std::shared_ptr<SDAVAssetExportSession> activeExporter() const;
    void setActiveExporter(std::shared_ptr<SDAVAssetExportSession> session);
    std::shared_ptr<ExportStallWatchdog> stallWatchdog() const;
    bool hasProgressObserver() const;

    // Stops the running export (or the one about to start); any thread.
    void cancel() override;

    // Runs the session's export and resumes on the main thread when it has ended.
    QCoro::Task<void> asyncExport(std::shared_ptr<SDAVAssetExportSession> session);

    // One change of the session's "progress": fed to the watchdog, and handed to `progress` on the main thread
    // when it exceeds the threshold (which then moves to the value plus 0.02).
    static void progressChanged(const std::optional<QVariantMap>& change, ExportStallWatchdog& watchdog,
                                ProgressThreshold& threshold, const ProgressHandler& progress);

protected:
    // Starts the watchdog (label, length in seconds, 30 s stall timeout) and the progress observer on the
    // active session.
    void beginWatching(const std::string& label, double durationSeconds, ProgressHandler progress);
    // Drops the observer and stops the watchdog; safe to call twice and after cancel().
    void endWatching();
    bool isCancelled() const;

    static constexpr double stallTimeout = 30;

    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
};

} // namespace vlm
