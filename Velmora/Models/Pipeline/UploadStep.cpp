/*
 * Checks a project's movies and photos in doWork, then keeps the status, failure reason and
 * progress of the upload that follows. A passed check leaves the step in waitingForUpload; the
 * queue takes it on with beginUpload and hands the run id it got back with the upload's end,
 * failure or cancel. Those three reports go through isCurrentUpload before they change anything.
 * Status changes go through setStatus, which applies the approval rule and announces them, except
 * the final done, which markUploadDone writes directly.
 */
#include "Velmora/Models/Pipeline/UploadStep.h"

#include "Platform/Log/Log.h"
#include "TYHelpers/DomainError.h"
#include "TYHelpers/SerialQueue.h"
#include "TYHelpers/TYProgress.h"
#include "TYObserver/NotificationCenter.h"
#include "VLMAPI/APIError.h"
#include "VLMHelpers/Defaults.h"
#include "Velmora/Models/Api/MultipartUploadFail.h"
#include "Velmora/Models/Project/Project.h"

namespace vlm {

namespace {

// One queue shared by all upload steps, so the movies of several projects are checked one after
// another and not at the same time.
SerialQueue& checkQueue() {
    static SerialQueue queue("UploadStepChecks");
    return queue;
}

} // namespace

UploadStep::UploadStep(const std::shared_ptr<Project>& project)
    : PipelineStep(project, ProcessStepType::upload, project->uploadFinishedAt() ? StepStatus::done() : StepStatus::ready()) {}

std::optional<std::string> UploadStep::statusText() const {
    switch (status().kind()) {
    case StepStatus::Case::blocked: return "Waiting for approval";
    case StepStatus::Case::waitingForUpload:
        if (Defaults::pauseUploads.read())
            return "Paused";
        return std::nullopt;
    case StepStatus::Case::running: return "Uploading";
    default: return status().displayText();
    }
}

std::string UploadStep::failureText() const {
    if (!m_failureReason) {
        VLM_LOGE("No failure reason for upload");
        return "Failed. -Unexpectedly, no reason shown...";
    }
    switch (*m_failureReason) {
    case FailureReason::videosNotReady: return "Videos are not ready. Please re-generate";
    case FailureReason::videosTooShort: return "Videos are too short. Please check the clips, then re-generate";
    case FailureReason::videosTooLarge: return "Videos are too large to upload. Please shorten the edit, then re-generate";
    case FailureReason::photosNotReady: return "Not enough photos. Remove manual photos, or regenerate automatic ones.";
    case FailureReason::duplicateCameraTypes:
        return "Both sources have the same Camera Type. Please correct one of them, then re-generate";
    case FailureReason::uploadFailure: return "Failed. (Will retry automatically)";
    }
    return {};
}

// A step whose project is gone counts as blocked too.
bool UploadStep::isBlocked() const {
    const auto p = project();
    // An approval not yet on disk waits: a restart would forget it, and the upload would be done for nothing.
    return !p || !p->approvalSaved();
}

void UploadStep::setStatus(StepStatus requested, std::optional<QUuid> runId) {
    const auto old = status();
    const auto p = project();
    if (!p)
        return;
    const bool alwaysAllowed =
        requested.kind() == StepStatus::Case::ready || requested.kind() == StepStatus::Case::blocked;
    if (!alwaysAllowed && !p->approved()) {
        VLM_LOGI("Not setting video upload state to " + statusDescription(requested) +
                 " - because the project is not approved");
        return;
    }
    // Returning here keeps a stale run from being announced to the upload queue as a change.
    if (runId && *runId != currentRunId()) {
        writeStatus(requested, runId); // logs and ignores the stale run
        return;
    }
    // The checks passing means only that the upload may start, so done is stored as
    // waitingForUpload here. Code that means a finished upload has to call writeStatus itself, as
    // markUploadDone does.
    writeStatus(requested.kind() == StepStatus::Case::done ? StepStatus::waitingForUpload() : requested, runId);
    if (!(requested == old))
        postNotification(videoUploadStepStatusChange, static_cast<const ProcessStep*>(this));
}

// The signal is emitted only when the reason changes, but the words among the problems are set
// each time: two uploads in a row can both fail with uploadFailure and have different errors to
// tell. Passing no reason clears both.
void UploadStep::setFailureReason(std::optional<FailureReason> reason, std::exception_ptr error) {
    if (m_failureReason != reason) {
        m_failureReason = reason;
        emit failureReasonChanged();
    }
    if (!reason)
        return setFailure(std::nullopt);
    // Staff read the same words as in the upload's row; an upload that failed in transit says how.
    if (*reason == FailureReason::uploadFailure && error)
        return setFailure("Upload could not be made: " + stepFailure::shown(errorDescription(error)) +
                          ". It is tried again automatically");
    setFailure("Upload could not be made: " + failureText());
}

QCoro::Task<void> UploadStep::doWork(CancellationToken) {
    // Holds the step alive while the coroutine is suspended in the movie check; members are used
    // after it resumes.
    auto self = shared_from_this();
    auto p = requireProject();
    using F = ProcessStepFail::Case;
    // Needs no file read, so it comes before the movie check. As with each check below, the reason
    // is set before the throw, so that failureText() has it once the step shows as failed.
    if (p->videoSources() && p->videoSources()->hasDuplicateCameraTypes()) {
        setFailureReason(FailureReason::duplicateCameraTypes);
        throw ProcessStepFail(F::duplicateCameraTypesForUpload);
    }
    // The movies are read whole to check them: off the main thread.
    auto checking = checkQueue().run([movies = p->renderedVideoFiles()] { return Project::checkRenderedVideos(movies); });
    const RenderedVideosStatus videos = co_await std::move(checking);
    p = requireProject();
    switch (videos) {
    case RenderedVideosStatus::notReady:
        setFailureReason(FailureReason::videosNotReady);
        throw ProcessStepFail(F::videosNotReadyForUpload);
    case RenderedVideosStatus::tooShort:
        setFailureReason(FailureReason::videosTooShort);
        throw ProcessStepFail(F::videosTooShortForUpload);
    case RenderedVideosStatus::tooLarge:
        setFailureReason(FailureReason::videosTooLarge);
        throw ProcessStepFail(F::videosTooLargeForUpload);
    case RenderedVideosStatus::ok:
        break;
    }
    if (!p->hasEnoughPhotos()) {
        setFailureReason(FailureReason::photosNotReady);
        throw ProcessStepFail(F::photosNotReadyForUpload);
    }
    // Clears what an earlier failed check or upload left, so that its words do not stay among the
    // problems while the step waits for upload.
    setFailureReason(std::nullopt);
    co_return;
}

// Sorts an upload's error by whether trying again can help. A service reply that the video is too
// large, or a movie whose size could not be read or changed during the upload, needs the movies
// made again; any other error becomes uploadFailure, which staff are told is retried.
UploadStep::FailureReason UploadStep::reason(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const APIError& e) {
        if (e.kind() == APIError::Case::errorResponse && e.response().reports("video", "is too large"))
            return FailureReason::videosTooLarge;
    } catch (const MultipartUploadFail& e) {
        if (e.kind() == MultipartUploadFail::Case::unableToGetFileSize ||
            e.kind() == MultipartUploadFail::Case::fileSizeChanged)
            return FailureReason::videosNotReady;
    } catch (...) {
    }
    return FailureReason::uploadFailure;
}

