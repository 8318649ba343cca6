/*
 * Checks the rules between a press of Approve and the project's approved flag, along with
 * unlocking, the filmers check and the ways out of the Review column. Each test makes a project,
 * puts it in the wanted state and opens its review through a real MainWindowVM, since approval,
 * editing and closing all act on the window's display. A plain approval turns the flag only on a
 * later turn of the event queue, so processEvents has to run before the flag is read. Both answers
 * to the re-upload question turn it within the call.
 */
#include "Velmora/Features/Structure/MainWindowVM.h"
#include "Velmora/Features/Structure/ProjectReviewVM.h"

#include "Velmora/Models/Project/tests/ProjectFakes.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vlm {
namespace {

using test::FakeProcessor;

// `nothing` is a booking whose product the test leaves alone. A jump without a booking is an empty
// optional<Bought> instead, so the two cases stay apart.
enum class Bought { nothing, selfie, videographer, combo };
// The three ends of a press of Approve: a message in approvalError, the re-upload flag with no
// message, or the project approved and the window back at info.
enum class Outcome { alert, reUploadQuestion, approved };

// A combo has no flag of its own here; it is a product with both camera flags on.
Product product(Bought bought) {
    Product p;
    p.name = "Video";
    p.selfie = bought == Bought::selfie || bought == Bought::combo;
    p.videographer = bought == Bought::videographer || bought == Bought::combo;
    return p;
}

class ReviewTest : public ::testing::Test {
protected:
    test::ProjectEnv env;
    MainWindowVM window;

