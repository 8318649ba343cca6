// Approval is what releases a jump: a project whose pipeline waits in its upload step is not sent until the
// review model approves it; then the upload queue sends it to the stand-in web service and object store.
#include "Velmora/Features/Structure/MainWindowVM.h"
#include "Velmora/Features/Structure/ProjectReviewVM.h"
#include "Velmora/Models/Pipeline/ProjectExpectations.h"
#include "Velmora/Models/Pipeline/ProjectPipeline.h"
#include "Velmora/Models/Pipeline/UploadStep.h"
#include "Velmora/Models/Uploads/JumpUploader.h"
#include "Velmora/Models/Uploads/ProjectUpload.h"
#include "Velmora/Models/Uploads/tests/JumpUploadFixture.h"

#include <gtest/gtest.h>

using namespace vlm;
using namespace vlm::test;

namespace {

class PipelineServicesForReview final : public ProjectServices {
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

class ApprovalUploadTest : public JumpUploadTest {
protected:
    Dependencies::Override<ProjectServicesKey> pipelineOverride{std::make_shared<PipelineServicesForReview>()};
};

TEST_F(ApprovalUploadTest, ApproveInTheReviewReleasesTheWaitingUpload) {
    auto project = makeProject();
    project->setApproved(false);
    for (const auto& step : ProjectPipeline::of(*project)->processSteps())
        step->setStatus(StepStatus::done(), std::nullopt);
    auto step = std::dynamic_pointer_cast<UploadStep>(ProjectPipeline::of(*project)->processSteps().back());
    ASSERT_TRUE(step);
    step->setStatus(StepStatus::waitingForUpload(), std::nullopt);
    project->setProjectErrors({});

    UploadSources sources;
    sources.nextProject = projectFinder([project] { return std::vector<ProjectRef>{project}; }, jumpUploaderEntry());
    auto manager = UploadManager::make(std::move(sources), clock);
    // Not approved: nothing goes.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(server.count("POST", "/api/f1/jumps"), 0u);

    MainWindowVM window;
    window.setDisplay(MainColumnNav::reviewOf(project));
    auto review = window.display().review;
    review->approve();
    ASSERT_TRUE(review->approvalError()->shown());
    EXPECT_EQ(review->approvalError()->message(), "Please set the filmer(s).");
    review->approvalError()->dismiss();

    ASSERT_TRUE(project->pickFilmer(CameraType::videographer, 42));
    review->approve();
    EXPECT_FALSE(review->approvalError()->shown());
    EXPECT_EQ(window.display().kind, MainColumnNav::Kind::info);
    ASSERT_TRUE(eventually([&] { return step->status() == StepStatus::done(); })) << statusDescription(step->status());
    EXPECT_TRUE(project->approved());
    EXPECT_TRUE(project->uploadFinishedAt().has_value());
    EXPECT_EQ(project->listState(), ProjectListState::uploaded);
    EXPECT_EQ(server.count("POST", "/api/f1/jumps"), 1u);
    EXPECT_EQ(jumps.edits.size(), project->renderTypes()->size());
}

} // namespace