// Both conditions are needed: the id rules out an upload begun before a reset or a new run, and
// the running status rules out a second report for the same run, such as a failure arriving after
// a cancel has put the step back to waiting.
bool UploadStep::isCurrentUpload(const QUuid& run, const std::string& report) const {
    if (run == currentRunId() && status().kind() == StepStatus::Case::running)
        return true;
    VLM_LOGI("Ignoring " + report + " of an upload from an old run in " + className() + " (now " +
             statusDescription(status()) + ")");
    return false;
}

// The fresh 0 of 0 progress is set before the status, so whoever hears of the running status finds
// no figures from an earlier attempt. If the project is not approved, setStatus refuses running,
// and later reports under the returned id are then ignored.
QUuid UploadStep::beginUpload() {
    const QUuid run = currentRunId();
    setTyProgress(TYProgress::make(0, 0));
    setStatus(StepStatus::running(), run);
    return run;
}

void UploadStep::markUploadDone(const QUuid& run) {
    if (!isCurrentUpload(run, "the end"))
        return;
    setFailure(std::nullopt);
    // Going through setStatus would turn done into waitingForUpload, and the finished upload would
    // be queued again.
    writeStatus(StepStatus::done(), run);
}

void UploadStep::uploadDidFail(std::exception_ptr error, const QUuid& run) {
    if (!isCurrentUpload(run, "the failure"))
        return;
    ++m_uploadFailures;
    emit uploadFailuresChanged();
    // The reason goes in before the failed status, whose notification may lead a listener to read
    // it at once.
    setFailureReason(reason(error), error);
    setStatus(StepStatus::failed(), run);
}

// Returns true when the cancel was for the upload now running, and false when it came too late and
// nothing was changed.
bool UploadStep::requeueCancelledUpload(const QUuid& run) {
    if (!isCurrentUpload(run, "the cancel"))
        return false;
    setStatus(StepStatus::waitingForUpload(), run);
    return true;
}

// Takes no run id, so the running status alone decides whether the figures are used.
void UploadStep::setUploadProgress(std::int64_t uploaded, std::int64_t total) {
    const auto& progress = tyProgress();
    if (!progress || status().kind() != StepStatus::Case::running)
        return;
    // The total goes first, so the bytes done are not set against the 0 that beginUpload left.
    progress->setRequired(total);
    progress->setDone(uploaded);
}

} // namespace vlm
