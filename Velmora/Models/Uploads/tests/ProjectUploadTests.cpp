#include "Velmora/Models/Uploads/ProjectUpload.h"

#include "Velmora/Models/Project/tests/ProjectFakes.h"
#include "Velmora/Models/Uploads/tests/FakeUploadStep.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace vlm;
using namespace vlm::test;

namespace {

ProjectRef approvedProject(ProjectEnv& env, const std::string& id, double created, bool approved, StepStatus upload,
                           bool takesUpdates = true) {
    auto json = minimalProjectJson(id);
    json["created"] = created;
    json["approved"] = approved;
    auto project = Project::fromJson(json);
    if (takesUpdates)
        FakeUploadStep::install(env.processor(env.services->processors.size() - 1));
    project->uploadStep()->setStatus(upload, std::nullopt);
    return project;
}

} // namespace

TEST(ProjectUpload, OldestApprovedWaitingProjectGoesFirst) {
    ProjectEnv env;
    const auto waiting = StepStatus::waitingForUpload();
    auto newer = approvedProject(env, "0E5B7A44-1C2D-4E3F-8A9B-0C1D2E3F0001", 787520900, true, waiting);
    auto unapproved = approvedProject(env, "0E5B7A44-1C2D-4E3F-8A9B-0C1D2E3F0002", 787520000, false, waiting);
    auto older = approvedProject(env, "0E5B7A44-1C2D-4E3F-8A9B-0C1D2E3F0003", 787520100, true, waiting);
    auto notWaiting = approvedProject(env, "0E5B7A44-1C2D-4E3F-8A9B-0C1D2E3F0004", 787520050, true,
                                      StepStatus::failed());
    // A step that cannot be told done would come round again after every upload: never picked.
    auto withoutUpdates = approvedProject(env, "0E5B7A44-1C2D-4E3F-8A9B-0C1D2E3F0005", 787519000, true, waiting, false);
    EXPECT_EQ(nextProjectToUpload({withoutUpdates}), nullptr);
    EXPECT_EQ(nextProjectToUpload({withoutUpdates, newer, unapproved, older, notWaiting}), older);
    EXPECT_EQ(nextProjectToUpload({newer, unapproved, notWaiting}), newer);
    EXPECT_EQ(nextProjectToUpload({unapproved, notWaiting}), nullptr);
}

TEST(ProjectUpload, ApprovalIsCheckedAgainWhenTheUploadStarts) {
    ProjectEnv env;
    auto project = approvedProject(env, "0E5B7A44-1C2D-4E3F-8A9B-0C1D2E3F0001", 787520900, true,
                                   StepStatus::waitingForUpload());
    int uploads = 0;
    auto finder = projectFinder([&] { return std::vector<ProjectRef>{project}; },
                                [&](ProjectRef, CancellationToken) -> QCoro::Task<void> {
                                    ++uploads;
                                    co_return;
                                });
    auto picked = run(finder());
    ASSERT_NE(picked, nullptr);
    EXPECT_EQ(picked->priority(), UploadPriority::high);
    EXPECT_EQ(picked->uploadStep(), project->uploadStep());

    // The operator takes the approval back between selection and start: nothing is uploaded.
    project->setApproved(false);
    auto manager = UploadManager::make({}, env.clock);
    run(picked->upload(*manager, {}));
    EXPECT_EQ(uploads, 0);
    EXPECT_TRUE(env.logger->contains("Not uploading project 0e5b7a44-1c2d-4e3f-8a9b-0c1d2e3f0001 - it is no longer approved"));

    project->setApproved(true);
    run(picked->upload(*manager, {}));
    EXPECT_EQ(uploads, 1);
}

TEST(ProjectUpload, TheStepFollowsHowTheUploadEnds) {
    enum class End { success, failure, pausedWhileRunning, cancelledAfterReset, succeededAfterReset, failedAfterReset };
    struct Case {
        End end;
        StepStatus::Case status;
        std::string line;
    };
    const std::vector<Case> cases{
        {End::success, StepStatus::Case::done, ""},
        {End::failure, StepStatus::Case::failed, "Failed to upload step. {name}, offline"},
        {End::pausedWhileRunning, StepStatus::Case::waitingForUpload, "Upload cancelled. Requeueing {name}"},
        {End::cancelledAfterReset, StepStatus::Case::ready,
         "Upload cancelled because the step was reset (now Ready). Leaving {name} to the processor"},
        // The pipeline reset the step while the upload ran: the upload's end is not put over the reset status.
        {End::succeededAfterReset, StepStatus::Case::ready, ""},
        {End::failedAfterReset, StepStatus::Case::ready, "Failed to upload step. {name}, offline"},
    };
    for (const auto& c : cases) {
        ProjectEnv env;
        auto project = approvedProject(env, "0E5B7A44-1C2D-4E3F-8A9B-0C1D2E3F0001", 787520900, true,
                                       StepStatus::waitingForUpload());
        CancellationSource cancel;
        StepStatus::Case seenDuringUpload = StepStatus::Case::ready;
        ProjectUpload upload(project, [&](ProjectRef p, CancellationToken) -> QCoro::Task<void> {
            seenDuringUpload = p->uploadStep()->status().kind();
            switch (c.end) {
            case End::success:
                co_return;
            case End::failure:
                throw std::runtime_error("offline");
            case End::succeededAfterReset:
                p->uploadStep()->setStatus(StepStatus::ready(), std::nullopt);
                co_return;
            case End::failedAfterReset:
                p->uploadStep()->setStatus(StepStatus::ready(), std::nullopt);
                throw std::runtime_error("offline");
            case End::cancelledAfterReset:
                p->uploadStep()->setStatus(StepStatus::ready(), std::nullopt);
                [[fallthrough]];
            case End::pausedWhileRunning:
                cancel.cancel();
                throw CancellationError();
            }
        });
        auto manager = UploadManager::make({}, env.clock);
        env.logger->take();
        if (c.end == End::success || c.end == End::succeededAfterReset)
            run(upload.upload(*manager, cancel.token()));
        else
            EXPECT_ANY_THROW(run(upload.upload(*manager, cancel.token())));
        EXPECT_EQ(seenDuringUpload, StepStatus::Case::running);
        EXPECT_EQ(project->uploadStep()->status().kind(), c.status) << int(c.end);
        EXPECT_EQ(dynamic_cast<FakeUploadStep*>(project->uploadStep())->failures, c.end == End::failure ? 1 : 0);
        if (!c.line.empty()) {
            auto line = c.line;
            line.replace(line.find("{name}"), 6, project->name());
            EXPECT_TRUE(env.logger->contains(line)) << line;
        }
    }
}

TEST(ProjectUpload, AStepThatCannotBeToldDoneUploadsNothing) {
    ProjectEnv env;
    auto project = approvedProject(env, "0E5B7A44-1C2D-4E3F-8A9B-0C1D2E3F0001", 787520900, true,
                                   StepStatus::waitingForUpload(), false);
    int uploads = 0;
    ProjectUpload upload(project, [&](ProjectRef, CancellationToken) -> QCoro::Task<void> {
        ++uploads;
        co_return;
    });
    auto manager = UploadManager::make({}, env.clock);
    EXPECT_THROW(run(upload.upload(*manager, {})), NoVideoUploadStep);
    EXPECT_EQ(uploads, 0);
    EXPECT_EQ(project->uploadStep()->status().kind(), StepStatus::Case::waitingForUpload);
}
