// The road's last stretch: an approved project whose pipeline waits in its upload step is picked by the upload
// queue and sent by the jump uploader to the stand-in web service and object store.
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

class PipelineUploadTest : public JumpUploadTest {
protected:
    Dependencies::Override<ProjectServicesKey> pipelineOverride{std::make_shared<PipelineProjectServices>()};

    // The jump of the fixture with every step before the upload done: the upload step waits for the queue.
    ProjectRef waitingProject() {
        auto project = makeProject();
        for (const auto& step : ProjectPipeline::of(*project)->processSteps())
            step->setStatus(StepStatus::done(), std::nullopt);
        return project;
    }
    static std::shared_ptr<UploadStep> uploadStep(const ProjectRef& project) {
        auto step = std::dynamic_pointer_cast<UploadStep>(ProjectPipeline::of(*project)->processSteps().back());
        EXPECT_NE(step, nullptr);
        return step;
    }
    std::shared_ptr<UploadManager> queue(const ProjectRef& project, JumpUploadEntry entry = jumpUploaderEntry()) {
        UploadSources sources;
        sources.nextProject = projectFinder([project] { return std::vector<ProjectRef>{project}; }, std::move(entry));
        return UploadManager::make(std::move(sources), clock);
    }
};

} // namespace

TEST_F(PipelineUploadTest, TheQueueUploadsAnApprovedProjectAndItsUploadStepIsDone) {
    auto project = waitingProject();
    auto step = uploadStep(project);
    ASSERT_EQ(step->status(), StepStatus::waitingForUpload());
    auto manager = queue(project);
    ASSERT_TRUE(eventually([&] { return step->status() == StepStatus::done(); })) << statusDescription(step->status());
    EXPECT_TRUE(project->uploadFinishedAt().has_value());
    ASSERT_EQ(jumps.patches.size(), 1u);
    EXPECT_TRUE(jumps.patches[0].contains("upload_completed_at"));
    EXPECT_EQ(jumps.edits.size(), project->renderTypes()->size());
    EXPECT_EQ(jumps.photos.size(), 2u);
    // The byte count reached the step while it ran (published after the progress throttle).
    ASSERT_NE(step->tyProgress(), nullptr);
    clock->advance(TYProgress::throttleInterval * 2);
    QCoreApplication::processEvents();
    EXPECT_GT(step->tyProgress()->required(), 2 * MultipartDirectUpload::kPartSize);
    // Done stays done: the queue does not pick the project again.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(nextProjectToUpload({project}), nullptr);
    EXPECT_EQ(server.count("POST", "/api/f1/jumps"), 1u);
}

// An idle queue takes the upload the moment the step's check has passed, before the road's sequence ends: the
// jump's processing has finished all the same (the local media server lists only jumps whose processing
// finished; a jump uploaded at once never reached the dropzone's screens).
TEST_F(PipelineUploadTest, AnUploadTakenAtOnceAfterItsCheckStillEndsTheProcessing) {
    auto project = makeProject();
    project->setApproved(false);
    writeUploadableRendersAndPhotos(*project, dir.path());
    for (const auto& step : ProjectPipeline::of(*project)->processSteps())
        step->setStatus(StepStatus::done(), std::nullopt);
    auto step = uploadStep(project);
    ASSERT_NE(step->status(), StepStatus::waitingForUpload()) << "not approved: the upload step waits";
    auto manager = queue(project);
    project->setApproved(true);
    project->startProcessingIfNeeded();
    ASSERT_TRUE(eventually([&] {
        return !ProjectPipeline::of(*project)->hasSequentialProcessingTask() &&
               (step->status() == StepStatus::done() || step->status() == StepStatus::failed());
    })) << statusDescription(step->status());
    ASSERT_EQ(step->status(), StepStatus::done()) << step->failureText();
    EXPECT_TRUE(project->uploadFinishedAt());
    EXPECT_TRUE(project->processingFinishedAt());
}

TEST_F(PipelineUploadTest, AFailingUploadFailsTheStepWithItsReason) {
    jumps.withholdCompletion = true; // the web service never confirms the jump complete
    auto project = waitingProject();
    auto step = uploadStep(project);
    auto manager = queue(project);
    ASSERT_TRUE(eventually([&] { return step->status() == StepStatus::failed(); })) << statusDescription(step->status());
    EXPECT_EQ(step->uploadFailures(), 1);
    EXPECT_EQ(step->failureReason(), UploadStep::FailureReason::uploadFailure);
    EXPECT_EQ(step->failureText(), "Failed. (Will retry automatically)");
    EXPECT_FALSE(project->uploadFinishedAt().has_value());
    const auto texts = log.texts();
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const std::string& t) {
        return t.rfind("Failed to upload step. " + project->name() + ", ", 0) == 0;
    }));
}

// The pipeline resets the upload step while the queue uploads (a re-render, say): the queue stops that upload
// and its end does not put waiting or failed over the reset status.
TEST_F(PipelineUploadTest, AResetDuringTheUploadIsNotOverwritten) {
    auto project = waitingProject();
    auto step = uploadStep(project);
    bool reset = false;
    auto manager = queue(project, [&](ProjectRef p, CancellationToken token) {
        return uploadApprovedProject(std::move(p), std::move(token), [&](std::int64_t, std::int64_t) {
            if (std::exchange(reset, true))
                return;
            EXPECT_EQ(step->status(), StepStatus::running());
            auto resetting = step->reset();
            (void)resetting;
        });
    });
    ASSERT_TRUE(eventually([&] { return reset && !manager->currentUploadable(); }));
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(step->status(), StepStatus::ready());
    EXPECT_EQ(step->uploadFailures(), 0);
    EXPECT_FALSE(project->uploadFinishedAt().has_value());
    EXPECT_GT(log.count("Upload cancelled because the step was reset (now Ready). Leaving " + project->name() +
                        " to the processor"),
              0u);
}
