// The one upload queue: it looks for work by itself (projects waiting for upload or failed, then raw footage,
// lessons and accelerometer captures) and uploads one thing at a time. A project preempts a running upload of
// lower priority; "pauseUploads" cancels the running upload; errors are answered by a doubling back-off.
// A cancelled upload is not a failure: it is logged, it does not move the back-off, and another upload of
// the same item waits until the cancelled one has really ended. Main thread only.
#pragma once

#include "Platform/Power/PowerAssertion.h"
#include "TYHelpers/Cancellation.h"
#include "TYHelpers/Clock.h"
#include "Velmora/Models/Project/ProcessStep.h"
#include "Velmora/Models/Uploads/UploadScheduler.h"

#include <QCoroTask>
#include <QObject>
#include <QUuid>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vlm {

class AsyncSemaphore;
class TYObserver;
class UploadManager;

enum class UploadPriority { low, medium, high };
std::string priorityName(UploadPriority priority);

// Posted by an upload step whose status changed; the object is the step (a ProcessStep).
inline constexpr const char* videoUploadStepStatusChange = "VideoUploadStepStatusChange";

class Uploadable {
public:
    virtual ~Uploadable() = default;
    virtual UploadPriority priority() const = 0;
    // A running upload that is not resumable is never preempted.
    virtual bool resumable() const = 0;
    // The processing step that shows this upload's state; only projects have one. It lives as long as the
    // uploadable (which holds its project).
    virtual ProcessStep* uploadStep() const { return nullptr; }
    // Uploads with the same key never run at once.
    virtual std::string key() const = 0;
    // The whole upload; throws CancellationError once the token fires.
    virtual QCoro::Task<void> upload(UploadManager& manager, CancellationToken token) = 0;
};

// Where the queue finds its work; each answers the next item of its kind or none.
struct UploadSources {
    using Finder = std::function<QCoro::Task<std::shared_ptr<Uploadable>>()>;
    Finder nextProject;
    Finder nextRawFootage;
    Finder nextLesson;
    Finder nextAccelerometerData;
};

// How one upload ended: its error, or none.
struct UploadOutcome {
    std::exception_ptr error;
};

class UploadManager : public std::enable_shared_from_this<UploadManager> {
public:
    // Installs the observers and posts the first run to the event loop.
    static std::shared_ptr<UploadManager> make(UploadSources sources, std::shared_ptr<Clock> clock = nullptr);
    ~UploadManager();

    // One pass of the queue; never throws.
    QCoro::Task<void> run();
    // Stops the running upload (pause).
    void cancelCurrentUpload();
    QCoro::Task<std::shared_ptr<Uploadable>> nextUploadable();
    // Runs one upload and schedules the next run; never throws.
    QCoro::Task<void> upload(std::shared_ptr<Uploadable> uploadable);
    // Claims the slot, runs the upload, frees the slot if still ours; the error or none.
    QCoro::Task<UploadOutcome> runUpload(std::shared_ptr<Uploadable> uploadable);
    QCoro::Task<void> handleStepStatusChange(ProcessStep* step);

    UploadScheduler& scheduler() { return *m_scheduler; }
    std::shared_ptr<Uploadable> currentUploadable() const { return m_current ? m_current->uploadable : nullptr; }

private:
    struct CurrentUpload {
        QUuid id;
        std::shared_ptr<Uploadable> uploadable;
        ProcessStep* step = nullptr;
        CancellationSource cancel;
    };

    UploadManager(UploadSources sources, std::shared_ptr<Clock> clock);
    void setupObservers();
    void startRun();
    void cancel(CurrentUpload& record);

    UploadSources m_sources;
    std::shared_ptr<Clock> m_clock;
    std::unique_ptr<UploadScheduler> m_scheduler;
    std::shared_ptr<CurrentUpload> m_current;
    std::shared_ptr<TYObserver> m_uploadStatusObserver;
    std::unique_ptr<QObject> m_pauseContext;
    // Idle-sleep locks of ended uploads, each released 20 s after its upload (bridging the gap to the next).
    struct PendingRelease {
        std::shared_ptr<std::unique_ptr<PowerAssertion::Hold>> hold;
        std::shared_ptr<Clock::Timer> timer;
    };
    std::vector<PendingRelease> m_releases;
    // One gate per item key, held while that item's upload runs (a cancelled one included).
    std::map<std::string, std::shared_ptr<AsyncSemaphore>> m_gates;
};

} // namespace vlm
