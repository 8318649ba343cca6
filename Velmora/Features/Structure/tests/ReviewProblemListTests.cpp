/*
 * Checks that the review's problem list mirrors what validation found in a project, and that
 * running a row's action leads where its label says. The tests plant errors through the services,
 * call recomputeProblems so that the project takes them up, then open the review through the
 * window and read the rows back as pairs of message and action. Errors must be planted before the
 * recompute, since it is the recompute that brings them into the project. The effect of an action
 * is read from the window's display, the project's requested item or a signal of the view model.
 */
#include "Velmora/Features/Editor/ProjectEditorVM.h"
#include "Velmora/Features/Editor/tests/EditorFixtures.h"
#include "Velmora/Features/Structure/MainWindowVM.h"
#include "Velmora/Features/Structure/ProjectReviewVM.h"
#include "Velmora/Models/Pipeline/ProjectExpectations.h"

#include "VLMAPI/Endpoints.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vlm::test {
namespace {

using Case = ProjectError::Case;

// EditorEnv stands first among the bases, so it is built before the window and destroyed after it.
// The window is shared by all steps of one test, and an action run on a review shows up in its
// display.
class ReviewProblemListTest : public EditorEnv, public ::testing::Test {
protected:
    MainWindowVM window;

    // Reaches the review by navigation instead of building the view model directly, so its actions
    // act on this same window. The returned pointer shares ownership and stays usable after the
    // display has moved on to the edit view.
    std::shared_ptr<ProjectReviewVM> open(const ProjectRef& p) {
        window.setDisplay(MainColumnNav::reviewOf(p));
        return window.display().review;
    }
    // A key missing from a row's map reads as an empty string, so a row without a control compares
    // equal to an action of "".
    static std::vector<std::pair<QString, QString>> rows(const ProjectReviewVM& vm) {
        std::vector<std::pair<QString, QString>> out;
        for (const auto& row : vm.problems())
            out.emplace_back(row.toMap()["message"].toString(), row.toMap()["action"].toString());
        return out;
    }
};

TEST_F(ReviewProblemListTest, ListsTheProblemsInOrderWithTheReviewsControls) {
    auto p = project({{CameraType::handcam, {clip("GX010001.MP4", 60, ClipType::freefall)}}});
    // Planted out of order and with noBooking twice: seven errors go in and six rows are expected.
    // The list must therefore both sort and drop the repeat; notFullFrame, planted first, has to
    // come out last.
    services->fixedProblems =
        std::vector<ProjectError>{ProjectError::plain(Case::notFullFrame),
                                  ProjectError::interestPointNotPositioned(InterestType::opening),
                                  ProjectError::plain(Case::outOfOrder),
                                  ProjectError::plain(Case::noBooking),
                                  ProjectError::missingClipType(ClipType::freefall),
                                  ProjectError::plain(Case::noBooking),
                                  ProjectError::plain(Case::lowFPS)};
    p->recomputeProblems();
    auto vm = open(p);
    using Row = std::pair<QString, QString>;
    // The row numbers used in the rest of this test are positions in this expected list, not in
    // the planted one: lowFPS is planted at index 6 and listed as row 4.
    EXPECT_EQ(rows(*vm), (std::vector<Row>{
                             {"Unable to find Booking", "Select"},
                             {"Unable to detect Freefall - Check the Camera Type.", "Open Edit View"},
                             {"Clips are not in expected order", "Check"},
                             {"Unable to position Opening", "Position Manually"},
                             {"Camera is on low FPS setting. Please increase to 50FPS or higher.", ""},
                             {"Film full frame (4:3 or 7:8) for better Insta & Photos", "Read More"},
                         }));
    // Row 2 carries 0 while row 0 carries 1, so the rows are not sorted by ascending severity
    // number.
    EXPECT_EQ(vm->problems()[2].toMap()["severity"], 0);
    EXPECT_EQ(vm->problems()[0].toMap()["severity"], 1);

    // "Select": the booking sheet over the review, which stays open.
    vm->runProblemAction(0);
    EXPECT_TRUE(window.showBookingsSheet());
    EXPECT_EQ(window.display().kind, MainColumnNav::Kind::review);
    // A row without a control and a row out of range do nothing.
    vm->runProblemAction(4);
    // Six rows make 0 to 5 the valid range.
    vm->runProblemAction(9);
    EXPECT_EQ(window.display().kind, MainColumnNav::Kind::review);
    // "Read More": the help article.
    QSignalSpy link(vm.get(), &ProjectReviewVM::linkRequested);
    vm->runProblemAction(5);
    // An assertion that stops the test, because at(0) below needs a recorded signal.
    ASSERT_EQ(link.count(), 1);
    EXPECT_EQ(link.at(0).at(0).toUrl(), Endpoints::aspectRatioInfo());

    struct EditCase {
        int row;
        std::optional<EditItemToShow> item;
    };
    // Rows 1 and 2 open the edit view without pointing at anything in it; row 3 also asks for the
    // opening that could not be positioned.
    const EditCase edits[] = {
        {1, std::nullopt}, {2, std::nullopt}, {3, EditItemToShow{InterestType::opening}}};
    for (const auto& e : edits) {
        SCOPED_TRACE(e.row);
        // An earlier request is replaced, none included.
        p->setRequestedItemToShow(EditItemToShow{ClipType::canopy});
        // The previous pass left the window on the edit view, so the review is opened again for
        // each row.
        vm = open(p);
        vm->runProblemAction(e.row);
        EXPECT_EQ(window.display().kind, MainColumnNav::Kind::edit);
        EXPECT_EQ(window.display().project, p);
        EXPECT_EQ(p->requestedItemToShow(), e.item);
    }
}

TEST_F(ReviewProblemListTest, TheListFollowsRevalidationAndIsEmptyWithoutProblems) {
    auto p = project({{CameraType::handcam, {clip("GX010001.MP4", 60, ClipType::freefall)}}});
    services->fixedProblems = std::vector<ProjectError>{};
    p->recomputeProblems();
    auto vm = open(p);
    EXPECT_TRUE(vm->problems().isEmpty());
    // Attached after the first recompute, so it counts only what the second one causes. The view
    // model is not reopened in between: the same object has to take up the new list.
    QSignalSpy changed(vm.get(), &ProjectReviewVM::problemsChanged);
    services->fixedProblems = std::vector<ProjectError>{ProjectError::plain(Case::editTooLong)};
    p->recomputeProblems();
    EXPECT_GE(changed.count(), 1);
    ASSERT_EQ(vm->problems().size(), 1);
    EXPECT_EQ(vm->problems()[0].toMap()["message"], "Edit is too long");
}

// A freefall moved after the landing by hand: the main video's freefall step passes over the canopy and the
// landing to reach it. The review says so before approval, and approval asks about serious errors.
TEST_F(ReviewProblemListTest, ClipsMovedOutOfOrderShowInTheReviewList) {
    // Errors are now computed from the project's clips, so moving a clip can change the list.
    services->problemsOf = [](const Project& project) { return expectations::problems(project, {}); };
    auto p = project(
        {{CameraType::handcam,
          {clip("GX010001.MP4", 20, ClipType::introInterview), clip("GX010002.MP4", 60, ClipType::freefall),
           clip("GX010003.MP4", 90, ClipType::canopy), clip("GX010004.MP4", 30, ClipType::landing)}}});
    p->setBooking(test::booking(7));
    p->setFilmerSelfieId(5);
    p->recomputeProblems();
    auto vm = open(p);
    // The baseline: no order problem before the move, which ties the one found later to the move
    // itself.
    for (const auto& [message, action] : rows(*vm))
        EXPECT_FALSE(message.startsWith("Clips are not in expected order")) << message.toStdString();

    {
        ProjectEditorVM editor(p);
        // The clips now run interview, canopy, landing, freefall, so reaching the freefall passes
        // over exactly the two names in the expected message.
        editor.moveClip(0, 1, 3); // the freefall after the landing
    }
    vm = open(p);
    // recomputeProblems is not called after the move; the new error has to reach the list without
    // it.
    const auto listed = rows(*vm);
    const auto found = std::find_if(listed.begin(), listed.end(), [](const auto& r) {
        return r.first == "Clips are not in expected order: the main video will have no Canopy, Landing";
    });
    ASSERT_NE(found, listed.end());
    EXPECT_EQ(found->second, "Check");

    vm->approve();
    ASSERT_TRUE(vm->approvalError()->shown());
    EXPECT_EQ(vm->approvalError()->title(), "Serious Errors..");
    EXPECT_FALSE(vm->problems().isEmpty()) << "the question comes with the list";

    // rows keeps the order of problems(), so the distance from the start is the row number the
    // action needs.
    vm->runProblemAction(int(found - listed.begin()));
    EXPECT_EQ(window.display().kind, MainColumnNav::Kind::edit);
    EXPECT_FALSE(p->requestedItemToShow().has_value());
}

} // namespace
} // namespace vlm::test
