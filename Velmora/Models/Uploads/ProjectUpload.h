// The project kind of the upload queue: the approved project whose upload step waits goes first, oldest
// project first. The jump upload itself is the entry the processing pipeline's upload step calls too.
#pragma once

#include "TYHelpers/Cancellation.h"
#include "Velmora/Models/Project/Project.h"
#include "Velmora/Models/Uploads/UploadManager.h"

#include <QCoroTask>
#include <QUuid>

#include <cstdint>
#include <exception>
#include <functional>
#include <stdexcept>
#include <vector>

namespace vlm {

// Uploads one approved project's jump (videos, photos, the jump record); throws on failure.
using JumpUploadEntry = std::function<QCoro::Task<void>(ProjectRef project, CancellationToken token)>;

// What the queue asks of a project's upload step beyond ProcessStep (the pipeline's upload step offers it; a
// step without it is never picked). Its own status setter turns "done" into "waiting for upload", so a
// finished upload is stored past it. An upload belongs to the step's run it began in: once the step is reset,
// runs again or leaves "running", what that upload reports is ignored.
class UploadStepUpdates {
public:
    virtual ~UploadStepUpdates() = default;
    // Sets running; the run the upload belongs to.
    virtual QUuid beginUpload() = 0;
    // Stores done as it stands, without announcing a change.
    virtual void markUploadDone(const QUuid& run) = 0;
    // Counts the failure, derives the reason from the error and sets failed.
    virtual void uploadDidFail(std::exception_ptr error, const QUuid& run) = 0;
    // A cancelled upload goes back to waiting for upload; false when the run is over (the step was reset).
    virtual bool requeueCancelledUpload(const QUuid& run) = 0;
    // Bytes sent and bytes in all of the running upload.
    virtual void setUploadProgress(std::int64_t uploaded, std::int64_t total) = 0;
};

// A project to upload has no upload step.
class NoVideoUploadStep : public std::runtime_error {
public:
    NoVideoUploadStep() : std::runtime_error("noVideoUploadStep") {}
};

class ProjectUpload final : public Uploadable {
public:
    ProjectUpload(ProjectRef project, JumpUploadEntry entry);
    UploadPriority priority() const override { return UploadPriority::high; }
    bool resumable() const override { return true; }
    ProcessStep* uploadStep() const override { return m_project->uploadStep(); }
    std::string key() const override;
    // Checks approval first: a project approved when it was picked but no longer now uploads nothing. Then the
    // step goes running; afterwards done, failed (counted), or back to waiting when a pause cancelled it (a
    // step the pipeline reset meanwhile is left as the pipeline set it).
    QCoro::Task<void> upload(UploadManager& manager, CancellationToken token) override;

    const ProjectRef& project() const { return m_project; }

private:
    ProjectRef m_project;
    JumpUploadEntry m_entry;
};

// The approved project whose upload step waits for upload and takes upload updates, oldest `created` first
// (ties keep list order).
ProjectRef nextProjectToUpload(const std::vector<ProjectRef>& projects);

// The queue's finder over a project list that is read on each call.
UploadSources::Finder projectFinder(std::function<std::vector<ProjectRef>()> projects, JumpUploadEntry entry);

// The jump uploader as the queue's entry: progress goes to the step when it takes it.
JumpUploadEntry jumpUploaderEntry();

} // namespace vlm
