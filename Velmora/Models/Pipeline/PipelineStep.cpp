/*
 * Drives a step through its states. A run takes a fresh id, waits for its permit, awaits the
 * step's work and turns the outcome into done, retrying or failed. Status changes after
 * construction go through writeStatus, which drops those carrying an id that is no longer current;
 * that is how a newer run or a reset silences an older one still unwinding. Cancelling and
 * resetting act from outside on the same cancellation source, id and status. The permits come from
 * process-wide semaphores, directly or through a SharedPermit that spreads one over a group.
 */
#include "Velmora/Models/Pipeline/PipelineStep.h"

#include "Platform/Log/Log.h"
#include "TYHelpers/Clock.h"
#include "TYHelpers/Dependencies.h"
#include "VLMAPI/JsonCoding.h"
#include "Velmora/Models/Project/Project.h"

#include <fmt/format.h>

#include <ctime>

namespace vlm {

// The text holds the case's number, so projectDeallocated reads "ProcessStep.Fail.2"; a case
// inserted before others shifts their numbers in the logs.
ProcessStepFail::ProcessStepFail(Case c)
    : std::runtime_error("ProcessStep.Fail." + std::to_string(static_cast<int>(c))), m_case(c) {}

namespace stepSemaphores {
// Like the limits below, made at first use and the same object from then on, so that steps of all
// projects count against it and a SharedPermit may keep a plain reference.
AsyncSemaphore& findBooking() {
    static AsyncSemaphore semaphore(2);
    return semaphore;
}
AsyncSemaphore& analyse() {
    static AsyncSemaphore semaphore(2);
    return semaphore;
}
AsyncSemaphore& photos() {
    static AsyncSemaphore semaphore(2);
    return semaphore;
}
AsyncSemaphore& render() {
    static AsyncSemaphore semaphore(2);
    return semaphore;
}
AsyncSemaphore& renderRounds() {
    static AsyncSemaphore semaphore(1);
    return semaphore;
}
AsyncSemaphore& importFile() {
    static AsyncSemaphore semaphore(4);
    return semaphore;
}
AsyncSemaphore& photoSave() {
    static AsyncSemaphore semaphore(3);
    return semaphore;
}
} // namespace stepSemaphores

QCoro::Task<std::shared_ptr<AsyncSemaphore::Permit>> SharedPermit::take(CancellationToken token) {
    // Keeps the object alive across the waits, even if the steps that share it let go meanwhile.
    auto self = shared_from_this();
    auto waiting = m_turn.acquire(token);
    // Held until this coroutine ends. A second asker waits here while the first gets its permits,
    // then finds them in m_held; without the turn, two steps of one group could take both places
    // of a limit of two.
    AsyncSemaphore::Permit turn = co_await std::move(waiting);
    if (auto held = m_held.lock())
        co_return held;
    // Joins the two permits in one lifetime: if the wait for the limit is cancelled, the gate's
    // permit goes back with it.
    struct Both {
        AsyncSemaphore::Permit gate, limit;
    };
    auto both = std::make_shared<Both>();
    if (m_gate) {
        auto entering = m_gate->acquire(token);
        both->gate = co_await std::move(entering);
    }
    auto acquiring = m_limit.acquire(token);
    both->limit = co_await std::move(acquiring);
    // Points at the limit's permit but owns the whole pair, so the gate stays taken as long as any
    // step holds a copy.
    std::shared_ptr<AsyncSemaphore::Permit> held(both, &both->limit);
    // Kept weakly, or the group itself would hold the permit after its last step had let go.
    m_held = held;
    co_return held;
}

std::string dateDescription(std::chrono::system_clock::time_point date) {
    const std::time_t t = std::chrono::system_clock::to_time_t(date);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[40];
    // The offset is fixed text, which is right only because gmtime_r gives UTC. The result has 25
    // characters and fits the buffer.
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &tm);
    return text;
}

std::string statusDescription(const StepStatus& status) {
    switch (status.kind()) {
    case StepStatus::Case::retrying:
        return fmt::format("retrying(attempt: {}, nextTry: {})", status.attempt(), dateDescription(status.nextTry()));
    case StepStatus::Case::ready: return "ready";
    case StepStatus::Case::blocked: return "blocked";
    case StepStatus::Case::queued: return "queued";
    case StepStatus::Case::running: return "running";
    case StepStatus::Case::done: return "done";
    case StepStatus::Case::failed: return "failed";
    case StepStatus::Case::waitingForUpload: return "waitingForUpload";
    }
    return {};
}

