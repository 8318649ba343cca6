// Approval is what releases a jump: a project whose pipeline waits in its upload step is not sent until the
// review model approves it; then the upload queue sends it to the stand-in web service and object store. It
// releases the movies staff reviewed: it waits while they are made again with music.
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
#include "Music/MusicDownloader.h"
#include "TYObserver/NotificationCenter.h"
#include "VLMAPI/DataFolders.h"
#include "tests/support/MediaFixtures/DropzoneMusic.h"

#include <gtest/gtest.h>

using namespace vlm;
using namespace vlm::test;
using namespace std::chrono_literals;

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

// While a movie of the jump is made again with the music that came, approving it is refused with a word to wait,
// whichever way staff answer (the error level's "Approve Anyway" or the re-upload question, asked before the music
// came): the customer gets no movie staff have not seen. Music that comes in the turn between the approval and its
// flag leaves the jump unapproved. Once the movies with music are made, the jump is approved with them and nothing
// is made after.
TEST(ReviewApproval, WaitsWhileTheMoviesAreMadeAgainWithMusic) {
    enum class Answer { approve, approveAnyway, leaveExisting, reUpload, approvedAsTheMusicCame };
    struct Case {
        const char* name;
        Answer answer;
        bool uploadStarted;
    };
    const Case cases[] = {
        {"Approve", Answer::approve, false},
        {"Approve Anyway", Answer::approveAnyway, false},
        {"Leave Existing Upload", Answer::leaveExisting, true},
        {"Re-Upload", Answer::reUpload, true},
        {"approved in the turn the music came", Answer::approvedAsTheMusicCame, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PipelineEnv env;
        Dependencies::Override<DataFolderKey> data(env.dir.path() / "data");
        const RenderType highlights{RenderKind::highlights, RenderSource::videographer};
        (*env.plans)[highlights.id()] = {{{ClipType::freefall, 6.0}}, true, false};
        auto p = env.makeProject({CameraType::videographer}, namedBooking());
        ASSERT_TRUE(p->pickFilmer(CameraType::videographer, 42));
        if (c.uploadStarted)
            p->setUploadStartedAt(env.clock->now());
        p->startProcessingIfNeeded();
        env.settle(p);
        ASSERT_TRUE(p->renderedInfo()->madeWithoutMusic(highlights));

        MainWindowVM window;
        window.setDisplay(MainColumnNav::reviewOf(p));
        auto review = window.display().review;
        // Staff begin to approve (the jump has no clips: its error level asks first) before the music comes.
        const auto answer = [&] {
            switch (c.answer) {
            case Answer::approve: review->approve(); break;
            case Answer::approveAnyway: review->approvalError()->performAction(); break;
            case Answer::leaveExisting: review->leaveExisting(); break;
            case Answer::reUpload: review->reApprove(); break;
            case Answer::approvedAsTheMusicCame: break;
            }
            processEvents();
        };
        if (c.answer == Answer::approvedAsTheMusicCame)
            review->approveNow();
        else if (c.answer != Answer::approve) {
            review->approve();
            ASSERT_TRUE(review->approvalError()->hasAction()) << review->approvalError()->message().toStdString();
            if (c.uploadStarted) {
                review->approvalError()->performAction();
                ASSERT_TRUE(review->showReUploadAlert());
            }
        }

        env.renderer->takes = 30s;
        writeDropzoneMusic(MusicStore(DataFolders::music()), {}, 5); // a short track: quick to write
        (*env.plans)[highlights.id()].music = true;
        postNotification(MusicDownloader::libraryChangedNotification);
        spinUntil([&] { return env.renderer->started[highlights.id()] == 2 && env.renderer->inFlight > 0; });
        answer();
        EXPECT_FALSE(p->approved());
        if (c.answer == Answer::approvedAsTheMusicCame) {
            EXPECT_TRUE(env.logged("Approval of " + uuidText(p->id()) +
                                   " not made: its movies are being made again with music"));
            window.setDisplay(MainColumnNav::reviewOf(p));
            review = window.display().review;
        } else {
            EXPECT_EQ(window.display().kind, MainColumnNav::Kind::review);
            ASSERT_TRUE(review->approvalError()->shown());
            EXPECT_EQ(review->approvalError()->title().toStdString(), "Unable to Approve");
            EXPECT_EQ(review->approvalError()->message().toStdString(),
                      "Movies are being made again with music: approve when they are ready");
            EXPECT_FALSE(review->approvalError()->hasAction());
            review->approvalError()->dismiss();
        }

        // Made with the music: the jump is approved with those movies.
        env.drive(p, 10s);
        ASSERT_FALSE(p->renderedInfo()->madeWithoutMusic(highlights));
        review->approve();
        ASSERT_TRUE(review->approvalError()->hasAction()) << review->approvalError()->message().toStdString();
        review->approvalError()->performAction();
        if (c.uploadStarted)
            review->leaveExisting();
        processEvents();
        EXPECT_TRUE(p->approved());
        env.drive(p, 10s);
        EXPECT_EQ(env.renderer->started[highlights.id()], 2);
        ProjectPipeline::of(*p)->cancel();
        processEvents();
    }
}

} // namespace