    ProjectRef project(const std::vector<CameraType>& cameras, std::optional<Bought> bought) {
        std::vector<std::pair<CameraType, std::optional<QRInfo>>> list;
        for (auto c : cameras)
            list.emplace_back(c, std::nullopt);
        std::optional<Booking> booking;
        if (bought) {
            booking = test::booking(7);
            if (*bought != Bought::nothing)
                booking->product = product(*bought);
        }
        // A project without video has a still camera.
        return Project::make(list.empty() ? nullptr : test::videoSources(list),
                             StillsSourceManager::make(list.empty() ? StillsMediaSource::make({}) : nullptr), "Jump",
                             booking);
    }
    // A cast to a reference throws std::bad_cast when the processor is not the fake, so a wrong
    // setup ends the test at this point.
    static FakeProcessor& processorOf(const ProjectRef& p) { return dynamic_cast<FakeProcessor&>(p->processor()); }
    // Brings the project into a list state by setting what the state follows from, its steps and
    // its errors. All steps are first set to done and the errors cleared, so nothing of an earlier
    // state remains; readyForReview needs no more than that, which is why it has no branch. The
    // failed state uses steps[1], so the fake processor must have at least two steps.
    static void setState(const ProjectRef& p, ProjectListState state) {
        auto& steps = processorOf(p).steps;
        for (auto& s : steps)
            s->setStatus(StepStatus::done(), std::nullopt);
        p->setProjectErrors({});
        if (state == ProjectListState::hasErrors)
            p->setProjectErrors({ProjectError::plain(ProjectError::Case::noClips)});
        if (state == ProjectListState::hasWarnings)
            p->setProjectErrors({ProjectError::plain(ProjectError::Case::noBooking)});
        if (state == ProjectListState::stepFailed) {
            steps[1]->setStatus(StepStatus::failed(), std::nullopt);
            // A failed step outranks serious errors.
            p->setProjectErrors({ProjectError::plain(ProjectError::Case::noClips)});
        }
    }
    // Goes through the window so that the model is attached to it; approve, edit and close could
    // not be seen in window.display() otherwise. Each call makes a new model, and callers open
    // again after the window has left Review.
    std::shared_ptr<ProjectReviewVM> open(const ProjectRef& p) {
        window.setDisplay(MainColumnNav::reviewOf(p));
        return window.display().review;
    }
};

// One row of the approval table. The title, message and button are compared only when the outcome
// is an alert, so the other rows leave them empty.
struct ApprovalCase {
    const char* name;
    std::vector<CameraType> cameras;
    std::optional<Bought> bought; // none: no booking
    std::optional<std::int64_t> selfie, videographer;
    ProjectListState state;
    bool uploadStarted;
    Outcome outcome;
    const char* title;
    const char* message;
    const char* actionButton; // "" when the alert has none
};

const auto V = CameraType::videographer;
const auto H = CameraType::handcam;
const auto ready = ProjectListState::readyForReview;

// Where the order of the rules matters, a row breaks more than one of them. The first has no
// booking, no filmers and serious errors, and expects only the booking text. The failed step row
// also carries the noClips error through setState, and expects the processing text. Two sources of
// one type, as in {H, H}, do not make up a combo. The last alert rows differ by their button: a
// failed step offers none, while serious and minor errors can be passed with "Approve Anyway".
const ApprovalCase approvalCases[] = {
    {"no booking comes first", {V, H}, std::nullopt, std::nullopt, std::nullopt, ProjectListState::hasErrors, false,
     Outcome::alert, "Unable to Approve", "Please select a booking.", ""},
    {"two cameras need both filmers", {V, H}, Bought::combo, std::nullopt, 5, ready, false, Outcome::alert,
     "Unable to Approve", "Please set the filmer(s).", ""},
    {"both cameras and no product", {V, H}, Bought::nothing, 4, 5, ready, false, Outcome::alert, "Unable to Approve",
     "This is a Combo package, but the customer has not purchased anything\n\nPlease either remove the handcam "
     "footage, or ask reception to update the customer product",
     ""},
    {"combo bought, two handcams", {H, H}, Bought::combo, 4, std::nullopt, ready, false, Outcome::alert,
     "Unable to Approve",
     "The customer has purchased a Combo package (both cameras), but you have only provided Handcam\n\nPlease either "
     "provide a Combo package, or ask reception to update the customer's product",
     ""},
    {"combo bought, two videographers", {V, V}, Bought::combo, std::nullopt, 5, ready, false, Outcome::alert,
     "Unable to Approve",
     "The customer has purchased a Combo package (both cameras), but you have only provided Videographer\n\nPlease "
     "either provide a Combo package, or ask reception to update the customer's product",
     ""},
    {"processing error outranks serious errors", {H}, Bought::selfie, 4, std::nullopt, ProjectListState::stepFailed,
     false, Outcome::alert, "There is a processing error. ", "Please re-Generate from the edit view.", ""},
    {"serious errors ask", {H}, Bought::selfie, 4, std::nullopt, ProjectListState::hasErrors, false, Outcome::alert,
     "Serious Errors..", "Jump has serious errors. Are you sure you want to continue?", "Approve Anyway"},
    {"minor errors ask", {V}, Bought::videographer, std::nullopt, 5, ProjectListState::hasWarnings, false,
     Outcome::alert, "Minor Errors..", "Jump has minor errors. Are you sure you want to continue?", "Approve Anyway"},
    {"no product and one camera goes on", {H}, Bought::nothing, 4, std::nullopt, ready, false, Outcome::approved, "",
     "", ""},
    {"one-camera jump with the other camera's filmer", {H}, Bought::selfie, std::nullopt, 5, ready, false,
     Outcome::approved, "", "", ""},
    {"no video source passes both combination checks", {}, Bought::combo, 4, std::nullopt, ready, false,
     Outcome::approved, "", "", ""},
    {"started upload asks to re-upload", {V, H}, Bought::combo, 4, 5, ready, true, Outcome::reUploadQuestion, "", "",
     ""},
};

TEST_F(ReviewTest, ApprovalRulesRunInTheirOrderWithTheirAlerts) {
    for (const auto& c : approvalCases) {
        SCOPED_TRACE(c.name);
        auto p = project(c.cameras, c.bought);
        p->setFilmerSelfieId(c.selfie);
        p->setFilmerVideographerId(c.videographer);
        setState(p, c.state);
        if (c.uploadStarted)
            p->setUploadStartedAt(std::chrono::system_clock::now());
        // The local pointer keeps the model alive after an approval has taken the window to info,
        // so its alert can still be read below.
        auto vm = open(p);
        vm->approve();
        // An approval lands one turn later, so the approved rows need this. For the other rows it
        // makes sure that no late approval follows the alert or the question.
        test::processEvents();
        const auto& alert = vm->approvalError()->value();
        switch (c.outcome) {
        case Outcome::alert:
            ASSERT_TRUE(alert.has_value());
            EXPECT_EQ(alert->title.toStdString(), c.title);
            EXPECT_EQ(alert->message.toStdString(), c.message);
            EXPECT_EQ(vm->approvalError()->actionButton().toStdString(), c.actionButton);
            // An alert without an action can only be acknowledged, hence "OK"; beside "Approve
            // Anyway" the same button is the way back and reads "Cancel".
            EXPECT_EQ(alert->dismissButton.toStdString(), std::string(c.actionButton).empty() ? "OK" : "Cancel");
            EXPECT_FALSE(p->approved());
            EXPECT_EQ(window.display().kind, MainColumnNav::Kind::review);
            break;
        case Outcome::reUploadQuestion:
            EXPECT_FALSE(alert.has_value());
            EXPECT_TRUE(vm->showReUploadAlert());
            EXPECT_FALSE(p->approved());
            break;
        case Outcome::approved:
            EXPECT_FALSE(alert.has_value());
            EXPECT_TRUE(p->approved());
            EXPECT_EQ(window.display().kind, MainColumnNav::Kind::info);
            break;
        }
    }
}

TEST_F(ReviewTest, ApproveNowShowsInfoBeforeTheFlagTurns) {
    auto p = project({H}, Bought::selfie);
    p->setFilmerSelfieId(4);
    setState(p, ready);
    auto vm = open(p);
    // Both signals write the display's kind and the flag as they are at that moment into one list,
    // so it holds the order of events as well as their values.
    std::vector<std::pair<int, bool>> seen;
    QObject::connect(&window, &MainWindowVM::displayChanged, [&] { seen.emplace_back(window.displayKindValue(), p->approved()); });
    QObject::connect(p.get(), &Project::approvedChanged, [&] { seen.emplace_back(window.displayKindValue(), p->approved()); });
    vm->approve();
    // No events have run since approve(), so only the change to info is in the list, with the flag
    // still false. The second entry, with the flag true, needs the next turn.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], std::make_pair(int(MainColumnNav::Kind::info), false));
    test::processEvents();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], std::make_pair(int(MainColumnNav::Kind::info), true));
}

