/*
 * Checks how project errors become rows in the problem list and what each row's control does. The
 * first two tests call the row builder directly: one for removing duplicates and ordering, one for
 * the action, title and target chosen from the error, the place it is shown and whether the editor
 * can be opened. The last test goes through the editor's view model, where running a row by its
 * index must end in a sheet request, a change of the displayed clip or a link request.
 */
#include "Velmora/Features/Editor/ProblemList.h"
#include "Velmora/Features/Editor/tests/EditorFixtures.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vlm::test {
namespace {

using Case = ProjectError::Case;
using Action = ProblemRow::Action;

TEST(ProblemListTests, DuplicatesGoAndTheMostImportantComeFirst) {
    // Starts with the error that must end up last and repeats noBooking with another error in
    // between, so neither keeping the input order nor dropping only adjacent duplicates would
    // pass. Six errors become five rows.
    const std::vector<ProjectError> errors{ProjectError::plain(Case::notFullFrame),
                                           ProjectError::plain(Case::noBooking),
                                           ProjectError::interestPointNotPositioned(InterestType::opening),
                                           ProjectError::plain(Case::noBooking),
                                           ProjectError::plain(Case::editTooLong),
                                           ProjectError::plain(Case::lowFPS)};
    std::vector<Case> order;
    for (const auto& row : problemRows(errors, ProblemListPlace::edit, true))
        order.push_back(row.error.kind());
    EXPECT_EQ(order, (std::vector<Case>{Case::editTooLong, Case::noBooking, Case::interestPointNotPositioned,
                                        Case::lowFPS, Case::notFullFrame}));
}

TEST(ProblemListTests, EachProblemGetsItsControl) {
    struct Row {
        const char* name;
        ProjectError error;
        ProblemListPlace place;
        // Whether the list can lead to the editor. It turns the duplicate cameras row from "Check"
        // into no action, while booking and link rows keep theirs without it.
        bool canShowEdit;
        Action action;
        std::string title;
        // What the editor should bring up, named either by interest point type or by clip type. It
        // can be empty even for showEdit, as with duplicate cameras and out of order clips, where
        // no single item is meant.
        std::optional<EditItemToShow> item;
    };
    const auto edit = ProblemListPlace::edit;
    const auto review = ProblemListPlace::review;
    // The same error can differ by place: a missing clip type offers "Open Edit View" in the
    // review list but nothing in the editor, where the user already is.
    const Row rows[] = {
        {"edit too long", ProjectError::plain(Case::editTooLong), edit, true, Action::none, "", std::nullopt},
        {"no clips", ProjectError::plain(Case::noClips), edit, true, Action::none, "", std::nullopt},
        {"no booking", ProjectError::plain(Case::noBooking), review, false, Action::selectBooking, "Select",
         std::nullopt},
        {"duplicate cameras", ProjectError::plain(Case::duplicateCameraTypes), edit, true, Action::showEdit, "Check",
         std::nullopt},
        {"duplicate cameras, no editor", ProjectError::plain(Case::duplicateCameraTypes), review, false, Action::none,
         "", std::nullopt},
        {"missing type in review", ProjectError::missingClipType(ClipType::freefall), review, true, Action::showEdit,
         "Open Edit View", std::nullopt},
        {"missing type in the editor", ProjectError::missingClipType(ClipType::freefall), edit, true, Action::none, "",
         std::nullopt},
        {"out of order", ProjectError::plain(Case::outOfOrder), review, true, Action::showEdit, "Check", std::nullopt},
        {"opening not positioned", ProjectError::interestPointNotPositioned(InterestType::opening), edit, true,
         Action::showEdit, "Position Manually", EditItemToShow{InterestType::opening}},
        {"missing product part", ProjectError::missingProductPart(ProductPart::selfie), edit, true, Action::none, "",
         std::nullopt},
        {"short freefall", ProjectError::plain(Case::shortFreefall), edit, true, Action::showEdit, "Check",
         EditItemToShow{InterestType::exit}},
        {"long intro interview", ProjectError::plain(Case::overlyLongIntroInterview), edit, true, Action::showEdit,
         "Check", EditItemToShow{ClipType::introInterview}},
        {"crossfade padding", ProjectError::plain(Case::notEnoughPaddingForCrossfade), edit, true, Action::showEdit,
         "Check", EditItemToShow{InterestType::landing}},
        {"low fps", ProjectError::plain(Case::lowFPS), edit, true, Action::none, "", std::nullopt},
        {"not GoPro", ProjectError::plain(Case::notGoPro), edit, true, Action::none, "", std::nullopt},
        {"landing and interview", ProjectError::plain(Case::combinedLandingAndInterview), edit, true,
         Action::showEdit, "Check", EditItemToShow{ClipType::landingAndInterview}},
        {"not full frame", ProjectError::plain(Case::notFullFrame), review, false, Action::link, "Read More",
         std::nullopt},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Each error is passed alone, so sorting and duplicate removal cannot affect which row is
        // checked.
        const auto made = problemRows({r.error}, r.place, r.canShowEdit);
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(made[0].action, r.action);
        EXPECT_EQ(made[0].actionTitle, r.title);
        EXPECT_EQ(made[0].item, r.item);
    }
}

// Only this test needs the project environment, with its clips and services; the tests above work
// on plain values.
class ProblemActionsTest : public EditorEnv, public ::testing::Test {};

TEST_F(ProblemActionsTest, ActionsOpenTheSheetTheClipOrTheLink) {
    auto freefall = clip("GX010001.MP4", 60, ClipType::freefall);
    auto landing = clip("GX010002.MP4", 30, ClipType::landing);
    auto p = project({{CameraType::handcam, {freefall, landing}}});
    // These replace the problems found by validation and must be in place before
    // recomputeProblems, so that the editor built afterwards lists them. They are already in the
    // list's order, so indices 0, 1 and 2 match the rows.
    services->fixedProblems = std::vector<ProjectError>{ProjectError::plain(Case::noBooking),
                                                        ProjectError::plain(Case::notEnoughPaddingForCrossfade),
                                                        ProjectError::plain(Case::notFullFrame)};
    p->recomputeProblems();
    ProjectEditorVM editor(p);
    ASSERT_EQ(editor.problems().size(), 3);
    EXPECT_EQ(editor.problems()[0].toMap()["action"], "Select");
    EXPECT_EQ(editor.problems()[0].toMap()["severity"], 1);
    QSignalSpy sheet(&editor, &ProjectEditorVM::bookingSheetRequested);
    QSignalSpy link(&editor, &ProjectEditorVM::linkRequested);
    editor.runProblemAction(0);
    EXPECT_EQ(sheet.count(), 1);
    editor.runProblemAction(1);
    // The crossfade row targets the landing point rather than a clip, so the editor has to find
    // the clip that holds it: the second one here, not the freefall clip.
    EXPECT_EQ(editor.displayedClip(), landing);
    editor.runProblemAction(2);
    ASSERT_EQ(link.count(), 1);
    editor.runProblemAction(7); // out of range: nothing
    // Still one request, from row 0: neither the link row nor the index past the three rows asked
    // for the sheet again.
    EXPECT_EQ(sheet.count(), 1);
}

} // namespace
} // namespace vlm::test
