/*
 * Hands each request of a project on to the pipeline, integrity checker, allocator or jump
 * functions that do the work, and keeps no state between calls. The coroutines keep their helper
 * object in their own frame and await its task there, so the helper outlives the work it started.
 */
#include "Velmora/Features/Structure/LiveProjectServices.h"

#include "Velmora/Features/MediaIntegrity/MediaIntegrityChecker.h"
#include "Velmora/Models/AccelerometerData/PendingAccelerometerData.h"
#include "Velmora/Models/Pipeline/ProjectExpectations.h"
#include "Velmora/Models/Pipeline/ProjectPipeline.h"
#include "Velmora/Models/Uploads/JumpRemote.h"
#include "Velmora/Models/TypeAllocator/MultiSourceTypeAllocator.h"
#include "Velmora/Models/Uploads/JumpUploader.h"

namespace vlm {

std::unique_ptr<ProjectProcessor> LiveProjectServices::makeProcessor() { return ProjectPipeline::makeProcessor(); }

std::vector<ProjectError> LiveProjectServices::problems(const Project& project) {
    return expectations::problems(project, ProjectExpectations::current());
}

QCoro::Task<void> LiveProjectServices::validateTracks(std::shared_ptr<Project> project) {
    const MediaIntegrityChecker checker;
    auto check = checker.validateTracks(std::move(project));
    co_await std::move(check);
}

void LiveProjectServices::captureTraining(std::shared_ptr<Project> project) {
    PendingAccelerometerData::capture(project);
}

QCoro::Task<void> LiveProjectServices::reallocateTypes(std::shared_ptr<VideoSources> sources) {
    // The allocator takes over the sources handle and stays in this frame until the task it
    // started has ended.
    MultiSourceTypeAllocator allocator(std::move(sources));
    auto allocating = allocator.allocate(false);
    co_await std::move(allocating);
}

QCoro::Task<void> LiveProjectServices::fetchOrCreateJump(std::shared_ptr<Project> project, QUuid claimId,
                                                        std::string) {
    // The upload name is left unnamed in the signature because this stage does not use it.
    JumpUploader uploader(project, claimId);
    // Gives up this frame's own reference before the wait, so the parameter does not hold the
    // project while the request runs.
    project.reset();
    auto fetching = uploader.fetchOrCreateJump();
    co_await std::move(fetching);
}

QCoro::Task<void> LiveProjectServices::destroyJump(QUuid claimId, std::optional<std::string> customerName) {
    // The qualifier is needed: inside the class the plain name would find this method first and
    // call it again.
    auto destroying = vlm::destroyJump(claimId, std::move(customerName));
    co_await std::move(destroying);
}

QCoro::Task<void> LiveProjectServices::updateJump(QUuid claimId, bool favourite,
                                                 std::optional<std::string> favouriteComment) {
    auto updating = updateJumpFavourite(claimId, favourite, std::move(favouriteComment));
    co_await std::move(updating);
}

} // namespace vlm