PipelineStep::PipelineStep(std::weak_ptr<Project> project, ProcessStepType type, StepStatus status)
    : m_project(std::move(project)), m_type(type), m_status(status) {}

PipelineStep::~PipelineStep() {
    if (m_currentRun)
        m_currentRun->cancel();
}

Clock::Duration PipelineStep::timeRunning() const {
    if (m_status.kind() != StepStatus::Case::running)
        return m_timeRunning;
    // m_timeRunning holds the finished spans only. With 40 s from earlier runs and 5 s since
    // m_runningSince, the answer is 45 s.
    return m_timeRunning + (Dependencies::get<ClockKey>()->monotonicNow() - m_runningSince);
}

void PipelineStep::setTyProgress(std::shared_ptr<TYProgress> progress) {
    if (m_tyProgress == progress)
        return;
    m_tyProgress = std::move(progress);
    emit tyProgressChanged();
}

std::string PipelineStep::title() const {
    switch (m_type) {
    case ProcessStepType::findBooking: return "Find Booking";
    case ProcessStepType::analyse: return "Analyse";
    case ProcessStepType::photos: return "Photos";
    case ProcessStepType::render: return "Render";
    case ProcessStepType::upload: return "Upload";
    }
    return {};
}

std::string PipelineStep::summaryLine() const {
    const auto p = project();
    return processStepType::name(m_type) + ":" + (p ? uuidText(p->id()) : std::string("-")) + " - " +
           statusDescription(m_status);
}

void PipelineStep::setStatus(StepStatus status, std::optional<QUuid> runId) { writeStatus(status, runId); }

void PipelineStep::writeStatus(StepStatus status, std::optional<QUuid> runId) {
    if (runId && *runId != m_currentRunId) {
        VLM_LOGI("Ignoring status from old run in " + className());
        return;
    }
    VLM_LOGI(summaryLine());
    // An equal status changes no times and sends no signals, so writing running twice does not
    // restart the span.
    if (status == m_status)
        return;
    const auto clock = Dependencies::get<ClockKey>();
    const auto at = clock->monotonicNow();
    // Leaving running adds the finished span to the sum. Spans use the monotonic clock, so setting
    // the system's time does not distort them; the wall clock below serves only the date of the
    // change.
    if (m_status.kind() == StepStatus::Case::running)
        m_timeRunning += at - m_runningSince;
    if (status.kind() == StepStatus::Case::running)
        m_runningSince = at;
    m_statusChangedAt = clock->now();
    m_status = status;
    // The signals come after all fields are written, so a slot that reads the step sees the new
    // state whole.
    emit statusChangedAtChanged();
    emit statusChanged();
    if (auto p = project())
        emit p->stepStatusChanged();
}

std::shared_ptr<Project> PipelineStep::requireProject() const {
    auto p = project();
    if (!p)
        throw ProcessStepFail(ProcessStepFail::Case::projectDeallocated);
    return p;
}

