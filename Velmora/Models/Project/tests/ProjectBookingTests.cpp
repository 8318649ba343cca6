/*
 * Drives a project through booking, approval, deletion and saving against the fakes of a
 * ProjectEnv, then checks what reached the services, the log and project2.json. Calls on the
 * project start work that env.settle() lets finish, while delayed saves, retries and slow remote
 * answers wait for env.clock, so a test acts, settles, moves the clock and then reads. The jump's
 * claim id links the parts: it shows up in jumpCalls, in the file and as the name of the capture
 * folder. The full-disk cases hold a FileSizeLimit in a block of its own, and leaving the block
 * gives the room back.
 */
#include "ProjectFakes.h"

#include "TYObserver/NotificationCenter.h"
#include "VLMAPI/DataFolders.h"
#include "VLMAPI/JsonCoding.h"
#include "tests/support/FileSizeLimit.h"

#include <gtest/gtest.h>

using namespace vlm;
using namespace vlm::test;
using namespace std::chrono_literals;
using Json = nlohmann::json;

namespace {

// A video source is what makes a booking lead to a jump; the stills-only project further down gets
// none. The project comes back unsaved, so tests that need a file before they act call save()
// themselves.
ProjectRef handcamProject() {
    return Project::make(videoSources({{CameraType::handcam, std::nullopt}}), nullptr, std::string("Import"),
                         std::nullopt);
}

// Compares whole lines, so an expected text must be the complete message; a part of a longer line
// does not count.
bool logged(const std::vector<std::string>& lines, const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

} // namespace

// Book, approve, unbook, delete: every restart with its reason, every remote call and every file change.
TEST(ProjectBooking, BookApproveUnbookDeleteScenario) {
    // Comes before the project because making a project already calls the fake processor, and
    // because locals go in reverse order, so the project is gone before its environment.
    ProjectEnv env;
    auto p = handcamProject();
    const auto id = uuidText(p->id());
    // A reference, not a copy: the later checks on calls.back() see what the processor was told
    // since.
    auto& calls = env.services->processorLog->calls;
    // Making the project only prepares the processor; "start" appears once
    // startProcessingIfNeeded() is called.
    EXPECT_EQ(calls, (std::vector<std::string>{"setProject", "addProcessSteps"}));
    p->startProcessingIfNeeded();
    EXPECT_EQ(calls.back(), "start");

    // Book: the jump is created under a new claim id, saved at once.
    p->fromBookingCoordinatorSet(booking(42));
    // The clock stands still from the booking to the read of the file below, so the claim id found
    // there was written by a save that waited for no timer.
    env.settle();
    ASSERT_TRUE(p->jumpClaimId());
    const auto claim = uuidText(*p->jumpClaimId());
    EXPECT_EQ(env.services->jumpCalls, (std::vector<std::string>{"fetchOrCreate " + claim}));
    EXPECT_EQ(Json::parse(readText(p->projectPath() / "project2.json"))["jumpClaimId"], claim);
    EXPECT_TRUE(p->projectErrors().empty());

    // Approve: approval time from the clock, training capture, saved with the approval.
    env.logger->take();
    // With the clock at T, the approval falls at T+1 s and the check at T+2 s, so now minus 1 s is
    // T+1 s: the time belongs to the approval, not to the moment it is read.
    env.clock->advance(1s);
    p->setApproved(true);
    env.settle();
    env.clock->advance(1s);
    EXPECT_EQ(p->approvedAt(), env.clock->now() - 1s);
    EXPECT_EQ(env.services->captures, (std::vector<QUuid>{p->id()}));
    EXPECT_TRUE(logged(env.logger->take(), "Approved " + id + " -> 1"));
    EXPECT_EQ(Json::parse(readText(p->projectPath() / "project2.json"))["approved"], true);

    // A capture folder of this jump exists; taking the approval back removes it.
    const auto capture = DataFolders::accelerometerUploads() / claim;
    writeFile(capture / "pending.json", "{}");
    // Gives the unbooking an upload time to clear; without it the check on uploadStartedAt would
    // pass on a value that was unset from the start.
    p->setUploadStartedAt(env.clock->now());

    // Unbook: upload times cleared, approval taken back, upload restarted, jump destroyed, claim gone.
    p->fromBookingCoordinatorSet(std::nullopt);
    env.settle();
    EXPECT_FALSE(p->booking());
    EXPECT_FALSE(p->approved());
    EXPECT_FALSE(p->approvedAt());
    EXPECT_FALSE(p->uploadStartedAt());
    EXPECT_FALSE(p->jumpClaimId());
    // Uses the text copied while the jump existed, since the project has dropped its claim id by
    // now.
    EXPECT_EQ(env.services->jumpCalls.back(), "destroy " + claim);
    // An assertion, because restarts[0] is read next. A count of one also shows that taking back
    // the approval and losing the booking do not restart the processing twice.
    ASSERT_EQ(env.services->processorLog->restarts.size(), 1u);
    EXPECT_EQ(env.services->processorLog->restarts[0],
              std::make_pair(ProcessStepType::upload, std::string("approval removed")));
    EXPECT_EQ(p->uploadStep()->status(), StepStatus::waitingForUpload());
    EXPECT_FALSE(std::filesystem::exists(capture));
    EXPECT_EQ(p->projectErrors(), std::vector<ProjectError>{ProjectError::plain(ProjectError::Case::noBooking)});

    // Delete with the remote removal: folder gone, notification, nothing left to destroy.
    int notified = 0;
    // The observer is tied to this project object, and its lambda holds a reference to a local
    // counter, so it has to be removed before the test returns.
    const auto token = NotificationCenter::defaultCenter().addObserver(
        Project::didDeleteProject, p.get(), NotificationQueue::posting, [&](const Notification&) { ++notified; });
    env.clock->advance(1s);
    // Empties the log, so that the lines taken after the deletion belong to the deletion alone.
    env.logger->take();
    // True asks for the jump to be destroyed as well. Unbooking already removed the claim, so the
    // log shows the request ("DestroyJump: 1") followed by the skip.
    p->deleteProject(true);
    env.settle();
    NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(notified, 1);
    EXPECT_FALSE(std::filesystem::exists(p->projectPath()));
    EXPECT_EQ(calls.back(), "cancel");
    const auto lines = env.logger->take();
    EXPECT_TRUE(logged(lines, "Deleting Project: " + id + ". DestroyJump: 1"));
    EXPECT_TRUE(logged(lines, "Destroy Jump skipped - no claim. " + id));
    // A booking after deletion is refused.
    p->fromBookingCoordinatorSet(booking(43));
    EXPECT_FALSE(p->booking());
    EXPECT_TRUE(logged(env.logger->take(), "Ignoring booking change on deleted project: " + id));
    // No customer name reached the log at any level.
    for (const auto& line : lines)
        EXPECT_EQ(line.find("Ada"), std::string::npos) << line;
}

// Giving the same booking again is a no-op, measured against counts taken after the first one
// settled. A booking with the same number but another customer name is stored and checked for
// problems again, yet leads to no second jump call.
TEST(ProjectBooking, EqualBookingRunsNothingNewerCopyOnlyRefreshes) {
    ProjectEnv env;
    auto p = handcamProject();
    p->fromBookingCoordinatorSet(booking(42));
    env.settle();
    ASSERT_EQ(env.services->jumpCalls.size(), 1u);
    const int runs = env.services->problemRuns;
    const auto saves = p->saveCount();
    // The save count was taken before this second passes, so the comparison below also shows that
    // no delayed save was still due from the first booking.
    env.clock->advance(1s);

    p->fromBookingCoordinatorSet(booking(42));
    env.settle();
    EXPECT_EQ(env.services->problemRuns, runs);
    EXPECT_EQ(p->saveCount(), saves);

    // Set so that the refresh has something to clear. The flag and the new booking together cost
    // one save, hence saves + 1 below.
    p->setDidManuallyClearBooking(true);
    p->fromBookingCoordinatorSet(booking(42, "Ada King"));
    env.settle();
    EXPECT_FALSE(p->didManuallyClearBooking());
    EXPECT_GT(env.services->problemRuns, runs);
    EXPECT_EQ(p->saveCount(), saves + 1);
    EXPECT_EQ(env.services->jumpCalls.size(), 1u);
}

TEST(ProjectBooking, StillsOnlyProjectCreatesNoJump) {
    ProjectEnv env;
    auto p = Project::make(nullptr, StillsSourceManager::make(nullptr), std::string("Stills"), std::nullopt);
    p->fromBookingCoordinatorSet(booking(1));
    env.settle();
    EXPECT_TRUE(env.services->jumpCalls.empty());
    EXPECT_FALSE(p->jumpClaimId());
}

// The claim id is assigned before the remote answer is known, so a failed call leaves both it and
// the booking in place, with the failure in the log.
TEST(ProjectBooking, FailedJumpCreationKeepsBookingAndClaim) {
    ProjectEnv env;
    env.services->failJumps = true;
    auto p = handcamProject();
    env.logger->take();
    p->fromBookingCoordinatorSet(booking(1));
    env.settle();
    EXPECT_TRUE(p->booking());
    EXPECT_TRUE(p->jumpClaimId());
    EXPECT_TRUE(logged(env.logger->take(), "Failed to update jump with new booking: offline"));
}

TEST(ProjectBooking, FailedJumpRemovalKeepsTheClaimForAnotherTry) {
    ProjectEnv env;
    auto p = handcamProject();
    p->fromBookingCoordinatorSet(booking(1));
    env.settle();
    const auto claim = p->jumpClaimId();
    ASSERT_TRUE(claim);
    // Switched on after the booking has settled, so the jump was created and it is the removal
    // that fails.
    env.services->failJumps = true;
    env.logger->take();
    p->fromBookingCoordinatorSet(std::nullopt);
    env.settle();
    EXPECT_EQ(p->jumpClaimId(), claim);
    EXPECT_TRUE(logged(env.logger->take(), "Failed to destroy jump " + uuidText(p->id()) + " - offline"));
    env.services->failJumps = false;
    // Repeats the removal directly, now that the service answers. The claim id goes once the
    // destroy has succeeded, which is why it outlived the failure above.
    run(p->destroyJump(std::nullopt));
    EXPECT_FALSE(p->jumpClaimId());
    EXPECT_EQ(env.services->jumpCalls.back(), "destroy " + uuidText(*claim));
}

TEST(ProjectBooking, BookingChangeThatAltersRenderTypesRestartsFromPhotos) {
    ProjectEnv env;
    auto p = handcamProject();
    // Set on the fake before the booking arrives, since the booking change is where the render
    // types are compared. The restart then begins at photos, whereas a removed approval restarts
    // at upload.
    env.processor().renderTypesDiffer = true;
    p->fromBookingCoordinatorSet(booking(1));
    env.settle();
    ASSERT_EQ(env.services->processorLog->restarts.size(), 1u);
    EXPECT_EQ(env.services->processorLog->restarts[0],
              std::make_pair(ProcessStepType::photos, std::string("booking change altered render types")));
    // The restart renewed the rendered information.
    EXPECT_TRUE(p->renderedInfo());
}

TEST(ProjectBooking, ApproveUnapproveApproveGivesANewApprovalTime) {
    ProjectEnv env;
    auto p = handcamProject();
    p->setApproved(true);
    env.settle();
    const auto first = p->approvedAt();
    ASSERT_TRUE(first);
    env.clock->advance(5s);
    p->setApproved(false);
    env.settle();
    EXPECT_FALSE(p->approvedAt());
    env.clock->advance(5s);
    p->setApproved(true);
    env.settle();
    ASSERT_TRUE(p->approvedAt());
    // First approval at T, taken back at T+5 s, given again at T+10 s: a time kept from the first
    // approval would fail here.
    EXPECT_EQ(*p->approvedAt(), *first + 10s);
}

TEST(ProjectBooking, ApproveAndResetUpload) {
    ProjectEnv env;
    auto p = handcamProject();
    p->setUploadStartedAt(env.clock->now());
    p->setUploadFinishedAt(env.clock->now());
    p->uploadStep()->setStatus(StepStatus::done(), std::nullopt);
    p->approveAndResetUpload();
    env.settle();
    EXPECT_TRUE(p->approved());
    EXPECT_FALSE(p->uploadStartedAt());
    EXPECT_FALSE(p->uploadFinishedAt());
    // Ready, not waiting for upload, because the project is approved; in the unbooking scenario
    // the same step ends up waiting.
    EXPECT_EQ(p->uploadStep()->status(), StepStatus::ready());
}

// Without a claim id nothing is sent. Both later sends settle together, yet the first still says
// "1 nice", so the values are taken when sendFavourite() is called. With the favourite off the
// comment goes out as "-", although "nice" is still set.
TEST(ProjectBooking, SendFavourite) {
    ProjectEnv env;
    auto p = handcamProject();
    p->setFavourite(true);
    p->setFavouriteComment("nice");
    p->sendFavourite();
    env.settle();
    EXPECT_TRUE(env.services->jumpCalls.empty());
    const auto claim = uuidText(p->ensureJumpClaimId());
    p->sendFavourite();
    p->setFavourite(false);
    p->sendFavourite();
    env.settle();
    EXPECT_EQ(env.services->jumpCalls,
              (std::vector<std::string>{"update " + claim + " 1 nice", "update " + claim + " 0 -"}));
}

TEST(ProjectDeletion, MissingFolderCompletesAndDeletingTwicePostsTwice) {
    ProjectEnv env;
    auto p = handcamProject();
    int notified = 0;
    const auto token = NotificationCenter::defaultCenter().addObserver(
        Project::didDeleteProject, p.get(), NotificationQueue::posting, [&](const Notification&) { ++notified; });
    // No save has happened, so there is no folder to remove; that counts as deleted. The
    // notifications are counted without settling, so they arrive before deleteProject() returns.
    EXPECT_NO_THROW(p->deleteProject(false));
    EXPECT_NO_THROW(p->deleteProject(false));
    NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(notified, 2);
    EXPECT_TRUE(p->deleted());
    EXPECT_TRUE(env.services->jumpCalls.empty());
    // A deleted project ignores the request to start, so late callers cannot bring its processing
    // back.
    p->startProcessingIfNeeded();
    EXPECT_FALSE(env.processor().running);
}

TEST(ProjectDeletion, FailedFolderRemovalThrowsPostsNothingAndStaysDeleted) {
    ProjectEnv env;
    auto p = handcamProject();
    // The projects folder is a file: the project's folder cannot be reached, so it cannot be removed.
    writeFile(env.projects(), "not a folder");
    int notified = 0;
    const auto token = NotificationCenter::defaultCenter().addObserver(
        Project::didDeleteProject, p.get(), NotificationQueue::posting, [&](const Notification&) { ++notified; });
    // Unlike a missing folder, an unreachable one is reported by throwing. The deleted mark and
    // the processor's cancel survive the throw, while the notification is left out.
    EXPECT_THROW(p->deleteProject(true), std::filesystem::filesystem_error);
    NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(notified, 0);
    EXPECT_TRUE(p->deleted());
    EXPECT_EQ(env.services->processorLog->calls.back(), "cancel");
    env.settle();
    EXPECT_TRUE(env.services->jumpCalls.empty());
    // A change on a deleted project must not be saved, even after the delay has passed; a save
    // could write the folder anew.
    p->setFavourite(true);
    env.clock->advance(1s);
    EXPECT_EQ(p->saveCount(), 0u);
}

TEST(ProjectBooking, RemovalTakesOnlyTheClaimItWasStartedFor) {
    ProjectEnv env;
    auto p = handcamProject();
    p->fromBookingCoordinatorSet(booking(1));
    env.settle();
    const QUuid first = *p->jumpClaimId();
    // The fake's destroy now takes ten seconds on the test clock, which leaves time to book again
    // while it is under way.
    env.services->destroyTakes = 10s;
    p->fromBookingCoordinatorSet(std::nullopt);
    env.settle();
    EXPECT_EQ(env.services->jumpCalls.back(), "destroy " + uuidText(first));

    // Booked again while the removal runs: the new booking's jump gets a claim of its own.
    p->fromBookingCoordinatorSet(booking(2));
    env.settle();
    ASSERT_TRUE(p->jumpClaimId());
    const QUuid second = *p->jumpClaimId();
    EXPECT_NE(second, first);
    EXPECT_EQ(env.services->jumpCalls.back(), "fetchOrCreate " + uuidText(second));

    // The first removal ends here, when the project already carries the second claim. Clearing
    // whatever claim is current would lose the new booking's jump, so the removal has to compare
    // with the claim it was started for.
    env.clock->advance(10s);
    env.settle();
    // Lets the delayed save run, so the file read below reflects the finished removal.
    env.clock->advance(1s);
    EXPECT_EQ(p->jumpClaimId(), second);
    const auto written = Json::parse(readText(p->projectPath() / "project2.json"));
    EXPECT_EQ(written.value("jumpClaimId", ""), uuidText(second));
    EXPECT_FALSE(written.contains("pendingJumpRemovals"));
}

TEST(ProjectBooking, FailedJumpRemovalIsTriedAgainAfterARestart) {
    ProjectEnv env;
    auto p = handcamProject();
    p->fromBookingCoordinatorSet(booking(1));
    env.settle();
    const QUuid claim = *p->jumpClaimId();
    env.services->failJumps = true;
    p->fromBookingCoordinatorSet(std::nullopt);
    env.settle();
    // The save due in this second puts the unfinished removal into the file; the project loaded
    // below knows of it from there alone.
    env.clock->advance(1s);
    const auto folder = p->projectPath();
    // Ends the first object as a program exit would, so it cannot make the retry itself.
    p.reset();

    env.services->failJumps = false;
    env.services->jumpCalls.clear();
    auto again = Project::from(folder);
    ASSERT_TRUE(again);
    env.settle();
    EXPECT_EQ(env.services->jumpCalls, (std::vector<std::string>{"destroy " + uuidText(claim)}));
    EXPECT_FALSE(again->jumpClaimId());
    env.clock->advance(1s);
    const auto written = Json::parse(readText(folder / "project2.json"));
    EXPECT_FALSE(written.contains("jumpClaimId"));
    EXPECT_FALSE(written.contains("pendingJumpRemovals"));

    // Nothing left to try at the next start.
    env.services->jumpCalls.clear();
    // The second load's success was saved, so a third load finds neither a claim nor a pending
    // removal and calls nothing.
    auto third = Project::from(folder);
    env.settle();
    EXPECT_TRUE(env.services->jumpCalls.empty());
}

// Approving on a full disk: the approval is not on disk, so nothing acts on it (no processing run for the
// upload, no training capture, the upload is held back) and the project says the approval waits; once a
// retry on the clock saves it, the approval's work starts, once.
TEST(ProjectApproval, AnApprovalWaitsForItsSaveBeforeItsWorkStarts) {
    ProjectEnv env;
    auto p = handcamProject();
    // Puts an unapproved version on disk first. The check inside the block reads it back, which
    // shows that a failed save leaves the older file whole.
    p->save();
    auto& calls = env.services->processorLog->calls;
    {
        FileSizeLimit full(64);
        p->setApproved(true);
        env.settle();
        EXPECT_TRUE(p->approved()) << "the window shows the approval";
        EXPECT_FALSE(p->approvalSaved());
        EXPECT_EQ(p->saveProblem(), "Not saved: the disk is full. The approval waits until it is saved");
        // Gives the retries time to run while the disk is still full; they must not set off the
        // approval's work.
        env.clock->advance(30s);
        env.settle();
        EXPECT_TRUE(env.services->captures.empty());
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "start"), 0);
        EXPECT_EQ(Json::parse(readText(p->projectPath() / "project2.json"))["approved"], false);
    }
    // Moving by the longest wait between tries makes the next retry fall due, however far the
    // waits have grown.
    env.clock->advance(Project::saveRetryLongest);
    env.settle();
    EXPECT_EQ(Json::parse(readText(p->projectPath() / "project2.json"))["approved"], true);
    EXPECT_TRUE(p->approvalSaved());
    EXPECT_FALSE(p->saveProblem());
    EXPECT_EQ(env.services->captures, (std::vector<QUuid>{p->id()}));
    // Counts over the whole log, and nothing here calls startProcessingIfNeeded(), so the one
    // start comes from the saved approval.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "start"), 1);
    EXPECT_TRUE(p->approvedAt());
}