TEST_F(ReviewTest, ApproveAnywayOnAStartedUploadStillAsksToReUpload) {
    auto p = project({H}, Bought::selfie);
    p->setFilmerSelfieId(4);
    setState(p, ProjectListState::hasWarnings);
    p->setUploadStartedAt(std::chrono::system_clock::now());
    auto vm = open(p);
    vm->approve();
    ASSERT_TRUE(vm->approvalError()->hasAction());
    // Does what a press of "Approve Anyway" does. That passes the error level only: the upload has
    // started, so the next thing is the re-upload question and the jump is still not approved.
    vm->approvalError()->performAction();
    test::processEvents();
    EXPECT_TRUE(vm->showReUploadAlert());
    EXPECT_FALSE(p->approved());
    // The first alert has to be gone, or it would stand together with the question.
    EXPECT_FALSE(vm->approvalError()->shown());
}

TEST_F(ReviewTest, ReUploadClearsTheUploadAndLeaveExistingKeepsIt) {
    for (bool reUpload : {true, false}) {
        SCOPED_TRACE(reUpload ? "Re-Upload" : "Leave Existing Upload");
        auto p = project({H}, Bought::selfie);
        p->setFilmerSelfieId(4);
        setState(p, ready);
        const auto started = std::chrono::system_clock::now();
        // Both times are set and the upload step is done, so there is something to take back:
        // Re-Upload must clear the two times and return the step to ready, and Leave Existing must
        // keep all three.
        p->setUploadStartedAt(started);
        p->setUploadFinishedAt(started);
        processorOf(p).firstStep(ProcessStepType::upload)->setStatus(StepStatus::done(), std::nullopt);
        auto vm = open(p);
        vm->approve();
        ASSERT_TRUE(vm->showReUploadAlert());
        if (reUpload)
            vm->reApprove();
        else
            vm->leaveExisting();
        // Read without running events: these two answers set the flag before they return, unlike a
        // plain approve().
        EXPECT_TRUE(p->approved());
        EXPECT_EQ(window.display().kind, MainColumnNav::Kind::info);
        // For Re-Upload has_value() must be false, for Leave Existing true, hence the comparison
        // with !reUpload.
        EXPECT_EQ(p->uploadStartedAt().has_value(), !reUpload);
        EXPECT_EQ(p->uploadFinishedAt().has_value(), !reUpload);
        EXPECT_EQ(processorOf(p).firstStep(ProcessStepType::upload)->status(),
                  reUpload ? StepStatus::ready() : StepStatus::done());
        // Work queued by this approval runs now, before the next round makes its own project.
        test::processEvents();
    }
}

