#include "Velmora/Features/Structure/LiveProjectServices.h"

#include "Velmora/Features/MediaIntegrity/MediaIntegrityChecker.h"
#include "Velmora/Models/AccelerometerData/PendingAccelerometerData.h"
#include "Velmora/Models/Pipeline/ProjectExpectations.h"
#include "Velmora/Models/Pipeline/ProjectPipeline.h"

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

} // namespace vlm
