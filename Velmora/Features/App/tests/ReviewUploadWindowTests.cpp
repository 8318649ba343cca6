// A jump whose renders are done, approved on the live window and carried through to the upload: opened from its
// row, its first tab played, its filmer picked and Approve pressed (with the serious-errors question answered); the
// pipeline's upload step then checks it and the application's upload queue sends it to the stand-in web service
// and object store, while the row follows the upload until it leaves the active list as uploaded.
#include "VLMAPI/tests/KnownFilmers.h"
#include "Velmora/Features/App/tests/ReviewSteps.h"
#include "Velmora/Features/MissionControl/ProjectListModel.h"
#include "Velmora/Models/Pipeline/tests/PipelineFixtures.h"
#include "Velmora/Models/Uploads/tests/JumpUploadFixture.h"
#include "Velmora/Models/Uploads/tests/UploadableJump.h"


#include <gtest/gtest.h>

namespace vlm {
namespace {

using namespace std::chrono_literals;

constexpr int deadlineMs = 60000;

class ReviewUploadWindowTest : public test::JumpUploadTest, public test::LiveShell {
protected:
    // The real pipeline (its upload step checks the movies and photos) and the application's upload queue.
    Dependencies::Override<ProjectServicesKey> pipelineOverride{std::make_shared<test::PipelineProjectServices>()};
    Dependencies::Override<RawFootageUploadsFolderProviderKey> rawFootageOverride{
        std::make_shared<FixedFolderProvider>(dir.path() / "raw_footage_uploads")};
    Dependencies::Override<DataFolderKey> dataOverride{dir.path() / "data"};
    std::shared_ptr<test::KnownFilmers> filmers = std::make_shared<test::KnownFilmers>(
        std::vector<Filmer>{{11, "Tia Tandem", true, false}, {12, "Vic Video", false, true}});
    Dependencies::Override<BookingsProviderKey> bookingsOverride{filmers};

    void TearDown() override { closeShell(); }
};

TEST_F(ReviewUploadWindowTest, ApprovedInTheWindowTheJumpUploadsAndTheRowSaysSo) {
    // A finished road: every render and the photos are there and every step but the upload is done.
    auto project = makeProject();
    project->setApproved(false);
    test::writeUploadableRendersAndPhotos(*project, dir.path());
    const auto pipeline = ProjectPipeline::of(*project);
    for (const auto& step : pipeline->processSteps())
        step->setStatus(StepStatus::done(), std::nullopt);
    auto* upload = dynamic_cast<UploadStep*>(pipeline->firstStep(ProcessStepType::upload));
    ASSERT_TRUE(upload);
    EXPECT_NE(upload->status(), StepStatus::done()) << "not approved: the upload step waits";
    project->setProjectErrors({});

    // The window is given this very jump: a copy read from its file at start would be another object.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(projectsFolder()->path()))
        if (entry.path().filename() == Project::fileName)
            std::filesystem::remove(entry.path());
    auto options = preview();
    options.uploads = true;
    open(options);
    ASSERT_TRUE(shell->projectListVM()->projects().empty());
    shell->projectListVM()->setProjects({project});
    ASSERT_TRUE(test::settleWindow(window));
    ASSERT_TRUE(shown("projectRow_0"));

    // What the row draws at every change of the project's steps from here on.
    std::vector<std::string> drawn;
    const auto look = [&] {
        const auto text = test::drawnRowStatus(window).toStdString();
        if (drawn.empty() || drawn.back() != text)
            drawn.push_back(text);
    };
    QObject::connect(project.get(), &Project::stepStatusChanged, window, look);
    QObject::connect(project.get(), &Project::listStateChanged, window, look);

    // Opened from the row, the first tab plays its rendered movie.
    click(shown("review_0"));
    ASSERT_EQ(shell->mainWindowVM()->display().kind, MainColumnNav::Kind::review);
    auto* column = shell->reviewColumn();
    ASSERT_TRUE(test::playsFirstRenderedTab(*this, *column, deadlineMs));

    // Approve asks for the filmer first; the alert's button dismisses it.
    click(shown("approveButton"));
    ASSERT_TRUE(column->vm()->approvalError()->shown());
    EXPECT_EQ(column->vm()->approvalError()->message(), "Please set the filmer(s).");
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("alertDismiss") != nullptr; }, deadlineMs));
    click(shown("alertDismiss"));
    EXPECT_FALSE(column->vm()->approvalError()->shown());

    // The videographer picker: nobody, then the videographers the bookings know.
    ASSERT_TRUE(shown("filmerPicker_0"));
    EXPECT_EQ(shown("filmerPicker_0")->property("count").toInt(), 2);
    test::pickFirstFilmer(*this, "filmerPicker_0");
    ASSERT_TRUE(QTest::qWaitFor([&] { return project->filmerVideographerId() == 12; }, deadlineMs));
    EXPECT_TRUE(test::settleWindow(window));

    // The jump's serious problems (no product, few clips) are asked about; "Approve Anyway" approves.
    click(shown("approveButton"));
    ASSERT_TRUE(column->vm()->approvalError()->hasAction()) << column->vm()->approvalError()->message().toStdString();
    EXPECT_EQ(column->vm()->approvalError()->title().toStdString(), "Serious Errors..");
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("alertAction") != nullptr; }, deadlineMs));
    EXPECT_EQ(shown("alertAction")->property("text").toString(), "Approve Anyway");
    click(shown("alertAction"));
    EXPECT_EQ(shell->mainWindowVM()->display().kind, MainColumnNav::Kind::info);

    // The upload step checks the movies and photos, then the queue sends the jump; retry pauses pass on the
    // test clock.
    const auto passPauses = passRetryPauses();
    ASSERT_TRUE(test::spinUntil(
        [&] {
            passPauses();
            return project->listState() == ProjectListState::uploaded || upload->status() == StepStatus::failed();
        },
        120s))
        << statusDescription(upload->status());
    ASSERT_EQ(project->listState(), ProjectListState::uploaded) << upload->failureText();
    EXPECT_TRUE(project->approved());
    EXPECT_EQ(upload->status(), StepStatus::done());
    EXPECT_EQ(server.count("POST", "/api/f1/jumps"), 1u);
    EXPECT_EQ(jumps.edits.size(), project->renderTypes()->size());
    ASSERT_EQ(jumps.patches.size(), 1u);
    EXPECT_TRUE(jumps.patches[0].contains("upload_completed_at"));
    EXPECT_TRUE(store.openUploads().empty());

    // The row said the upload while it ran, then left the active list: the jump needs nothing more.
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), "Upload"), drawn.end()) << ::testing::PrintToString(drawn);
    ASSERT_TRUE(test::settleWindow(window));
    EXPECT_EQ(shell->projectRows()->count(), 0);
    EXPECT_FALSE(shown("projectRow_0"));

    // The whole list still has it: an uploaded row, no status line left and no tint.
    click(shown("mode_1"));
    ASSERT_EQ(shell->projectRows()->count(), 1);
    ASSERT_TRUE(shown("projectRow_0"));
    EXPECT_EQ(test::drawnRowStatus(window), "-");
    EXPECT_EQ(shown("projectRow_0")->property("tint").toString(), "");
    EXPECT_EQ(shell->projectRows()->data(shell->projectRows()->index(0), ProjectListModel::ListStateRole).toInt(),
              int(ProjectListState::uploaded));
}

} // namespace
} // namespace vlm
