/*
 * Picks the project to upload next and moves its upload step through the attempt. projectFinder()
 * wraps the pick in a ProjectUpload, whose upload() opens a run on the step, awaits the entry and
 * then reports done, failed or requeued under that run's id. The project may change while the
 * entry is awaited, so the step is fetched afresh afterwards and may be null by then.
 * jumpUploaderEntry() supplies an entry that also feeds byte progress to the step.
 */
#include "Velmora/Models/Uploads/ProjectUpload.h"

#include "Platform/Log/Log.h"
#include "TYHelpers/DomainError.h"
#include "Velmora/Models/Uploads/ErrorDetail.h"
#include "Velmora/Models/Uploads/JumpUploader.h"

#include <algorithm>

namespace vlm {

ProjectUpload::ProjectUpload(ProjectRef project, JumpUploadEntry entry)
    : m_project(std::move(project)), m_entry(std::move(entry)) {}

std::string ProjectUpload::key() const { return "project " + m_project->id().toString(QUuid::WithoutBraces).toStdString(); }

QCoro::Task<void> ProjectUpload::upload(UploadManager&, CancellationToken token) {
    // Comes before the step is touched: an attempt cancelled this early leaves the step waiting,
    // with no run to requeue.
    token.throwIfCancelled();
    const auto id = m_project->id().toString(QUuid::WithoutBraces).toStdString();
    // Both approval checks return normally instead of throwing, so the step keeps its status and
    // no failure is counted.
    if (!m_project->approved()) {
        VLM_LOGI("Not uploading project " + id + " - it is no longer approved");
        co_return;
    }
    if (!m_project->approvalSaved()) {
        VLM_LOGI("Not uploading project " + id + " - its approval is not saved yet");
        co_return;
    }
    auto* step = m_project->uploadStep();
    auto* updates = dynamic_cast<UploadStepUpdates*>(step);
    if (!updates) {
        // A step that cannot be told done would be set done, read back as waiting and picked again for ever.
        VLM_LOGE("No video upload step for project " + id);
        throw NoVideoUploadStep();
    }
    const QUuid run = updates->beginUpload();
    // Kept until after the second lookup of the step, so that success, failure and cancellation
    // all report to the step as it is then.
    std::exception_ptr failure;
    try {
        auto uploading = m_entry(m_project, token);
        co_await std::move(uploading);
    } catch (...) {
        failure = std::current_exception();
    }
    // The step may have gone with its project's processor meanwhile: look it up again. A new step is on a run
    // of its own and ignores this upload's reports.
    step = m_project->uploadStep();
    updates = dynamic_cast<UploadStepUpdates*>(step);
    if (!failure) {
        if (updates)
            updates->markUploadDone(run);
        co_return;
    }
    const auto name = m_project->name();
    // Both tests are needed: a cancelled transfer can surface as some other error, and a
    // cancellation error can arrive while this token is not cancelled. Either one takes the
    // requeue path and is not counted as a failure.
    if (!token.isCancelled() && !isCancellation(failure)) {
        VLM_LOGE("Failed to upload step. " + name + ", " + detailedDescription(failure));
        if (updates)
            updates->uploadDidFail(failure, run);
        std::rethrow_exception(failure);
    }
    if (updates && updates->requeueCancelledUpload(run)) {
        VLM_LOGI("Upload cancelled. Requeueing " + name);
    } else {
        VLM_LOGI("Upload cancelled because the step was reset (now " +
                 (step ? step->status().displayText() : std::string("gone")) + "). Leaving " + name +
                 " to the processor");
    }
    // A cancellation is rethrown as well, so the caller does not take it for a finished upload.
    std::rethrow_exception(failure);
}

JumpUploadEntry jumpUploaderEntry() {
    return [](ProjectRef project, CancellationToken token) -> QCoro::Task<void> {
        // The weak pointer keeps the progress callback from holding the project alive. The step is
        // looked up on each report because it may have been replaced since the last one; with no
        // project or step the report is dropped.
        std::weak_ptr<Project> weak = project;
        auto progress = [weak](std::int64_t uploaded, std::int64_t total) {
            auto p = weak.lock();
            auto* step = p ? p->uploadStep() : nullptr;
            if (auto* updates = dynamic_cast<UploadStepUpdates*>(step))
                updates->setUploadProgress(uploaded, total);
        };
        auto uploading = uploadApprovedProject(std::move(project), std::move(token), progress);
        co_await std::move(uploading);
    };
}

ProjectRef nextProjectToUpload(const std::vector<ProjectRef>& projects) {
    std::vector<ProjectRef> byAge;
    for (const auto& p : projects)
        if (p && p->approvalSaved())
            byAge.push_back(p);
    // Projects created at 10:00, 09:00 and 09:00 come out as second, third, first. The loop below
    // then takes the first one whose step waits, so an older project that is not waiting does not
    // block a newer one.
    std::stable_sort(byAge.begin(), byAge.end(),
                     [](const ProjectRef& a, const ProjectRef& b) { return a->created() < b->created(); });
    for (const auto& p : byAge) {
        const auto* step = p->uploadStep();
        // The cast matches the check in ProjectUpload::upload(), which throws NoVideoUploadStep
        // for a step without these updates.
        if (step && step->status().kind() == StepStatus::Case::waitingForUpload &&
            dynamic_cast<const UploadStepUpdates*>(step))
            return p;
    }
    return nullptr;
}

UploadSources::Finder projectFinder(std::function<std::vector<ProjectRef>()> projects, JumpUploadEntry entry) {
    return [projects = std::move(projects), entry = std::move(entry)]() -> QCoro::Task<std::shared_ptr<Uploadable>> {
        auto next = nextProjectToUpload(projects());
        if (!next)
            co_return std::shared_ptr<Uploadable>{};
        // The entry is copied, not moved, because the finder is called repeatedly and needs it
        // again.
        co_return std::make_shared<ProjectUpload>(std::move(next), entry);
    };
}

} // namespace vlm
