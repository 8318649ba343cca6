// What the application gives its projects: the processing pipeline, the validation against the current
// expectations, the media integrity check, the training capture on approval and the jump on the web service.
// LiveServices installs it under ProjectServicesKey in the programs; tests keep their recording fakes.
#pragma once

#include "Velmora/Models/Project/ProjectServices.h"

namespace vlm {

class LiveProjectServices final : public ProjectServices {
public:
    // The project's processing pipeline (ProjectPipeline).
    std::unique_ptr<ProjectProcessor> makeProcessor() override;
    // The project against ProjectExpectations::current().
    std::vector<ProjectError> problems(const Project& project) override;
    // The media integrity check of every clip; damaged clips are logged by the check itself.
    QCoro::Task<void> validateTracks(std::shared_ptr<Project> project) override;
    // The jump uploader's remote-jump stage alone (a booking was set).
    QCoro::Task<void> fetchOrCreateJump(std::shared_ptr<Project> project, QUuid claimId,
                                        std::string uploadName) override;
    QCoro::Task<void> destroyJump(QUuid claimId, std::optional<std::string> customerName) override;
    QCoro::Task<void> updateJump(QUuid claimId, bool favourite, std::optional<std::string> favouriteComment) override;
    // The training records of the approved jump, written in the background.
    void captureTraining(std::shared_ptr<Project> project) override;
    QCoro::Task<void> reallocateTypes(std::shared_ptr<VideoSources> sources) override;
};

} // namespace vlm
