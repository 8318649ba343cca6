#include "Velmora/Models/Pipeline/tests/PipelineFixtures.h"

#include "TYObserver/NotificationCenter.h"
#include "Velmora/Models/Api/MultipartUploadFail.h"
#include "tests/support/FileSizeLimit.h"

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

// The jump's problems told by its upload step.
std::vector<std::string> uploadLines(const ProjectRef& p) {
    std::vector<std::string> lines;
    for (const auto& e : p->projectErrors())
        if (e.kind() == ProjectError::Case::stepFailed && e.message().find("Upload") != std::string::npos)
            lines.push_back(e.message());
    return lines;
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

// An approval the full disk did not take keeps the upload waiting for approval: the road does not go on to
// the upload until a retry has saved the approval.
TEST(UploadStep, AnApprovalNotYetOnDiskKeepsTheUploadWaiting) {
    PipelineEnv env;
    auto p = env.makeProject({CameraType::videographer}, namedBooking());
    p->startProcessingIfNeeded();
    env.settle(p);
    auto* step = static_cast<UploadStep*>(PipelineEnv::pipeline(p)->firstStep(ProcessStepType::upload));
    ASSERT_EQ(step->status(), StepStatus::blocked());
    p->save();
    {
        FileSizeLimit full(64);
        p->setApproved(true);
        env.settle(p);
        EXPECT_TRUE(step->isBlocked());
        EXPECT_EQ(step->status(), StepStatus::blocked());
        EXPECT_EQ(step->statusText(), "Waiting for approval");
        EXPECT_FALSE(PipelineEnv::pipeline(p)->hasSequentialProcessingTask());
    }
    env.clock->advance(Project::saveRetryFirst);
    EXPECT_FALSE(step->isBlocked());
    // The approval goes on, and the upload step runs its checks (the fake renders are too short).
    EXPECT_TRUE(spinUntil([&] { return step->status() == StepStatus::failed(); })) << statusDescription(step->status());
    env.settle(p);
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
    // Among the jump's problems in the same words.
    EXPECT_EQ(uploadLines(p), std::vector<std::string>{"Processing failed: Upload could not be made: Videos are too "
                                                       "short. Please check the clips, then re-generate"});
}

TEST(UploadStep, DoneBecomesWaitingForUploadAndMarkUploadedIsQuiet) {
    PipelineEnv env;
    auto p = approvedProject(env);
    UploadStep step(p);
    EXPECT_EQ(notificationsDuring([&] { step.setStatus(StepStatus::done(), std::nullopt); }), 1);
    EXPECT_EQ(step.status(), StepStatus::waitingForUpload());
    const QUuid run = step.beginUpload();
    EXPECT_EQ(step.status(), StepStatus::running());
    EXPECT_EQ(notificationsDuring([&] { step.markUploadDone(run); }), 0);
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

// The upload queue's item for the project runs the upload through the pipeline's own step.
TEST(UploadStep, UploadsThroughTheQueueAndCountsFailures) {
    PipelineEnv env;
    auto p = approvedProject(env);
    auto& step = *static_cast<UploadStep*>(PipelineEnv::pipeline(p)->firstStep(ProcessStepType::upload));
    auto manager = UploadManager::make({}, env.clock);
    step.setStatus(StepStatus::waitingForUpload(), std::nullopt);
    std::vector<ProjectRef> uploaded;
    StepStatus seen = StepStatus::ready();
    run(ProjectUpload(p, [&](ProjectRef project, CancellationToken) -> QCoro::Task<void> {
            uploaded.push_back(project);
            seen = project->uploadStep()->status();
            co_return;
        }).upload(*manager, {}));
    EXPECT_EQ(uploaded, std::vector<ProjectRef>{p});
    EXPECT_EQ(seen, StepStatus::running());
    EXPECT_EQ(step.status(), StepStatus::done());
    EXPECT_EQ(uploadLines(p), std::vector<std::string>{}) << "the failed check's line outlived the upload";
    EXPECT_EQ(nextProjectToUpload({p}), nullptr); // done stays done: nothing comes round again

    struct Case {
        const char* name;
        std::exception_ptr error;
        UploadStep::FailureReason reason;
        std::string told; // after "Processing failed: Upload could not be made: "
    };
    const std::vector<Case> cases{
        {"file size changed", std::make_exception_ptr(MultipartUploadFail::fileSizeChanged()),
         UploadStep::FailureReason::videosNotReady, "Videos are not ready. Please re-generate"},
        {"network", std::make_exception_ptr(std::runtime_error("offline")), UploadStep::FailureReason::uploadFailure,
         "offline. It is tried again automatically"},
        // An error's text from outside is shown without its control characters.
        {"a reply with a line feed", std::make_exception_ptr(std::runtime_error("bad\ngateway\x1b")),
         UploadStep::FailureReason::uploadFailure, "badgateway. It is tried again automatically"},
    };
    int failures = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        step.setStatus(StepStatus::waitingForUpload(), std::nullopt);
        EXPECT_ANY_THROW(run(ProjectUpload(p, [error = c.error](ProjectRef, CancellationToken) -> QCoro::Task<void> {
                                 std::rethrow_exception(error);
                                 co_return;
                             }).upload(*manager, {})));
        EXPECT_EQ(step.status(), StepStatus::failed());
        EXPECT_EQ(step.failureReason(), c.reason);
        EXPECT_EQ(step.uploadFailures(), ++failures);
        EXPECT_EQ(uploadLines(p), std::vector<std::string>{"Processing failed: Upload could not be made: " + c.told});
    }

    step.setStatus(StepStatus::waitingForUpload(), std::nullopt);
    CancellationSource pause;
    EXPECT_THROW(run(ProjectUpload(p, [&](ProjectRef, CancellationToken) -> QCoro::Task<void> {
                         pause.cancel();
                         throw CancellationError();
                         co_return;
                     }).upload(*manager, pause.token())),
                 CancellationError);
    EXPECT_EQ(step.status(), StepStatus::waitingForUpload());
    EXPECT_EQ(nextProjectToUpload({p}), p);
}

// A reset while the upload runs starts a new run of the step: the old upload's end, failure or cancel is not
// put over the reset status, and no failure is counted.
TEST(UploadStep, AnUploadThatEndsAfterAResetLeavesTheResetStatus) {
    enum class End { success, failure, cancel };
    for (const auto end : {End::success, End::failure, End::cancel}) {
        SCOPED_TRACE(int(end));
        PipelineEnv env;
        auto p = approvedProject(env);
        auto step = std::static_pointer_cast<UploadStep>(PipelineEnv::pipeline(p)->processSteps().back());
        ASSERT_EQ(step->type(), ProcessStepType::upload);
        step->setStatus(StepStatus::waitingForUpload(), std::nullopt);
        auto manager = UploadManager::make({}, env.clock);
        CancellationSource pause;
        ProjectUpload item(p, [&](ProjectRef, CancellationToken) -> QCoro::Task<void> {
            auto resetting = step->reset();
            co_await std::move(resetting);
            if (end == End::failure)
                throw std::runtime_error("offline");
            if (end == End::cancel) {
                pause.cancel();
                throw CancellationError();
            }
        });
        auto uploading = item.upload(*manager, pause.token());
        if (end == End::success)
            run(std::move(uploading));
        else
            EXPECT_ANY_THROW(run(std::move(uploading)));
        EXPECT_EQ(step->status(), StepStatus::ready());
        EXPECT_EQ(step->uploadFailures(), 0);
        EXPECT_TRUE(env.loggedContaining("of an upload from an old run in Velmora.UploadStep (now ready)"));
    }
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