QCoro::Task<void> PipelineStep::run(std::shared_ptr<SharedPermit> shared) {
    auto self = shared_from_this();
    const QUuid runId = QUuid::createUuid();
    // Renewed before anything else, so that an older run can no longer write its status under its
    // own id.
    m_currentRunId = runId;
    if (isBlocked()) {
        setStatus(StepStatus::blocked(), runId);
        co_return;
    }
    // Stops an older run and takes a running or queued step through ready before it is queued
    // again.
    cancel();
    auto source = std::make_shared<CancellationSource>();
    m_currentRun = source;
    const CancellationToken token = source->token();

    // A handler may not contain co_await, so the handlers only note the outcome and didFail is
    // awaited after them.
    bool cancelled = false;
    bool failed = false;
    bool withdrawn = false;
    try {
        // Declared inside the try block, so the permit goes back before the final status is
        // written, and a pause before a retry takes up no place.
        std::shared_ptr<AsyncSemaphore::Permit> permit;
        if (auto* limit = semaphore()) {
            setStatus(StepStatus::queued(), runId);
            if (shared) {
                auto taking = shared->take(token);
                permit = co_await std::move(taking);
            } else {
                auto acquiring = limit->acquire(token);
                permit = std::make_shared<AsyncSemaphore::Permit>(co_await std::move(acquiring));
            }
        }
        // A cancel may arrive between the grant of the permit and this point; the work must not
        // start then.
        token.throwIfCancelled();
        setStatus(StepStatus::running(), runId);
        auto work = doWork(token);
        co_await std::move(work);
    } catch (const CancellationError&) {
        cancelled = true;
    } catch (const StepWithdrawn& e) {
        // StepWithdrawn is a runtime_error, so its handler has to stand before the general one, or
        // withdrawing would count as a failure.
        VLM_LOGI("Step " + className() + " withdrawn: " + e.what());
        withdrawn = true;
    } catch (const std::exception& e) {
        VLM_LOGI("Step " + className() + " failed: " + e.what());
        failed = true;
    } catch (...) {
        failed = true;
    }
    if (cancelled) {
        // No status is written here: cancel() has already put the step back to ready, and a newer
        // run writes its own.
        VLM_LOGI("Cancelled " + className());
        co_return;
    }
    if (withdrawn)
        co_return;
    if (failed) {
        auto failing = didFail(runId);
        co_await std::move(failing);
        co_return;
    }
    setStatus(StepStatus::done(), runId);
}

QCoro::Task<void> PipelineStep::didFail(QUuid runId) {
    auto self = shared_from_this();
    // With maxRetries() of 2, the first failure waits 10 s, the second 40 s, and the third ends in
    // failed. With the default of 0 the first failure is final. This only records when the next
    // try is due and does not start it.
    if (m_retryCount < maxRetries()) {
        const auto n = ++m_retryCount;
        emit retryCountChanged();
        const auto nextTry = Dependencies::get<ClockKey>()->now() + std::chrono::seconds(10 * n * n);
        VLM_LOGE(fmt::format("Failed: {} - retry #{} at {}", title(), n, dateDescription(nextTry)));
        setStatus(StepStatus::retrying(int(n), nextTry), runId);
    } else {
        setStatus(StepStatus::failed(), runId);
    }
    co_return;
}

void PipelineStep::cancel() {
    // The member is emptied before the cancel, so a call back into this method finds nothing left
    // to cancel.
    if (auto run = std::exchange(m_currentRun, nullptr))
        run->cancel();
    // Done, failed, retrying and blocked stay as they are. The write carries no run id and so
    // always applies.
    if (m_status.kind() == StepStatus::Case::running || m_status.kind() == StepStatus::Case::queued)
        setStatus(StepStatus::ready(), std::nullopt);
}

std::vector<ProjectError> PipelineStep::projectErrors() const {
    if (!m_failure)
        return {};
    return {ProjectError::stepFailed(*m_failure)};
}

void PipelineStep::setFailure(std::optional<std::string> failure, std::optional<RetryWhen> retryWhen) {
    // Stored before the comparison, because the same failure text may come with a different thing
    // to wait for.
    m_retryWhen = std::move(retryWhen);
    if (m_failure == failure)
        return;
    m_failure = std::move(failure);
    emit projectErrorsChanged();
    // Told at once, not only once the step's run has ended: the upload queue's failures come outside a run.
    if (auto p = project())
        p->recomputeProblems();
}

void PipelineStep::backToReady() {
    cancel();
    // A run that was going when the step was reset is stale from now on: what it reports is ignored.
    m_currentRunId = QUuid::createUuid();
    // cancel() covers only running and queued; this brings the other states back to ready as well.
    setStatus(StepStatus::ready(), std::nullopt);
    // A run that ends in done leaves the count alone, so earlier failures keep using up retries
    // until the step comes through here.
    if (m_retryCount != 0) {
        m_retryCount = 0;
        emit retryCountChanged();
    }
}

void PipelineStep::retryOnItsOwn() {
    // Comes first, so that the step is already ready when dropping the failure makes the project
    // recompute its problems.
    backToReady();
    setFailure(std::nullopt);
}

QCoro::Task<void> PipelineStep::reset() {
    backToReady();
    setFailure(std::nullopt);
    co_return;
}

} // namespace vlm
