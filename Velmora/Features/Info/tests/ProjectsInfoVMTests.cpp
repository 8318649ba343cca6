// The "Projects" box and its sheets on projects of the shell fixtures: which actions a selection allows, the
// yellow on the next action, the hint, the delete word and its refusal, the merge rule and the unlink.
#include "Velmora/Features/Info/ProjectsInfoVM.h"
#include "Velmora/Features/Info/tests/Eventually.h"
#include "Velmora/Features/MissionControl/tests/ShellFixtures.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vlm {
namespace {

using test::Camera;

class ProjectsInfoTest : public test::ShellEnv, public ::testing::Test {
protected:
    // The list is the test's member: the box holds it weakly, so it gets a handle that owns nothing.
    std::shared_ptr<ProjectListVM> listHandle{&list, [](ProjectListVM*) {}};
    ProjectsInfoVM box{&window, listHandle};

    void select(std::vector<ProjectRef> projects) { window.setSelectedProjects(ProjectSelection(std::move(projects))); }
    void drain() {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

TEST_F(ProjectsInfoTest, WhatEachSelectionAllows) {
    auto ada = loaded("Ada", {{CameraType::handcam}}, false, test::booking(1, "Ada"));
    auto bob = loaded("Bob", {{CameraType::videographer}});
    auto cy = loaded("Cy", {{CameraType::videographer}});
    auto dee = loaded("Dee", {}, true);
    auto approved = loaded("Eve", {}, true);
    approved->setApproved(true);

    struct Case {
        const char* name;
        std::vector<ProjectRef> selection;
        bool review, unlink, merge;
        QString hint;
    };
    const QString cmdHint = QStringLiteral("Hold 'Ctrl' and click to select multiple projects.");
    const std::vector<Case> cases{
        {"nothing", {}, false, false, false, ""},
        {"one with a booking", {ada}, true, true, false, cmdHint},
        {"one without a booking", {bob}, true, false, false, cmdHint},
        {"two that may merge", {ada, bob}, false, false, true, ""},
        {"two of one camera type", {bob, cy}, false, false, false, "Cannot merge: Both projects have the same camera type"},
        {"two, one approved", {ada, approved}, false, false, false, "Cannot merge approved projects"},
        {"three that may merge", {ada, bob, dee}, false, false, true, ""},
        {"three, one approved", {ada, bob, approved}, false, false, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        select(c.selection);
        EXPECT_EQ(box.hasSelection(), !c.selection.empty());
        EXPECT_EQ(box.canReview(), c.review);
        EXPECT_EQ(box.canEdit(), c.review);
        EXPECT_EQ(box.canUnlink(), c.unlink);
        EXPECT_EQ(box.canMerge(), c.merge);
        EXPECT_EQ(box.selectionHint(), c.hint);
    }
}

TEST_F(ProjectsInfoTest, TheYellowMarksWhatASingleProjectNeedsNext) {
    auto p = loaded("Ada", {{CameraType::handcam}});
    auto other = loaded("Bob", {{CameraType::videographer}});
    struct Case {
        ProjectListState state;
        bool review, edit;
    };
    const std::vector<Case> cases{
        {ProjectListState::readyForReview, true, false}, {ProjectListState::hasWarnings, true, false},
        {ProjectListState::hasErrors, false, true},      {ProjectListState::inProgress, false, false},
        {ProjectListState::stepFailed, false, false},    {ProjectListState::approved, false, false},
        {ProjectListState::uploading, false, false},     {ProjectListState::uploaded, false, false},
    };
    select({p});
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.state));
        p->setApproved(false);
        p->setUploadStartedAt(std::nullopt);
        p->setUploadFinishedAt(std::nullopt);
        setState(p, c.state);
        ASSERT_EQ(p->listState(), c.state);
        EXPECT_EQ(box.reviewHighlighted(), c.review);
        EXPECT_EQ(box.editHighlighted(), c.edit);
    }
    // Never with two selected.
    setState(p, ProjectListState::readyForReview);
    select({p, other});
    EXPECT_FALSE(box.reviewHighlighted());
    EXPECT_FALSE(box.editHighlighted());
}

TEST_F(ProjectsInfoTest, ABoxRedrawsWhenASelectedProjectChanges) {
    auto a = loaded("Ada", {{CameraType::handcam}});
    auto b = loaded("Bob", {{CameraType::videographer}});
    select({a, b});
    QSignalSpy spy(&box, &ProjectsInfoVM::changed);
    EXPECT_TRUE(box.canMerge());
    a->setApproved(true);
    EXPECT_GE(spy.count(), 1);
    EXPECT_FALSE(box.canMerge());
    EXPECT_EQ(box.selectionHint(), "Cannot merge approved projects");
}

TEST_F(ProjectsInfoTest, ReviewAndEditOpenTheOneSelectedProject) {
    auto a = loaded("Ada", {{CameraType::handcam}});
    auto b = loaded("Bob", {{CameraType::videographer}});
    select({a, b});
    box.review();
    EXPECT_EQ(window.display().kind, MainColumnNav::Kind::info);
    select({a});
    box.review();
    EXPECT_EQ(window.display().kind, MainColumnNav::Kind::review);
    EXPECT_EQ(window.display().project, a);
    window.showInfo();
    box.edit();
    EXPECT_EQ(window.display().kind, MainColumnNav::Kind::edit);
    EXPECT_EQ(window.display().project, a);
}

TEST_F(ProjectsInfoTest, TheDeleteWordMustBeTypedExactly) {
    auto a = loaded("Ada", {{CameraType::handcam}});
    auto b = loaded("Bob", {{CameraType::videographer}});
    struct Case {
        const char* name;
        std::vector<ProjectRef> projects;
        QString typed;
        bool allowed;
    };
    const std::vector<Case> cases{
        {"one, the word", {a}, "DELETE", true},
        {"one, lower case", {a}, "delete", false},
        {"one, leading blank", {a}, " DELETE", false},
        {"one, trailing blank", {a}, "DELETE ", false},
        {"one, nothing", {a}, "", false},
        {"two, the placeholder's word", {a, b}, "DELETE", false},
        {"two, the word", {a, b}, "MULTIPLE DELETE", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int runs = 0;
        DeleteProjectsVM sheet(c.projects, [&](const auto&) { ++runs; }, [] {});
        sheet.setConfirmText(c.typed);
        EXPECT_EQ(sheet.canDelete(), c.allowed);
        EXPECT_EQ(sheet.confirm(), c.allowed);
        EXPECT_EQ(runs, c.allowed ? 1 : 0);
    }
    DeleteProjectsVM one({a}, {}, {});
    EXPECT_EQ(one.title(), "Delete Project ?");
    EXPECT_EQ(one.prompt(), "Please type 'DELETE' to confirm");
    DeleteProjectsVM two({a, b}, {}, {});
    EXPECT_EQ(two.title(), "Delete 2 Projects ?");
    EXPECT_EQ(two.prompt(), "Please type 'MULTIPLE DELETE' to confirm");
}

TEST_F(ProjectsInfoTest, AnApprovedProjectTurnsTheDeleteSheetIntoARefusal) {
    auto a = loaded("Ada", {{CameraType::handcam}});
    auto b = loaded("Bob", {{CameraType::videographer}});
    select({a, b});
    box.requestDelete();
    auto* sheet = box.deleteSheet();
    ASSERT_TRUE(sheet);
    EXPECT_FALSE(sheet->disallowed());
    sheet->setConfirmText("MULTIPLE DELETE");
    EXPECT_TRUE(sheet->canDelete());

    // Approved elsewhere while the sheet is open.
    QSignalSpy spy(sheet, &DeleteProjectsVM::canDeleteChanged);
    b->setApproved(true);
    EXPECT_TRUE(sheet->disallowed());
    EXPECT_FALSE(sheet->canDelete());
    EXPECT_EQ(spy.count(), 1);
    EXPECT_FALSE(sheet->confirm());
    EXPECT_EQ(list.projects().size(), 2u);

    // "OK" closes and deletes nothing; reopening starts with an empty field.
    sheet->cancel();
    EXPECT_EQ(box.deleteSheet(), nullptr);
    drain();
    b->setApproved(false);
    box.requestDelete();
    ASSERT_TRUE(box.deleteSheet());
    EXPECT_EQ(box.deleteSheet()->confirmText(), "");
    EXPECT_EQ(list.projects().size(), 2u);
}

TEST_F(ProjectsInfoTest, DeleteRemovesTheProjectsWithTheirJumps) {
    auto a = loaded("Ada", {{CameraType::handcam}});
    auto b = loaded("Bob", {{CameraType::videographer}});
    const auto claim = a->ensureJumpClaimId();
    const auto folder = a->projectPath();
    ASSERT_TRUE(std::filesystem::exists(folder));
    select({a});
    box.requestDelete();
    ASSERT_TRUE(box.deleteSheet());
    box.deleteSheet()->setConfirmText("DELETE");
    EXPECT_TRUE(box.deleteSheet()->confirm());
    EXPECT_EQ(box.deleteSheet(), nullptr);
    drain();
    ASSERT_EQ(list.projects().size(), 1u);
    EXPECT_EQ(list.projects().front(), b);
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_TRUE(window.selectedProjects().empty());
    ASSERT_TRUE(test::eventually([&] { return !services->jumpCalls.empty(); }));
    EXPECT_EQ(services->jumpCalls.front(), "destroy " + uuidText(claim));
}

TEST_F(ProjectsInfoTest, MergeChecksApprovalAgainWhenItRuns) {
    auto a = loaded("Ada", {{CameraType::handcam}});
    auto b = loaded("Bob", {{CameraType::videographer}});
    select({a, b});
    ASSERT_TRUE(box.canMerge());
    box.requestMerge();
    auto* sheet = box.mergeSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->count(), 2);

    a->setApproved(true);
    EXPECT_FALSE(sheet->confirm());
    EXPECT_EQ(sheet->problem(), "Cannot merge approved projects");
    EXPECT_EQ(list.projects().size(), 2u);
    EXPECT_EQ(box.mergeSheet(), sheet);

    a->setApproved(false);
    EXPECT_TRUE(sheet->confirm());
    EXPECT_EQ(box.mergeSheet(), nullptr);
    drain();
    ASSERT_EQ(list.projects().size(), 1u);
    EXPECT_EQ(list.projects().front()->sourceTypes().cameraTypes,
              (std::set<CameraType>{CameraType::handcam, CameraType::videographer}));
}

TEST_F(ProjectsInfoTest, MergeIsNotOfferedForProjectsThatMayNotMerge) {
    auto a = loaded("Ada", {{CameraType::handcam}}, true);
    auto b = loaded("Bob", {{CameraType::videographer}}, true);
    select({a, b});
    EXPECT_FALSE(box.canMerge());
    box.requestMerge();
    EXPECT_EQ(box.mergeSheet(), nullptr);
}

TEST_F(ProjectsInfoTest, UnlinkActsOnTheProjectItAskedAbout) {
    std::shared_ptr<ProjectListing> listing{&list, [](ProjectListing*) {}};
    auto coordinator = BookingCoordinator::make(listing);
    box.setBookingCoordinator(coordinator);
    auto a = loaded("Ada", {{CameraType::handcam}}, false, test::booking(1, "Ada"));
    auto b = loaded("Bob", {{CameraType::videographer}}, false, test::booking(2, "Bob"));

    select({a});
    ASSERT_TRUE(box.canUnlink());
    box.requestUnlink();
    auto* alert = box.unlinkAlert();
    ASSERT_TRUE(alert->shown());
    EXPECT_EQ(alert->title(), "Unlink Current Customer?");
    EXPECT_EQ(alert->message(), "This unlink the current customer from this project.");
    EXPECT_EQ(alert->dismissButton(), "Cancel");
    EXPECT_EQ(alert->actionButton(), "Unlink");

    // Cancel changes nothing.
    alert->dismiss();
    EXPECT_TRUE(a->booking().has_value());

    // The selection moves on before the staff confirm: the project asked about loses its booking.
    box.requestUnlink();
    select({b});
    alert->performAction();
    EXPECT_FALSE(a->booking().has_value());
    EXPECT_TRUE(a->didManuallyClearBooking());
    EXPECT_TRUE(b->booking().has_value());
}

} // namespace
} // namespace vlm
