/*
 * Drives a MainWindowVM through selections and display changes and checks which jump, model and
 * title it then shows. A selection takes two steps, setSelectedProjects and then
 * selectionDidChange, and the second lets the display follow; setDisplay changes the column
 * directly. Signal spies count the notifications, because several rules are about staying silent
 * when nothing visible changes. Deletions arrive as posted notifications, so that test runs the
 * waiting events before it looks.
 */
#include "Velmora/Features/Structure/MainWindowVM.h"

#include "Velmora/Models/Project/tests/ProjectFakes.h"

#include <QSignalSpy>

#include <functional>

#include <gtest/gtest.h>

namespace vlm {
namespace {

using test::qr;
using test::videoSources;

class MainWindowTest : public ::testing::Test {
protected:
    test::ProjectEnv env;
    MainWindowVM vm;

    // No cameras gives a project with null video sources rather than an empty set of them. With
    // `stills` it also gets a stills source, which counts as a camera of its own in the merge
    // checks.
    ProjectRef project(std::vector<CameraType> cameras, bool stills = false, std::string name = "Jump") {
        std::vector<std::pair<CameraType, std::optional<QRInfo>>> list;
        for (auto c : cameras)
            list.emplace_back(c, std::nullopt);
        std::shared_ptr<StillsMediaSource> stillsSource;
        if (stills)
            stillsSource = StillsMediaSource::make({});
        return Project::make(list.empty() ? nullptr : videoSources(list), StillsSourceManager::make(stillsSource),
                             name, std::nullopt);
    }
};

TEST_F(MainWindowTest, SelectingInInfoKeepsInfoAndMakesTheCurrentProject) {
    auto a = project({CameraType::handcam}, false, "Ada");
    QSignalSpy display(&vm, &MainWindowVM::displayChanged);
    vm.setSelectedProjects(ProjectSelection({a}));
    vm.selectionDidChange();
    EXPECT_EQ(vm.display().kind, MainColumnNav::Kind::info);
    EXPECT_EQ(vm.currentProject(), a);
    EXPECT_EQ(vm.title(), "Info");
    // Info was on display before and still is, so the new current project is not announced as a
    // change of display.
    EXPECT_EQ(display.count(), 0);
}

TEST_F(MainWindowTest, EditorFollowsASingleSelectionAndFallsBackToInfo) {
    auto a = project({CameraType::handcam}, false, "Ada");
    auto b = project({CameraType::videographer}, false, "Bob");
    vm.setDisplay(MainColumnNav::edit(a));
    EXPECT_EQ(vm.title(), "Edit: Ada");
    // Kept to show below that following the selection makes a new editor for Bob instead of
    // turning Ada's over to him.
    const auto firstEditor = vm.display().editor;

    vm.setSelectedProjects(ProjectSelection({b}));
    vm.selectionDidChange();
    ASSERT_EQ(vm.display().kind, MainColumnNav::Kind::edit);
    EXPECT_EQ(vm.display().project, b);
    EXPECT_NE(vm.display().editor, firstEditor);
    EXPECT_EQ(vm.title(), "Edit: Bob");

    // Two selected jumps leave no single one to edit: the editor gives way to info, and there is
    // no current project.
    vm.setSelectedProjects(ProjectSelection({a, b}));
    vm.selectionDidChange();
    EXPECT_EQ(vm.display().kind, MainColumnNav::Kind::info);
    EXPECT_EQ(vm.currentProject(), nullptr);
    vm.setDisplay(MainColumnNav::edit(a));
    EXPECT_EQ(vm.currentProject(), a); // the edited project, whatever the selection
}

TEST_F(MainWindowTest, SameProjectInSameModeReplacesTheModelSilently) {
    auto a = project({CameraType::handcam});
    vm.setDisplay(MainColumnNav::reviewOf(a));
    QSignalSpy display(&vm, &MainWindowVM::displayChanged);
    QSignalSpy title(&vm, &MainWindowVM::titleChanged);
    // Made for the same jump in the same mode, so only the model inside differs from what is on
    // display.
    auto next = MainColumnNav::reviewOf(a);
    const auto model = next.review;
    vm.setSelectedProjects(ProjectSelection({a}));
    vm.setDisplay(next);
    EXPECT_EQ(display.count(), 0);
    EXPECT_EQ(title.count(), 0);
    // The new model is in place although neither signal was sent: code that holds the earlier
    // model does not learn of the exchange through displayChanged or titleChanged.
    EXPECT_EQ(vm.display().review, model);
}

// The Edit column's Review opens the review of the jump that column edits, with a new model, whatever the
// window's display says by then (it returned silently while the display said info, and the column stayed).
TEST_F(MainWindowTest, TheEditColumnsReviewOpensTheReviewOfTheJumpItEdits) {
    auto a = project({CameraType::handcam, CameraType::videographer}, false, "Ada");
    auto b = project({CameraType::videographer}, false, "Bob");
    struct Case {
        const char* what;
        std::function<void()> then; // after Ada's editor was shown
    };
    // Apart from the first, each case replaces what the window shows after the editor was taken,
    // so a lookup through the display would find no editor, another jump or a different editor.
    const Case cases[] = {
        {"the editor on display", [] {}},
        {"the display gone to the info panel", [&] { vm.setDisplay(MainColumnNav::info()); }},
        {"another jump's review shown", [&] { vm.setDisplay(MainColumnNav::reviewOf(b)); }},
        {"the same jump's editor made again", [&] { vm.setDisplay(MainColumnNav::edit(a)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        vm.setDisplay(MainColumnNav::edit(a));
        // Taken before the case's step runs, as the Edit column would still hold it; the jump to
        // review has to be found from this model.
        const auto editor = vm.display().editor;
        c.then();
        const auto before = vm.display().review;
        // Called by name through Qt's meta-object system, so the check also fails when the method
        // is not invokable or its parameter type is not registered under the spelling
        // vlm::ProjectEditorVM*.
        ASSERT_TRUE(QMetaObject::invokeMethod(&vm, "showReviewOfEditor", Q_ARG(vlm::ProjectEditorVM*, editor.get())));
        ASSERT_EQ(vm.display().kind, MainColumnNav::Kind::review);
        EXPECT_EQ(vm.display().project, a);
        ASSERT_TRUE(vm.display().review);
        EXPECT_NE(vm.display().review, before) << "a new review model";
        EXPECT_EQ(vm.title(), "Review: Ada");
    }
    // Without an editor there is no jump to review: nothing changes.
    vm.setDisplay(MainColumnNav::info());
    ASSERT_TRUE(QMetaObject::invokeMethod(&vm, "showReviewOfEditor", Q_ARG(vlm::ProjectEditorVM*, nullptr)));
    EXPECT_EQ(vm.display().kind, MainColumnNav::Kind::info);
}

TEST_F(MainWindowTest, DeletingTheShownProjectReturnsToInfo) {
    auto a = project({CameraType::handcam});
    auto b = project({CameraType::videographer});
    vm.setDisplay(MainColumnNav::edit(a));
    // The sender says which project was deleted. Project b is not the one shown and null names
    // none, so the editor stays for both; the deletion of a itself then closes it.
    postNotification(Project::didDeleteProject, b.get());
    test::processEvents();
    EXPECT_EQ(vm.display().kind, MainColumnNav::Kind::edit);
    postNotification(Project::didDeleteProject, nullptr);
    test::processEvents();
    EXPECT_EQ(vm.display().kind, MainColumnNav::Kind::edit);
    a->deleteProject(false);
    test::processEvents();
    EXPECT_EQ(vm.display().kind, MainColumnNav::Kind::info);
    EXPECT_EQ(vm.title(), "Info");
}

TEST_F(MainWindowTest, MergeProblemTable) {
    // `expected` is the text of the problem, or nullopt when there is none to report. The texts
    // are compared in full, so a change of wording has to be made here as well.
    struct Case {
        const char* name;
        std::vector<std::pair<std::vector<CameraType>, bool>> projects; // cameras, manual stills
        bool approveFirst;
        std::optional<QString> expected;
    };
    // One project and three projects both report no problem, even though neither can be merged as
    // a pair. The approved row uses two handcams on purpose: they would clash by camera type too,
    // and the expected text shows that approval is checked first. Two projects with only stills
    // clash in the same way as two with the same video camera.
    const Case cases[] = {
        {"one project", {{{CameraType::handcam}, false}}, false, std::nullopt},
        {"three projects",
         {{{CameraType::handcam}, false}, {{CameraType::videographer}, false}, {{}, true}},
         false,
         std::nullopt},
        {"approved comes first",
         {{{CameraType::handcam}, false}, {{CameraType::handcam}, false}},
         true,
         QStringLiteral("Cannot merge approved projects")},
        {"both with stills",
         {{{}, true}, {{}, true}},
         false,
         QStringLiteral("Cannot merge: Both projects have the same camera type")},
        {"handcam and videographer", {{{CameraType::handcam}, false}, {{CameraType::videographer}, false}}, false,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ProjectRef> list;
        for (const auto& [cams, stills] : c.projects)
            list.push_back(project(cams, stills));
        // Only the first of the two is approved, which is enough to bar the merge.
        if (c.approveFirst)
            list.front()->setApproved(true);
        vm.setSelectedProjects(ProjectSelection(list));
        EXPECT_EQ(vm.mergeProblem(), c.expected);
    }
}

TEST_F(MainWindowTest, BookingSheetNotifiesOncePerChangeAndBookingNeedsAnUnapprovedProject) {
    QSignalSpy sheet(&vm, &MainWindowVM::showBookingsSheetChanged);
    vm.setShowBookingsSheet(true);
    // Setting the value it already has must send no second signal.
    vm.setShowBookingsSheet(true);
    EXPECT_EQ(sheet.count(), 1);

    auto a = project({CameraType::handcam});
    // Nothing is selected or shown yet, so there is no project to book.
    EXPECT_FALSE(vm.canSelectBooking());
    vm.setDisplay(MainColumnNav::edit(a));
    EXPECT_TRUE(vm.canSelectBooking());
    QSignalSpy current(&vm, &MainWindowVM::currentProjectChanged);
    // The current project stays the same, yet currentProjectChanged is sent once, so that whoever
    // reads canSelectBooking from it asks again and gets the new answer.
    a->setApproved(true);
    EXPECT_FALSE(vm.canSelectBooking());
    EXPECT_EQ(current.count(), 1);
}

TEST_F(MainWindowTest, SelectionComparesById) {
    auto a = project({CameraType::handcam});
    QSignalSpy spy(&vm, &MainWindowVM::selectedProjectsChanged);
    vm.setSelectedProjects(ProjectSelection({a}));
    // The list {a, a} holds the same single id as {a}, so it is no change: one signal in all, and
    // a count of 1 rather than 2.
    vm.setSelectedProjects(ProjectSelection({a, a}));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(vm.selectedCount(), 1);
}

// The jump shown in Review or Edit gets its pickers' frames made ahead (at idle priority, so not awaited here), one
// making for both columns; Info and another jump end it.
TEST_F(MainWindowTest, TheJumpShownHasItsPickerFramesMadeAhead) {
    const auto clip = Clip::make(ImportFile::make("2026_1217_1200", "GX010001.MP4"), MediaTime::seconds(3), std::nullopt);
    auto jump = Project::make(VideoSources::make({VideoMediaSource::make(CameraType::handcam, {clip})}),
                              StillsSourceManager::make(nullptr), std::string("Jump"), std::nullopt);
    // The order matters: the type decides which points syncInterestPoints makes, and the landing
    // point has to exist before it can be given a place. Its 0.5 seconds is then the one time
    // asked for below.
    clip->setType(ClipType::landing);
    clip->syncInterestPoints();
    clip->interestPoint(InterestType::landing)->setManualLocationSeconds(0.5);

    vm.setDisplay(MainColumnNav::reviewOf(jump));
    const auto* ahead = vm.pickerFramesAhead();
    ASSERT_TRUE(ahead);
    ASSERT_EQ(ahead->requests().size(), 1u);
    EXPECT_EQ(ahead->requests()[0].file, clip->file()->path());
    EXPECT_EQ(ahead->requests()[0].seconds, std::vector<double>{0.5});

    vm.setDisplay(MainColumnNav::edit(jump));
    // The same pointer, so going from Review to Edit keeps the making in progress. It is not used
    // after this check, because info ends that making.
    EXPECT_EQ(vm.pickerFramesAhead(), ahead);
    vm.setDisplay(MainColumnNav::info());
    EXPECT_FALSE(vm.pickerFramesAhead());
    // Another jump gets a making of its own after info ended the last one.
    vm.setDisplay(MainColumnNav::edit(project({CameraType::handcam})));
    EXPECT_TRUE(vm.pickerFramesAhead());
}

} // namespace
} // namespace vlm