// An approval taken back while its save fails never acts; given again, it acts once when saved.
TEST(ProjectApproval, AnApprovalTakenBackBeforeItsSaveNeverActs) {
    ProjectEnv env;
    auto p = handcamProject();
    p->save();
    {
        FileSizeLimit full(64);
        p->setApproved(true);
        env.settle();
        p->setApproved(false);
        env.settle();
        EXPECT_FALSE(p->approvalSaved());
        // The save still fails, but the sentence about the waiting approval is gone, since no
        // approval waits any more.
        EXPECT_EQ(p->saveProblem(), "Not saved: the disk is full");
    }
    env.clock->advance(Project::saveRetryLongest);
    env.settle();
    EXPECT_FALSE(p->saveProblem());
    EXPECT_TRUE(env.services->captures.empty());
    EXPECT_EQ(Json::parse(readText(p->projectPath() / "project2.json"))["approved"], false);

    {
        FileSizeLimit full(64);
        p->setApproved(true);
        // Settling after each change lets the project handle them one by one. Two approvals are
        // then given during the failure, and a single capture must follow.
        env.settle();
        p->setApproved(false);
        env.settle();
        p->setApproved(true);
        env.settle();
    }
    env.clock->advance(Project::saveRetryLongest);
    env.settle();
    EXPECT_EQ(env.services->captures, (std::vector<QUuid>{p->id()}));
    EXPECT_TRUE(p->approvalSaved());
    EXPECT_EQ(Json::parse(readText(p->projectPath() / "project2.json"))["approved"], true);
}

// A project deleted while its approval waits for a save: the approval's work never starts.
TEST(ProjectApproval, DeletingAProjectWhoseApprovalWaitsEndsTheWait) {
    ProjectEnv env;
    auto p = handcamProject();
    p->save();
    {
        FileSizeLimit full(64);
        p->setApproved(true);
        env.settle();
    }
    // Deleted after the room is back, so a retry could succeed: it is the deletion that stops the
    // work. The missing folder at the end shows that no retry wrote it again.
    p->deleteProject(false);
    env.settle();
    env.clock->advance(Project::saveRetryLongest);
    env.settle();
    EXPECT_TRUE(env.services->captures.empty());
    EXPECT_FALSE(std::filesystem::exists(p->projectPath()));
}
