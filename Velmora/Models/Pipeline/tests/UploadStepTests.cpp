#include "Velmora/Models/Pipeline/tests/PipelineFixtures.h"

#include "TYObserver/NotificationCenter.h"
#include "Velmora/Models/Api/MultipartUploadFail.h"

#include <gtest/gtest.h>

using namespace vlm;
using namespace vlm::test;
using namespace std::chrono_literals;

namespace {

// An approved project whose road has run (renders, photos); its upload step waits for the upload queue.
ProjectRef approvedProject(PipelineEnv& env) {
    auto p = env.makeProject({CameraType::videographer}, namedBooking());
    p->startProcessingIfNeeded();
    env.settle(p);
    p->setApproved(true);
    env.settle(p);
    return p;
}

int notificationsDuring(const std::function<void()>& fn) {
    int count = 0;
    const auto token = NotificationCenter::defaultCenter().addObserver(
        videoUploadStepStatusChange, nullptr, NotificationQueue::posting, [&](const Notification&) { ++count; });
    fn();
    NotificationCenter::defaultCenter().removeObserver(token);
    return count;
}

} // namespace

TEST(UploadStep, WaitsForApprovalAndRefusesOtherStatusesMeanwhile) {
    PipelineEnv env;
    auto p = env.makeProject();
    UploadStep step(p);
    EXPECT_TRUE(step.isBlocked());
    const int posted = notificationsDuring([&] { step.setStatus(StepStatus::running(), std::nullopt); });
    EXPECT_EQ(step.status(), StepStatus::ready());
    EXPECT_EQ(posted, 0);
    EXPECT_TRUE(env.logged("Not setting video upload state to running - because the project is not approved"));
    EXPECT_EQ(notificationsDuring([&] { step.setStatus(StepStatus::blocked(), std::nullopt); }), 1);
    EXPECT_EQ(step.statusText(), "Waiting for approval");
}

TEST(UploadStep, AnApprovedProjectsChecksFailWithTheirReason) {
    PipelineEnv env;
    auto p = approvedProject(env);
    auto* step = static_cast<UploadStep*>(PipelineEnv::pipeline(p)->firstStep(ProcessStepType::upload));
    // The fake renders are far below 5 MB.
    EXPECT_EQ(step->status(), StepStatus::failed());
    EXPECT_EQ(step->failureReason(), UploadStep::FailureReason::videosTooShort);
    EXPECT_EQ(step->failureText(), "Videos are too short. Please check the clips, then re-generate");
    EXPECT_FALSE(PipelineEnv::pipeline(p)->hasFailedStep()); // a failed upload step alone
}

TEST(UploadStep, DoneBecomesWaitingForUploadAndMarkUploadedIsQuiet) {
    PipelineEnv env;
    auto p = approvedProject(env);
    UploadStep step(p);
    EXPECT_EQ(notificationsDuring([&] { step.setStatus(StepStatus::done(), std::nullopt); }), 1);
    EXPECT_EQ(step.status(), StepStatus::waitingForUpload());
    EXPECT_EQ(notificationsDuring([&] { step.markUploaded(); }), 0);
    EXPECT_EQ(step.status(), StepStatus::done());
}

// A readiness check that was going when the step was reset must not put its result over the reset status.
TEST(UploadStep, ACheckThatEndsAfterAResetLeavesTheResetStatus) {
    PipelineEnv env;
    auto p = approvedProject(env);
    auto step = std::make_shared<UploadStep>(p);
    auto checking = step->run(); // reads the movies on a worker
    EXPECT_EQ(step->status(), StepStatus::running());
    run(step->reset());
    run(std::move(checking));
    EXPECT_EQ(step->status(), StepStatus::ready());
    EXPECT_TRUE(env.logged("Ignoring status from old run in Velmora.UploadStep"));
}

TEST(UploadStep, UploadsThroughTheUploaderAndCountsFailures) {
    PipelineEnv env;
    auto p = approvedProject(env);
    auto shared = std::make_shared<UploadStep>(p);
    auto& step = *shared;
    step.setStatus(StepStatus::waitingForUpload(), std::nullopt);
    std::vector<ProjectRef> uploaded;
    run(step.upload([&](ProjectRef project, CancellationToken) -> QCoro::Task<void> {
        uploaded.push_back(project);
        co_return;
    }, {}));
    EXPECT_EQ(uploaded, std::vector<ProjectRef>{p});
    EXPECT_EQ(step.status(), StepStatus::done());

    struct Case {
        const char* name;
        std::exception_ptr error;
        UploadStep::FailureReason reason;
    };
    const std::vector<Case> cases{
        {"file size changed", std::make_exception_ptr(MultipartUploadFail::fileSizeChanged()),
         UploadStep::FailureReason::videosNotReady},
        {"network", std::make_exception_ptr(std::runtime_error("offline")), UploadStep::FailureReason::uploadFailure},
    };
    int failures = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        step.setStatus(StepStatus::waitingForUpload(), std::nullopt);
        run(step.upload([error = c.error](ProjectRef, CancellationToken) -> QCoro::Task<void> {
            std::rethrow_exception(error);
            co_return;
        }, {}));
        EXPECT_EQ(step.status(), StepStatus::failed());
        EXPECT_EQ(step.failureReason(), c.reason);
        EXPECT_EQ(step.uploadFailures(), ++failures);
    }

    step.setStatus(StepStatus::waitingForUpload(), std::nullopt);
    EXPECT_THROW(run(step.upload([](ProjectRef, CancellationToken) -> QCoro::Task<void> {
                     throw CancellationError();
                     co_return;
                 }, {})),
                 CancellationError);
    EXPECT_EQ(step.status(), StepStatus::waitingForUpload());
}

TEST(UploadStep, AFailureWithoutAReasonSaysSo) {
    PipelineEnv env;
    auto p = env.makeProject();
    UploadStep step(p);
    EXPECT_EQ(step.failureText(), "Failed. -Unexpectedly, no reason shown...");
    EXPECT_TRUE(env.logged("No failure reason for upload"));
}

// Size alone does not make a movie ready for upload: one that does not read whole is not ready.
TEST(UploadStep, AMovieOfAnUploadableSizeThatDoesNotReadWholeIsNotReady) {
    PipelineEnv env;
    auto p = env.makeProject({CameraType::videographer}, namedBooking());
    run(p->fetchRenderedInfo(false, "test"));
    const auto movies = p->renderedVideoFiles();
    ASSERT_TRUE(movies);
    std::filesystem::create_directories(*p->rendersFolder());
    for (const auto& movie : *movies) {
        std::ofstream out(movie, std::ios::binary);
        const std::string chunk(1 << 20, '\0');
        for (int i = 0; i < 6; ++i)
            out << chunk;
    }
    EXPECT_EQ(Project::checkRenderedVideos(movies), RenderedVideosStatus::notReady);
}
