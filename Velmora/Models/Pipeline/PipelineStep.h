// The common part of every processing step of a project: its observable status, the run id that lets a newer
// run overrule an older one, bounded retries with quadratic back-off (10·n² s on the injected clock), the
// process-wide limit of two working steps per kind (steps sharing a permit count once), cancel and reset. A step
// kind supplies its work and a few answers. A step whose work failed tells why among the jump's problems, and what
// it waits for to be tried again on its own (room on the disk, a clip's file back). Main thread only; shared by
// pointer. The step holds its project weakly.
#pragma once

#include "TYHelpers/AsyncSemaphore.h"
#include "TYHelpers/Cancellation.h"
#include "TYHelpers/Clock.h"
#include "TYHelpers/TYProgress.h"
#include "Velmora/Models/Pipeline/StepFailure.h"
#include "Velmora/Models/Project/ProcessStep.h"
#include "Velmora/Models/Project/ProjectError.h"

#include <QCoroTask>
#include <QObject>
#include <QUuid>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vlm {

class Project;

// Thrown by a step's work when the step has no work to do for this project and is being taken out of the
// pipeline: no retry and no status change; the processor removes the step.
class StepWithdrawn : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a step's work throws.
class ProcessStepFail : public std::runtime_error {
public:
    enum class Case {
        cannotImportFromThisState,
        cannotImportWithoutSource,
        projectDeallocated,
        stepDeallocated,
        noClipsCantProcess,
        analysisFailed,
        photoExtractionFailed,
        noQRCode,
        noRenderedInfo,
        noMusicProvider,
        noRenderPath,
        noCamera,
        videosNotReadyForUpload,
        videosTooShortForUpload,
        videosTooLargeForUpload,
        photosNotReadyForUpload,
        duplicateCameraTypesForUpload,
        noRequiredVideos,
        clipQRAnalysisFailed,
        clipVisionAnalysisFailed,
    };
    explicit ProcessStepFail(Case c);
    Case kind() const { return m_case; }

private:
    Case m_case;
};

// The process-wide limits: two working steps of each kind (the upload step has none), and three photo writes.
namespace stepSemaphores {
AsyncSemaphore& findBooking();
AsyncSemaphore& analyse();
AsyncSemaphore& photos();
AsyncSemaphore& render();
// Jumps whose renders are in flight together: one at a time, as four renders of 2.7K footage at once already fill a
// small machine's memory and cores.
AsyncSemaphore& renderRounds();
AsyncSemaphore& importFile();
AsyncSemaphore& photoSave();
} // namespace stepSemaphores

// One permit of a limit shared by steps that run together: the first of them to ask waits for it, the others
// take the same, and it goes back when the last of them lets go. Steps of one jump that work side by side count
// as one against the process-wide limit. With a gate, the group also holds one of the gate's permits first, so
// that only so many such groups work at once (a gate is always taken before the limit, so no two groups wait on
// each other). Main thread only.
class SharedPermit : public std::enable_shared_from_this<SharedPermit> {
public:
    explicit SharedPermit(AsyncSemaphore& limit, AsyncSemaphore* gate = nullptr) : m_limit(limit), m_gate(gate) {}
    // Throws CancellationError when cancelled while waiting, holding nothing.
    QCoro::Task<std::shared_ptr<AsyncSemaphore::Permit>> take(CancellationToken token);
    bool held() const { return !m_held.expired(); }

private:
    AsyncSemaphore& m_limit;
    AsyncSemaphore* m_gate;
    // One asker at a time, so that two never both wait on the limit.
    AsyncSemaphore m_turn{1};
    std::weak_ptr<AsyncSemaphore::Permit> m_held;
};

// "retrying(attempt: 2, nextTry: 2023-11-14 22:13:20 +0000)", "ready", "waitingForUpload" ...
std::string statusDescription(const StepStatus& status);
// "2023-11-14 22:13:20 +0000".
std::string dateDescription(std::chrono::system_clock::time_point date);

class PipelineStep : public QObject, public ProcessStep, public std::enable_shared_from_this<PipelineStep> {
    Q_OBJECT

public:
    using Date = std::chrono::system_clock::time_point;

    PipelineStep(std::weak_ptr<Project> project, ProcessStepType type, StepStatus status);
    ~PipelineStep() override;

    ProcessStepType type() const override { return m_type; }
    StepStatus status() const override { return m_status; }
    // The guarded status write: a run id other than the current run's is ignored (logged); none always applies.
    void setStatus(StepStatus status, std::optional<QUuid> runId) override;

