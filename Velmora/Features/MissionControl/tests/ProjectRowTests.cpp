/*
 * Checks what a project's row shows and what its gestures do. Badges and status lines are first
 * checked as plain functions with tables of input and expected output. The other tests put a model
 * on top of the shared list and window, change a project, the mode or the search, and read the row
 * again through its roles. Gestures go the other way, from the model into the window's selection
 * and display. Where a view depends on being told of a change, the signals are counted as well.
 */
#include "Velmora/Features/MissionControl/ProjectListModel.h"
#include "VLMAPI/tests/KnownFilmers.h"
#include "Velmora/Features/MissionControl/ProjectRowInfo.h"
#include "Velmora/Features/MissionControl/tests/ShellFixtures.h"

#include "TYObserver/NotificationCenter.h"
#include "tests/support/FileSizeLimit.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>

namespace vlm {
namespace {

using test::Camera;
using test::sourceTypes;
using namespace projectRow;

using test::KnownFilmers;

// The order of the badges is part of the result: role, stills, unpaid, favourite. Both roles
// together give the one badge "star.circle" in place of "handcam" and "video", and with nothing to
// show the list is empty.
TEST(ProjectRowValues, BadgesTable) {
    using C = CameraType;
    struct Case {
        const char* name;
        SourceTypes types;
        bool favourite, unpaid;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"both roles", sourceTypes({C::videographer, C::handcam}), false, false, {"star.circle"}},
        {"handcam", sourceTypes({C::handcam}), false, false, {"handcam"}},
        {"videographer", sourceTypes({C::videographer}), false, false, {"video"}},
        {"nothing", sourceTypes({}), false, false, {}},
        {"both and stills", sourceTypes({C::videographer, C::handcam}, true), false, false, {"star.circle", "camera"}},
        {"every mark", sourceTypes({C::handcam}, true), true, true, {"handcam", "camera", "unpaid", "heart.circle"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sourceTypeBadges(c.types, c.favourite, c.unpaid), c.expected);
    }
}

TEST(ProjectRowValues, StatusLinesTable) {
    using S = StepStatus;
    using T = ProcessStepType;
    // Needed only to build the retrying status. The expected text " - Retry #2" holds the number
    // of the try and not this time.
    const auto when = std::chrono::system_clock::now();
    struct Case {
        const char* name;
        std::vector<std::pair<T, S>> steps;
        bool showAll;
        std::vector<StatusLine> expected;
    };
    // The short form gives one line, for the first step that is not done, so Photos is left out in
    // the first case. Of the three flags, the first is set in the full form, the second for a
    // failed step, and the third for a running step in the full form. When every step is done no
    // line is left.
    const Case cases[] = {
        {"compact at the running step",
         {{T::findBooking, S::done()}, {T::analyse, S::running()}, {T::photos, S::ready()}},
         false,
         {{"Analyse", "", false, false, false}}},
        {"full form lists every step not done",
         {{T::findBooking, S::done()}, {T::analyse, S::running()}, {T::photos, S::ready()}},
         true,
         {{"Analyse", "", true, false, true}, {"Photos", "", true, false, false}}},
        {"all done", {{T::findBooking, S::done()}, {T::upload, S::done()}}, true, {}},
        {"failed", {{T::render, S::failed()}}, false, {{"Render", " - Failed", false, true, false}}},
        {"retrying", {{T::upload, S::retrying(2, when)}}, false, {{"Upload", " - Retry #2", false, false, false}}},
        {"queued", {{T::photos, S::queued()}}, true, {{"Photos", " - Queued", true, false, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(statusLines(c.steps, c.showAll), c.expected);
    }
}

// Adds a row model to the shared environment, connected to the same list and window that the tests
// change directly.
class ProjectRowTest : public test::ShellEnv, public ::testing::Test {
protected:
    // Shared with the model, so a test can add filmers here later and the model will see them.
    std::shared_ptr<KnownFilmers> filmers = std::make_shared<KnownFilmers>(std::vector<Filmer>{{1, "Vera"}, {2, "Sam"}});
    // Takes down the paths the model asks to reveal, so no file manager is opened.
    std::vector<std::filesystem::path> revealed;
    // Must stay below filmers, because members are set up in the order they are declared and the
    // model is given that pointer.
    ProjectListModel model{&list, &window, filmers, [this](const std::filesystem::path& p) { revealed.push_back(p); }};

    // Reads the rows from top to bottom, so a comparison covers the order as well as the names.
    QStringList rowNames() {
        QStringList names;
        for (int i = 0; i < model.rowCount(); ++i)
            names << model.data(model.index(i), ProjectListModel::NameRole).toString();
        return names;
    }
    QVariant value(int row, int role) { return model.data(model.index(row), role); }
    // A missing value also turns into an empty text, so a check for "" does not tell an empty
    // answer from none.
    QString text(int row, int role) { return value(row, role).toString(); }
};

TEST_F(ProjectRowTest, ActiveModeSectionsAndAllModeNewestFirst) {
    // This is the order of loading. In progress is loaded first, yet it comes fifth in active
    // mode, so the sections must really reorder the rows.
    const std::pair<const char*, ProjectListState> states[] = {
        {"progress", ProjectListState::inProgress},   {"errors", ProjectListState::hasErrors},
        {"failed", ProjectListState::stepFailed},     {"warnings", ProjectListState::hasWarnings},
        {"ready", ProjectListState::readyForReview},  {"approved", ProjectListState::approved},
        {"uploading", ProjectListState::uploading},   {"uploaded", ProjectListState::uploaded}};
    for (const auto& [name, state] : states)
        setState(loaded(name, {{CameraType::handcam}}), state);
    // The row numbers below refer to this order: 0 errors, 1 failed, 2 warnings, 3 ready, 4
    // progress. The uploaded project has no row in active mode.
    EXPECT_EQ(rowNames(), (QStringList{"errors", "failed", "warnings", "ready", "progress", "approved", "uploading"}));
    EXPECT_EQ(text(0, ProjectListModel::SectionRole), "Needs Action");
    EXPECT_EQ(text(4, ProjectListModel::SectionRole), "Processing");
    EXPECT_EQ(text(0, ProjectListModel::TintRole), "ProjectErrors");
    EXPECT_EQ(text(2, ProjectListModel::TintRole), "ProjectMinorErrors");
    EXPECT_EQ(text(3, ProjectListModel::TintRole), "ProjectNeedsReview");
    EXPECT_EQ(text(4, ProjectListModel::TintRole), "");
    // A row with errors points to editing, while warnings and ready point to review. The failed
    // step in row 1 points to neither.
    EXPECT_TRUE(value(0, ProjectListModel::EditFocusRole).toBool());
    EXPECT_FALSE(value(1, ProjectListModel::EditFocusRole).toBool());
    EXPECT_FALSE(value(1, ProjectListModel::ReviewFocusRole).toBool());
    EXPECT_TRUE(value(2, ProjectListModel::ReviewFocusRole).toBool());
    EXPECT_TRUE(value(3, ProjectListModel::ReviewFocusRole).toBool());

    list.setControlMode(MissionControlMode::all);
    // Exactly the loading order turned round, whatever the states.
    EXPECT_EQ(rowNames(), (QStringList{"uploaded", "uploading", "approved", "ready", "warnings", "failed", "errors",
                                       "progress"}));
    EXPECT_EQ(text(0, ProjectListModel::SectionRole), "");
}

// Whether the list is sectioned is announced at every change of mode, whatever the rows: a search that leaves
// the same rows in both modes, then one that leaves as many, lost the "Needs Action" header until a restart.
TEST_F(ProjectRowTest, TheSectionsFollowTheModeThroughASearch) {
    setState(loaded("Jump 482", {{CameraType::handcam}}), ProjectListState::readyForReview);
    setState(loaded("Jump 17", {{CameraType::handcam}}), ProjectListState::hasErrors);
    // Read again at each announcement, as the view's binding does.
    const auto* meta = model.metaObject();
    // The signal is looked up from the property itself, so the spy listens to the same signal a
    // binding on that property would use.
    QSignalSpy announced(&model, meta->property(meta->indexOfProperty("sectioned")).notifySignal());
    bool shown = model.sectioned();
    // shown changes only when the signal came, and is then compared with the model's real value. A
    // change without a signal leaves shown behind and fails at that step.
    const auto step = [&](const std::function<void()>& change) {
        const int before = announced.count();
        change();
        if (announced.count() > before)
            shown = model.sectioned();
        EXPECT_EQ(shown, model.sectioned());
    };
    ASSERT_TRUE(shown);
    // One row is left, and the next step shows the same single row in the other mode. Changes in
    // the rows can therefore not stand in for the announcement.
    step([&] { list.setSearch("482"); });
    step([&] { list.setControlMode(MissionControlMode::all); });
    EXPECT_FALSE(shown) << "no sections in All";
    step([&] { list.setSearch(""); });
    step([&] { list.setControlMode(MissionControlMode::active); });
    EXPECT_TRUE(shown);
    EXPECT_EQ(text(0, ProjectListModel::SectionRole), "Needs Action");
}

TEST_F(ProjectRowTest, AProjectMovesBetweenSectionsWhenItsStateChanges) {
    auto p = loaded("moving", {{CameraType::handcam}});
    setState(p, ProjectListState::inProgress);
    EXPECT_EQ(text(0, ProjectListModel::SectionRole), "Processing");
    setState(p, ProjectListState::readyForReview);
    EXPECT_EQ(text(0, ProjectListModel::SectionRole), "Needs Action");
    // An uploaded project has no place in active mode, so its row must go away and not just change
    // its section.
    setState(p, ProjectListState::uploaded);
    EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(ProjectRowTest, SelectionGesturesWriteTheWindowSelection) {
    for (const char* n : {"a", "b", "c", "d"})
        loaded(n, {{CameraType::handcam}});
    // Followed by row: a plain click selects row 1, the range to row 3 makes it 1, 2 and 3, and
    // the toggle takes row 2 out again, leaving 1 and 3.
    model.select(1, ProjectListModel::Plain);
    EXPECT_EQ(window.selectedCount(), 1);
    model.select(3, ProjectListModel::Range);
    EXPECT_EQ(window.selectedCount(), 3);
    model.select(2, ProjectListModel::Toggle);
    EXPECT_EQ(window.selectedCount(), 2);
    EXPECT_FALSE(value(2, ProjectListModel::SelectedRole).toBool());
    EXPECT_TRUE(value(3, ProjectListModel::SelectedRole).toBool());
    model.addToSelection(0);
    // Adding a row that is already selected must change nothing: rows 0, 1 and 3 make three, not
    // four.
    model.addToSelection(0);
    EXPECT_EQ(window.selectedCount(), 3);
    EXPECT_EQ(window.display().kind, MainColumnNav::Kind::info);
}

TEST_F(ProjectRowTest, ReviewAndEditLeaveExactlyThatProjectSelected) {
    auto a = loaded("a", {{CameraType::handcam}});
    auto stills = loaded("stills only", {}, true);
    // Both projects start out selected, so the count of one after the review shows that the other
    // was dropped.
    window.setSelectedProjects(ProjectSelection({a, stills}));
    model.review(1);
    EXPECT_EQ(window.display().kind, MainColumnNav::Kind::review);
    EXPECT_EQ(window.display().project, stills);
    EXPECT_EQ(window.selectedCount(), 1);
    EXPECT_FALSE(value(1, ProjectListModel::CanEditRole).toBool());
    model.edit(1); // a stills-only project has no editor
    EXPECT_EQ(window.display().kind, MainColumnNav::Kind::review);
    // Works from the review display as well: editing row 0 replaces both the display and the
    // project shown.
    model.edit(0);
    EXPECT_EQ(window.display().kind, MainColumnNav::Kind::edit);
    EXPECT_EQ(window.title(), "Edit: a");
    model.showInFinder(0);
    // Exactly one path is expected, the project's folder and not a file inside it.
    EXPECT_EQ(revealed, std::vector<std::filesystem::path>{a->projectPath()});
}

TEST_F(ProjectRowTest, RowMarksAndFilmerLine) {
    auto p = loaded("marks", {{CameraType::handcam}, {CameraType::videographer}});
    EXPECT_EQ(text(0, ProjectListModel::FilmerLineRole), "");
    p->setFilmerSelfieId(2);
    EXPECT_EQ(text(0, ProjectListModel::FilmerLineRole), "Sam");
    // The videographer is named first although the selfie filmer was set earlier, so the order of
    // the line does not depend on the order of the calls.
    p->setFilmerVideographerId(1);
    EXPECT_EQ(text(0, ProjectListModel::FilmerLineRole), "Vera, Sam");
    p->setFilmerVideographerId(99); // unknown ids are skipped without a stray separator
    EXPECT_EQ(text(0, ProjectListModel::FilmerLineRole), "Sam");

    EXPECT_FALSE(value(0, ProjectListModel::CensoredRole).toBool());
    // The range is put on a clip of the second source only. One censored clip in either camera is
    // enough to mark the row.
    p->videoSources()->sources()[1]->clips()[0]->setCensorRanges({std::make_shared<CensorRange>(1.0, 2.0)});
    EXPECT_TRUE(value(0, ProjectListModel::CensoredRole).toBool());

    auto unpaid = test::booking(5, "Ada");
    p->setBooking(unpaid);
    EXPECT_TRUE(value(0, ProjectListModel::BadgesRole).toStringList().contains("unpaid"));
    EXPECT_TRUE(value(0, ProjectListModel::HasBookingRole).toBool());
    p->setFavourite(true);
    // Two cameras give the single star, and without stills there is no "camera" badge between it
    // and "unpaid".
    EXPECT_EQ(value(0, ProjectListModel::BadgesRole).toStringList(), (QStringList{"star.circle", "unpaid", "heart.circle"}));
}

// Filmers named by id before the filmers' list was fetched: once a list that knows them arrives, every row
// names them, with nothing else about the jumps changed.
TEST_F(ProjectRowTest, TheFilmerLineNamesTheFilmersOnceTheirListArrives) {
    auto first = loaded("first", {{CameraType::handcam}});
    first->setFilmerSelfieId(7);
    auto second = loaded("second", {{CameraType::videographer}});
    second->setFilmerVideographerId(8);
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(text(0, ProjectListModel::FilmerLineRole), "");
    EXPECT_EQ(text(1, ProjectListModel::FilmerLineRole), "");
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    filmers->known.push_back({7, "Kai"});
    filmers->known.push_back({8, "Noor"});
    // Adding to the filmers' list tells the model nothing. This notification is what makes it
    // announce that the names must be read again.
    postNotification(BookingsNotif::filmersChanged);
    // One signal has to cover both rows and name only the filmer role, so a view need not redraw
    // the rest. The assert guards the reads of changed[0] that follow.
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 0);
    EXPECT_EQ(changed[0][1].toModelIndex().row(), 1);
    EXPECT_EQ(changed[0][2].value<QList<int>>(), QList<int>{ProjectListModel::FilmerLineRole});
    // Looked up by id, because the order of the rows need not be the order of loading.
    EXPECT_EQ(text(model.rowOf(first->id()), ProjectListModel::FilmerLineRole), "Kai");
    EXPECT_EQ(text(model.rowOf(second->id()), ProjectListModel::FilmerLineRole), "Noor");
}

// Approving a jump on a full disk: its row says the change is not saved and that the approval waits, and
// says nothing again once a retry saved it.
TEST_F(ProjectRowTest, ARowSaysWhileItsChangesAreNotSaved) {
    auto p = loaded("full disk", {{CameraType::handcam}});
    EXPECT_EQ(text(0, ProjectListModel::SaveProblemRole), "");
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    {
        // The limit lasts as long as this object. The block ends after settle, so the save fails
        // while the limit holds and the retry later runs without it.
        test::FileSizeLimit full(64);
        p->setApproved(true);
        settle();
    }
    EXPECT_EQ(text(0, ProjectListModel::SaveProblemRole),
              "Not saved: the disk is full. The approval waits until it is saved");
    EXPECT_GE(changed.count(), 1);
    // Emptied so that the last count tells only of signals that came with the retry.
    changed.clear();
    // The retry waits on the test clock, so without this step the row would go on showing the
    // problem.
    clock->advance(Project::saveRetryFirst);
    settle();
    EXPECT_EQ(text(0, ProjectListModel::SaveProblemRole), "");
    EXPECT_GE(changed.count(), 1);
}

TEST_F(ProjectRowTest, ExpandingARowShowsEveryStepAndModeSwitchCollapses) {
    auto p = loaded("steps", {{CameraType::handcam}});
    EXPECT_EQ(value(0, ProjectListModel::StatusLinesRole).toList().size(), 1);
    model.toggleExpanded(0);
    EXPECT_TRUE(value(0, ProjectListModel::ExpandedRole).toBool());
    // The expanded row lists each step that is not done, here five, where the closed row shows
    // only the first of them.
    EXPECT_EQ(value(0, ProjectListModel::StatusLinesRole).toList().size(), 5);
    // Changing the mode must close the row again, so no row stays open in a list that has been
    // built anew.
    list.setControlMode(MissionControlMode::all);
    EXPECT_FALSE(value(0, ProjectListModel::ExpandedRole).toBool());
}

TEST_F(ProjectRowTest, ARunningStepShowsItsProgressFraction) {
    auto p = loaded("running", {{CameraType::handcam}});
    auto& steps = processorOf(p).steps;
    // The first step is done and drops out of the lines. That leaves four of the five, with the
    // running Analyse step on top.
    steps[0]->setStatus(StepStatus::done(), std::nullopt);
    steps[1]->setStatus(StepStatus::running(), std::nullopt);
    // The node gets the test clock, so its throttle runs out when the test moves the clock and no
    // real waiting is needed.
    steps[1]->progress = TYProgress::makeFractional(true, clock);
    steps[1]->progress->setProgressFraction(0.4f);
    // The node publishes its fraction after its throttle, on the test clock.
    clock->advance(TYProgress::throttleInterval * 2);
    QCoreApplication::processEvents();
    model.toggleExpanded(0);
    const auto lines = value(0, ProjectListModel::StatusLinesRole).toList();
    ASSERT_EQ(lines.size(), 4);
    const auto analyse = lines[0].toMap();
    EXPECT_EQ(analyse["title"].toString(), "Analyse");
    EXPECT_TRUE(analyse["showsProgress"].toBool());
    auto* node = analyse["progress"].value<QObject*>();
    // The row must hand out the step's own node and not a copy, so a view can follow its later
    // changes.
    ASSERT_EQ(node, steps[1]->progress.get());
    // The fraction was given as a float, and 0.4f is about 0.400000006 as a double. The tolerance
    // covers that difference.
    EXPECT_NEAR(node->property("progress").toDouble(), 0.4, 1e-6);
    // A step that measures nothing has no node: the row says so.
    steps[1]->progress.reset();
    // Two toggles close the row and open it again, so it is expanded when the lines are read
    // without the node.
    model.toggleExpanded(0);
    model.toggleExpanded(0);
    EXPECT_EQ(value(0, ProjectListModel::StatusLinesRole).toList()[0].toMap()["progress"].value<QObject*>(), nullptr);
}

} // namespace
} // namespace vlm
