/*
 * Lets a project exist and be used without its real subsystems. The processor made here has no
 * steps and ignores every request to run, validation looks at the booking and the footage alone,
 * and the jump calls fail with an exception. The key at the end hands this provider out for live,
 * preview and test use.
 */
#include "Velmora/Models/Project/ProjectServices.h"

#include "Platform/Log/Log.h"
#include "TYHelpers/NotInstalled.h"
#include "Velmora/Models/Project/Project.h"

namespace vlm {

namespace {

// Has no steps and never runs: nothing is processed until the pipeline is installed.
class IdleProjectProcessor final : public ProjectProcessor {
public:
    void setProject(std::weak_ptr<Project>) override {}
    void addProcessSteps() override {}
    bool hasSequentialProcessingTask() const override { return false; }
    void startSequentialProcessing() override {}
    QCoro::Task<void> restart(ProcessStepType, std::string) override { co_return; }
    void cancel() override {}
    bool hasFailedStep() const override { return false; }
    // With no steps there is none left undone, so this is true although nothing has ever run.
    bool allStepsDone() const override { return true; }
    bool renderTypesChanged() const override { return false; }
    // Callers have to expect null for every step type.
    ProcessStep* firstStep(ProcessStepType) const override { return nullptr; }
};

} // namespace

std::unique_ptr<ProjectProcessor> UnwiredProjectServices::makeProcessor() {
    return std::make_unique<IdleProjectProcessor>();
}

std::vector<ProjectError> UnwiredProjectServices::problems(const Project& project) {
    std::vector<ProjectError> errors;
    if (!project.booking())
        errors.push_back(ProjectError::plain(ProjectError::Case::noBooking));
    if (project.videoSources())
        if (auto footage = project.videoSources()->footageProblem())
            errors.push_back(*footage);
    return errors;
}

QCoro::Task<void> UnwiredProjectServices::validateTracks(std::shared_ptr<Project>) { co_return; }

// The co_return after the throw is not reached, but it makes this a coroutine: the exception is
// kept in the task and appears when the task is awaited, not at the call.
QCoro::Task<void> UnwiredProjectServices::fetchOrCreateJump(std::shared_ptr<Project>, QUuid, std::string) {
    throw Fail();
    co_return;
}

QCoro::Task<void> UnwiredProjectServices::destroyJump(QUuid, std::optional<std::string>) {
    throw Fail();
    co_return;
}

QCoro::Task<void> UnwiredProjectServices::updateJump(QUuid, bool, std::optional<std::string>) {
    throw Fail();
    co_return;
}

void UnwiredProjectServices::captureTraining(std::shared_ptr<Project> project) {
    VLM_LOGD("Training capture not installed; nothing captured for " + project->id().toString().toStdString());
}

// One shared instance for all calls, unlike the preview and test values, which are made anew each
// time so that callers share nothing.
ProjectServicesKey::Value ProjectServicesKey::liveValue() {
    static const Value value = std::make_shared<UnwiredProjectServices>();
    return notInstalled("ProjectServicesKey", value);
}

ProjectServicesKey::Value ProjectServicesKey::previewValue() { return std::make_shared<UnwiredProjectServices>(); }

ProjectServicesKey::Value ProjectServicesKey::testValue() { return std::make_shared<UnwiredProjectServices>(); }

} // namespace vlm