    const QUuid& id() const { return m_id; }
    std::shared_ptr<Project> project() const { return m_project.lock(); }
    const std::optional<Date>& statusChangedAt() const { return m_statusChangedAt; }
    const QUuid& currentRunId() const { return m_currentRunId; }
    bool hasRunTask() const { return m_currentRun != nullptr; }
    std::int64_t retryCount() const { return m_retryCount; }
    // How long the step has worked (been running), summed over its runs, on the clock's monotonic time; a run
    // going now counts up to this moment. Waiting for a permit and retry pauses are not work.
    Clock::Duration timeRunning() const;
    const std::shared_ptr<TYProgress>& tyProgress() const { return m_tyProgress; }
    std::shared_ptr<TYProgress> runProgress() const override { return m_tyProgress; }
    void setTyProgress(std::shared_ptr<TYProgress> progress);

    // The kind's default title ("Find Booking", "Analyse", "Photos", "Render", "Upload").
    virtual std::string title() const;
    virtual std::optional<std::string> statusText() const = 0;
    virtual std::string failureText() const { return "Failed"; }
    virtual bool countsTowardsDone() const { return false; }
    virtual int maxRetries() const { return 0; }
    // The step's failure, when its last run failed, as a problem of the jump.
    virtual std::vector<ProjectError> projectErrors() const;
    // What the last failed run told the jump's problems ("Photos could not be made: ..."); cleared by a run that
    // works, by reset() and by retryOnItsOwn().
    const std::optional<std::string>& failure() const { return m_failure; }
    // What the failed step waits for to be tried again on its own; none when staff are to act.
    const std::optional<RetryWhen>& retryWhen() const { return m_retryWhen; }
    // What it waited for has come: ready to run again with no retries counted and its failure told no more.
    // Unlike reset(), nothing of what the step made or found is undone.
    void retryOnItsOwn();
    // Its failure is told no more and waits for nothing (what it failed to make is not wanted any more).
    void dropFailure() { setFailure(std::nullopt); }
    virtual bool isBlocked() const { return false; }
    // The limit the step waits on before working; none runs at once.
    virtual AsyncSemaphore* semaphore() const { return nullptr; }
    // Back to ready with no retries counted, after cancelling the running work.
    virtual QCoro::Task<void> reset();

    // "<kind>:<project id or -> - <status>". Names no customer: these lines leave the machine.
    std::string summaryLine() const;
    // Runs the step once: blocked, or queued then running, then done, retrying or failed. Never throws. With
    // `shared`, the step's limit is taken through it, together with the other steps that share it.
    QCoro::Task<void> run(std::shared_ptr<SharedPermit> shared = nullptr);
    // Cancels the running work; a running or queued step goes back to ready.
    void cancel();
    // Counts a failure: retrying with the next try 10·n² s away while retries remain, else failed.
    QCoro::Task<void> didFail(QUuid runId);

signals:
    void statusChanged();
    void statusChangedAtChanged();
    void tyProgressChanged();
    void retryCountChanged();
    void projectErrorsChanged();

protected:
    // The work of one run; throws on failure, CancellationError once `cancel` fires.
    virtual QCoro::Task<void> doWork(CancellationToken cancel) = 0;
    // The step's class name, as the "Cancelled " and "Ignoring status from old run in " lines give it.
    virtual std::string className() const = 0;
    // The project, or ProcessStepFail(projectDeallocated).
    std::shared_ptr<Project> requireProject() const;
    void writeStatus(StepStatus status, std::optional<QUuid> runId);
    // Tells the failure among the jump's problems at once (none: no more), with what the step waits for.
    void setFailure(std::optional<std::string> failure, std::optional<RetryWhen> retryWhen = std::nullopt);

private:
    void backToReady();

    std::weak_ptr<Project> m_project;
    ProcessStepType m_type;
    QUuid m_id = QUuid::createUuid();
    StepStatus m_status;
    std::optional<Date> m_statusChangedAt;
    QUuid m_currentRunId = QUuid::createUuid();
    std::shared_ptr<CancellationSource> m_currentRun;
    std::int64_t m_retryCount = 0;
    std::shared_ptr<TYProgress> m_tyProgress;
    Clock::Duration m_timeRunning{0};
    Clock::Instant m_runningSince{};
    std::optional<std::string> m_failure;
    std::optional<RetryWhen> m_retryWhen;
};

using PipelineStepRef = std::shared_ptr<PipelineStep>;

} // namespace vlm
