// Approval is what releases a jump: a project whose pipeline waits in its upload step is not sent until the
// review model approves it; then the upload queue sends it to the stand-in web service and object store.
#include "Velmora/Features/Review/RenderViewerVM.h"
#include "Velmora/Features/Structure/MainWindowVM.h"
#include "Velmora/Features/Structure/ProjectReviewVM.h"
#include "Velmora/Models/Pipeline/ProjectExpectations.h"
#include "Velmora/Models/Pipeline/ProjectPipeline.h"
#include "Velmora/Models/Pipeline/UploadStep.h"
#include "Velmora/Models/Uploads/JumpUploader.h"
#include "Velmora/Models/Uploads/ProjectUpload.h"
#include "Velmora/Models/Pipeline/tests/PipelineFixtures.h"
#include "Velmora/Models/Uploads/tests/JumpUploadFixture.h"
#include "Velmora/Models/Uploads/tests/UploadableJump.h"

#include <gtest/gtest.h>

using namespace vlm;
using namespace vlm::test;

namespace {

class ApprovalUploadTest : public JumpUploadTest {
protected:
    Dependencies::Override<ProjectServicesKey> pipelineOverride{std::make_shared<PipelineProjectServices>()};
};

TEST_F(ApprovalUploadTest, ApproveInTheReviewReleasesTheWaitingUpload) {
    auto project = makeProject();
    project->setApproved(false);
    // The upload step checks the renders before it sends them (complete movies above 5,000,000 bytes) and the
    // photos (more than 19).
    writeUploadableRendersAndPhotos(*project, dir.path());
    for (const auto& type : project->renderTypes().value_or(std::vector<RenderType>{}))
        ASSERT_GT(std::filesystem::file_size(*project->rendersFolder() / (type.id() + ".mp4")), 5'000'000u);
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

    // The application's render tabs find this pipeline's render step of every type.
    for (const auto& type : project->renderTypes().value_or(std::vector<RenderType>{}))
        EXPECT_NE(RenderViewerServices::live().renderStep(*project, type), nullptr) << type.id();

    MainWindowVM window;
    window.setDisplay(MainColumnNav::reviewOf(project));
    auto review = window.display().review;
    review->approve();
    ASSERT_TRUE(review->approvalError()->shown());
    EXPECT_EQ(review->approvalError()->message(), "Please set the filmer(s).");
    review->approvalError()->dismiss();

    ASSERT_TRUE(project->pickFilmer(CameraType::videographer, 42));
    // This fixture's jump has problems the expectations report (no product, few clips): the staff approve anyway.
    review->approve();
    ASSERT_TRUE(review->approvalError()->hasAction()) << review->approvalError()->message().toStdString();
    EXPECT_EQ(review->approvalError()->actionButton(), "Approve Anyway");
    review->approvalError()->performAction();
    EXPECT_EQ(window.display().kind, MainColumnNav::Kind::info);
    ASSERT_TRUE(eventually([&] { return step->status() == StepStatus::done(); }))
        << statusDescription(step->status()) << " " << step->failureText();
    EXPECT_TRUE(project->approved());
    EXPECT_TRUE(project->uploadFinishedAt().has_value());
    EXPECT_EQ(project->listState(), ProjectListState::uploaded);
    EXPECT_EQ(server.count("POST", "/api/f1/jumps"), 1u);
    EXPECT_EQ(jumps.edits.size(), project->renderTypes()->size());
}

} // namespace
