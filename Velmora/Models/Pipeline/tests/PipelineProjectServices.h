// Project services that give projects the application's pipeline and problem list; the jump and scan calls do
// nothing here. For tests that run a project's road up to its upload.
#pragma once

#include "Velmora/Models/Pipeline/ProjectExpectations.h"
#include "Velmora/Models/Pipeline/ProjectPipeline.h"
#include "Velmora/Models/Project/ProjectServices.h"

namespace vlm::test {

class PipelineProjectServices final : public ProjectServices {
public:
    std::unique_ptr<ProjectProcessor> makeProcessor() override { return ProjectPipeline::makeProcessor(); }
    std::vector<ProjectError> problems(const Project& project) override {
        return expectations::problems(project, ProjectExpectations::current());
    }
    QCoro::Task<void> validateTracks(std::shared_ptr<Project>) override { co_return; }
    QCoro::Task<void> fetchOrCreateJump(std::shared_ptr<Project>, QUuid, std::string) override { co_return; }
    QCoro::Task<void> destroyJump(QUuid, std::optional<std::string>) override { co_return; }
    QCoro::Task<void> updateJump(QUuid, bool, std::optional<std::string>) override { co_return; }
    void captureTraining(std::shared_ptr<Project>) override {}
};

} // namespace vlm::test