TEST_F(ReviewTest, AnApprovedJumpIsLockedUntilTheUnlockQuestionIsConfirmed) {
    auto p = project({V, H}, Bought::combo);
    p->setFilmerSelfieId(4);
    p->setFilmerVideographerId(5);
    setState(p, ready);
    // Set directly on the project, so no approval rule takes part and the review opens on a jump
    // that is already approved.
    p->setApproved(true);
    auto vm = open(p);

    // Approving again does nothing; the filmers cannot be changed.
    vm->approve();
    EXPECT_FALSE(vm->approvalError()->shown());
    EXPECT_EQ(window.display().kind, MainColumnNav::Kind::review);
    // A refused pick returns false and leaves the id as it was, here 4. After the unlock below the
    // same call succeeds and stores 9.
    EXPECT_FALSE(p->pickFilmer(CameraType::handcam, 9));
    EXPECT_EQ(p->filmerSelfieId(), 4);

    vm->unlock();
    EXPECT_TRUE(vm->showUnlockAlert());
    EXPECT_TRUE(p->approved()); // only a question so far
    vm->confirmUnlock();
    EXPECT_FALSE(vm->showUnlockAlert());
    // Read with no events run in between: the approval is taken back within the call.
    EXPECT_FALSE(p->approved());
    EXPECT_EQ(window.display().kind, MainColumnNav::Kind::review); // the column stays open
    EXPECT_TRUE(p->pickFilmer(CameraType::handcam, 9));
    EXPECT_EQ(p->filmerSelfieId(), 9);

    // A jump that is not approved has nothing to unlock.
    vm->unlock();
    EXPECT_FALSE(vm->showUnlockAlert());
}

TEST_F(ReviewTest, FilmersSetFollowsTheCameraTypes) {
    struct Case {
        std::vector<CameraType> cameras;
        std::optional<std::int64_t> selfie, videographer;
        bool set;
    };
    // With both camera types one missing id is enough for false. With one type either id will do:
    // a handcam jump with only videographer 5 counts as set. The last row has no video at all and
    // follows the same rule.
    const Case cases[] = {
        {{V, H}, std::nullopt, 5, false}, {{V, H}, 4, std::nullopt, false}, {{V, H}, 4, 5, true},
        {{H}, 4, std::nullopt, true},     {{H}, std::nullopt, 5, true},     {{V}, std::nullopt, std::nullopt, false},
        {{}, 4, std::nullopt, true},
    };
    for (const auto& c : cases) {
        auto p = project(c.cameras, Bought::combo);
        p->setFilmerSelfieId(c.selfie);
        p->setFilmerVideographerId(c.videographer);
        // Made on its own, without a window, so the answer has to come from the project alone.
        EXPECT_EQ(ProjectReviewVM(p).filmersSet(), c.set) << c.cameras.size() << " cameras";
    }
    // A picker's choice is seen at once.
    auto p = project({V, H}, Bought::combo);
    ProjectReviewVM vm(p);
    QSignalSpy changed(&vm, &ProjectReviewVM::filmersSetChanged);
    ASSERT_TRUE(p->pickFilmer(CameraType::videographer, 5));
    ASSERT_TRUE(p->pickFilmer(CameraType::handcam, 4));
    EXPECT_TRUE(vm.filmersSet());
    ASSERT_TRUE(p->pickFilmer(CameraType::handcam, std::nullopt));
    EXPECT_FALSE(vm.filmersSet());
    // One signal for each pick, not for each new answer: after the first pick the handcam filmer
    // is still missing and the answer stays false, yet it is counted. Setting only on a changed
    // answer would give 2.
    EXPECT_EQ(changed.count(), 3);
}

TEST_F(ReviewTest, EditAndShowEditViewOpenTheEditorWithTheRequestedItem) {
    auto p = project({H}, Bought::selfie);
    // A request left from earlier. Opening the editor with no item must clear it, or the editor
    // would be sent to the exit point that nobody asked for this time.
    p->setRequestedItemToShow(EditItemToShow{InterestType::exit});
    auto vm = open(p);
    vm->showEditView(std::nullopt);
    EXPECT_FALSE(p->requestedItemToShow().has_value());
    EXPECT_EQ(window.display().kind, MainColumnNav::Kind::edit);
    EXPECT_EQ(window.display().project, p);

    // The window is at Edit by now, so the review has to be opened again, which gives another
    // model.
    vm = open(p);
    vm->showEditView(EditItemToShow{InterestType::landing});
    EXPECT_EQ(p->requestedItemToShow(), EditItemToShow{InterestType::landing});
    EXPECT_EQ(window.display().kind, MainColumnNav::Kind::edit);

    vm = open(p);
    // The spy is made after the review is open, so it counts only what close() causes: one signal,
    // with reviewVM() already null.
    QSignalSpy reviewChanged(&window, &MainWindowVM::reviewChanged);
    vm->close();
    EXPECT_EQ(window.display().kind, MainColumnNav::Kind::info);
    EXPECT_EQ(window.reviewVM(), nullptr);
    EXPECT_EQ(reviewChanged.count(), 1);
}

} // namespace
} // namespace vlm
