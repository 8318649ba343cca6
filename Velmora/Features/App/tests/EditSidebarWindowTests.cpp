// The Edit column's sidebar and bottom row on the live window: the TV switch and the media server's jump list,
// Add File of a camera file left on a card, tooltips of controls that are not on screen, and the source lists'
// heights.
#include "RenderTypes/DropzoneDisplayDetails.h"
#include "VLMHelpers/Defaults.h"
#include "Velmora/Features/App/ItemSearch.h"
#include "Velmora/Features/App/tests/LiveShell.h"
#include "Velmora/Features/Editor/ProjectEditorVM.h"
#include "Velmora/Features/MediaServer/tests/Curl.h"
#include "Velmora/Features/MediaServer/tests/ServableJump.h"
#include "Velmora/Features/Structure/MainWindowVM.h"
#include "Velmora/Features/Editor/ClipEditorVM.h"
#include "Velmora/Models/Clip/ClipIntegrityReport.h"
#include "Velmora/Models/Importer/ImportFolder.h"
#include "Velmora/Models/Pipeline/PipelineServices.h"
#include "Velmora/Models/Pipeline/ProjectExpectations.h"
#include "tests/support/MediaFixtures/MediaFixtureWriter.h"

#include <QTcpServer>

#include <gtest/gtest.h>

namespace vlm::test {
namespace {

class EditSidebarWindowTest : public ShellEnv, public LiveShell, public ::testing::Test {
protected:
    bool tooltipShown(const QString& text) const { return test::tooltipShown(LiveShell::window, text); }
    void hover(QQuickItem* it) {
        ASSERT_TRUE(it);
        QTest::mouseMove(LiveShell::window, it->mapToScene(QPointF(it->width() / 2, it->height() / 2)).toPoint());
        EXPECT_TRUE(settleWindow(LiveShell::window));
    }
    void edit(const ProjectRef& jump) {
        shell->mainWindowVM()->setDisplay(MainColumnNav::edit(jump));
        EXPECT_TRUE(settleWindow(LiveShell::window));
    }
    // Presses the row in its middle and lets go over the other at `height` (0 its top, 1 its bottom), moving
    // in steps as a hand does.
    void drag(QQuickItem* from, QQuickItem* onto, double height = 0.5) {
        ASSERT_TRUE(from && onto);
        const QPoint start = from->mapToScene(QPointF(from->width() / 2, from->height() / 2)).toPoint();
        const QPoint end = onto->mapToScene(QPointF(onto->width() / 2, onto->height() * height)).toPoint();
        QTest::mousePress(LiveShell::window, Qt::LeftButton, {}, start);
        for (int i = 1; i <= 12; ++i)
            QTest::mouseMove(LiveShell::window, start + (end - start) * i / 12);
        QTest::mouseRelease(LiveShell::window, Qt::LeftButton, {}, end);
        EXPECT_TRUE(settleWindow(LiveShell::window));
    }
    // The jump's clips by the order they were made in (0 the first).
    static std::vector<int> order(const ProjectRef& jump, const ClipList& made) {
        std::vector<int> out;
        for (const auto& clip : jump->videoSources()->sources()[0]->clips())
            out.push_back(int(std::find(made.begin(), made.end(), clip) - made.begin()));
        return out;
    }
    // Some visible text under the item holds `part`.
    static bool textUnder(QQuickItem* it, const QString& part) {
        if (!it || !it->isVisible())
            return false;
        if (it->property("text").toString().contains(part))
            return true;
        for (auto* child : it->childItems())
            if (textUnder(child, part))
                return true;
        return false;
    }
    // A jump of one handcam whose clips are typed (clips still being analysed cannot be moved).
    ProjectRef typedJump(const std::string& name, const std::vector<ClipType>& types) {
        auto jump = loaded(name, {Camera(CameraType::handcam, std::nullopt, int(types.size()))});
        const auto& clips = jump->videoSources()->sources()[0]->clips();
        for (std::size_t i = 0; i < types.size(); ++i) {
            clips[i]->setType(types[i]);
            clips[i]->syncInterestPoints();
        }
        return jump;
    }
};

// A row dragged down lands on the row it was dropped on, the last place included, wherever in that row the
// pointer lets go; up as well; dropped on itself nothing moves and "Re-Sort" stays away. "Re-Sort"'s tooltip
// does not come up while the pointer is elsewhere.
TEST_F(EditSidebarWindowTest, ADraggedRowLandsOnTheRowItWasDroppedOn) {
    const auto jump = typedJump("Dragged", {ClipType::regular, ClipType::regular, ClipType::regular, ClipType::regular});
    const ClipList made = jump->videoSources()->sources()[0]->clips();
    open();
    edit(jump);
    const auto row = [&](int i) { return shown("clipRow0_" + QString::number(i)); };
    ASSERT_TRUE(row(3));
    drag(row(1), row(1), 0.95);
    EXPECT_EQ(order(jump, made), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_FALSE(shown("resortClips")) << "nothing moved";

    struct Step {
        const char* name;
        int from, onto;
        double height;
        std::vector<int> order;
    };
    const Step steps[] = {
        {"down onto its neighbour", 0, 1, 0.5, {1, 0, 2, 3}},
        {"down to the last place", 1, 3, 0.3, {1, 2, 3, 0}},
        {"down two rows, near the top of the row", 0, 2, 0.15, {2, 3, 1, 0}},
        {"up to the first place", 3, 0, 0.85, {0, 2, 3, 1}},
        {"up onto its neighbour", 2, 1, 0.5, {0, 3, 2, 1}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        drag(row(step.from), row(step.onto), step.height);
        EXPECT_EQ(order(jump, made), step.order);
        ASSERT_TRUE(shown("resortClips"));
        EXPECT_FALSE(tooltipShown("Put the clips back in recording order")) << "the pointer is on the rows";
    }
    // Pressed, "Re-Sort" goes from under the pointer; the next drag brings it back, its tooltip not.
    click(shown("resortClips"));
    EXPECT_EQ(order(jump, made), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_FALSE(shown("resortClips"));
    drag(row(0), row(2));
    ASSERT_TRUE(shown("resortClips"));
    EXPECT_FALSE(tooltipShown("Put the clips back in recording order")) << "after Re-Sort was pressed";
}

// A freefall dragged above its intro: the problem list says the main video loses its freefall; "Re-Sort" puts
// the clips back and the line goes at once, from the editor's list and the jump's problems.
TEST_F(EditSidebarWindowTest, ReSortTakesTheOrderProblemAwayAtOnce) {
    services->problemsOf = [](const Project& project) { return expectations::problems(project, {}); };
    const auto jump = typedJump("Out of order", {ClipType::introInterview, ClipType::freefall, ClipType::canopy,
                                                 ClipType::landing, ClipType::exitInterview});
    open();
    edit(jump);
    ASSERT_TRUE(shown("clipRow0_1"));
    click(shown("clipRow0_2"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("problemList") != nullptr; }, 60000));
    const QString line = "Clips are not in expected order: the main video will have no Freefall";
    drag(shown("clipRow0_1"), shown("clipRow0_0"));
    EXPECT_EQ(jump->videoSources()->sources()[0]->clips()[0]->type(), ClipType::freefall);
    EXPECT_TRUE(QTest::qWaitFor([&] { return textUnder(shown("problemList"), line); }, 60000));
    const auto listed = [&] {
        const auto& errors = jump->projectErrors();
        return std::any_of(errors.begin(), errors.end(),
                           [](const ProjectError& e) { return e.kind() == ProjectError::Case::outOfOrder; });
    };
    EXPECT_TRUE(listed());
    click(shown("resortClips"));
    EXPECT_EQ(jump->videoSources()->sources()[0]->clips()[0]->type(), ClipType::introInterview);
    EXPECT_FALSE(listed());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !textUnder(shown("problemList"), "Clips are not in expected order"); }, 60000));
    EXPECT_FALSE(shown("resortClips"));
}

// The Edit toolbar's Review opens the Review column of a merged two-camera jump after each edit that restarts or
// re-checks it: a drag of the freefall above the intro, Re-Sort after one, Reset Clip on the QR card's clip and
// a drag.
TEST_F(EditSidebarWindowTest, TheToolbarsReviewOpensTheReviewAfterEachEdit) {
    services->problemsOf = [](const Project& project) { return expectations::problems(project, {}); };
    auto handcam = typedJump("Handcam", {ClipType::qrCode, ClipType::introInterview, ClipType::freefall,
                                         ClipType::canopy, ClipType::landing});
    auto videographer = typedJump("Videographer", {ClipType::freefall, ClipType::canopy, ClipType::landing});
    videographer->videoSources()->sources()[0]->setCameraType(CameraType::videographer);
    for (const auto& p : {handcam, videographer})
        for (const auto& clip : p->videoSources()->allClips())
            clip->setTypeSetByHand(true);
    open();
    shell->projectListVM()->merge({handcam, videographer});
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell->projectListVM()->projects().size() == 1; }, 60000));
    const auto merged = shell->projectListVM()->projects().front();
    ASSERT_EQ(merged->videoSources()->sources().size(), 2u);
    ASSERT_TRUE(settleWindow(LiveShell::window));
    const auto rowOf = [&](ClipType type) -> QQuickItem* {
        for (std::size_t s = 0; s < 2; ++s) {
            const auto& clips = merged->videoSources()->sources()[s]->clips();
            for (std::size_t i = 0; i < clips.size(); ++i)
                if (clips[i]->type() == type)
                    return shown(QStringLiteral("clipRow%1_%2").arg(s).arg(i));
        }
        return nullptr;
    };
    struct Situation {
        const char* what;
        std::function<void()> edit;
    };
    const Situation situations[] = {
        {"a drag of Freefall onto Intro", [&] { drag(rowOf(ClipType::freefall), rowOf(ClipType::introInterview)); }},
        {"Re-Sort after a drag",
         [&] {
             drag(rowOf(ClipType::freefall), rowOf(ClipType::introInterview));
             click(shown("resortClips"));
         }},
        {"Reset Clip on the QR clip and a drag",
         [&] {
             click(rowOf(ClipType::qrCode));
             ASSERT_TRUE(QTest::qWaitFor([&] { return shown("resetClipButton") != nullptr; }, 60000));
             click(shown("resetClipButton"));
             drag(rowOf(ClipType::landing), rowOf(ClipType::canopy));
         }},
    };
    for (const auto& situation : situations) {
        SCOPED_TRACE(situation.what);
        click(shown("edit_0"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown("editReview") != nullptr && rowOf(ClipType::qrCode); }, 60000));
        situation.edit();
        click(shown("editReview"));
        EXPECT_EQ(shell->mainWindowVM()->display().kind, MainColumnNav::Kind::review);
        EXPECT_EQ(shell->mainWindowVM()->display().project, merged);
        EXPECT_TRUE(QTest::qWaitFor([&] { return shown("reviewColumn") != nullptr; }, 60000));
        EXPECT_FALSE(shown("editColumn"));
    }
}

// "Remove" in the displayed clip's row menu: the clip leaves the sidebar and the editor with it; no trim or type
// control is left on screen.
TEST_F(EditSidebarWindowTest, RemovingTheDisplayedClipTakesItsEditorAway) {
    const auto jump = typedJump("Remove one", {ClipType::freefall, ClipType::canopy});
    jump->videoSources()->sources()[0]->clips()[1]->setDuplicate(ClipDuplicateType::manual);
    open();
    edit(jump);
    ASSERT_TRUE(shown("clipRow0_1"));
    click(shown("clipRow0_1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("clipTypePicker") != nullptr; }, 60000));
    auto* row = shown("clipRow0_1");
    QTest::mouseClick(LiveShell::window, Qt::RightButton, {}, row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint());
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("clipRemove") != nullptr; }, 60000));
    auto* menu = row->findChild<QObject*>("clipMenu");
    ASSERT_TRUE(menu);
    // A click during the opening transition can miss its item.
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->property("opened").toBool(); }, 60000));
    ASSERT_TRUE(shown("clipRemove"));
    // Chosen with the keyboard, as the offscreen menu opens away from the pointer: the third item.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(LiveShell::window, Qt::Key_Down);
    QTest::keyClick(LiveShell::window, Qt::Key_Return);
    ASSERT_TRUE(settleWindow(LiveShell::window));
    EXPECT_EQ(jump->videoSources()->sources()[0]->clips().size(), 1u);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown("clipRow0_1") == nullptr; }, 60000));
    EXPECT_FALSE(shown("clipTypePicker"));
    EXPECT_FALSE(shown("editorTrimmer"));
    EXPECT_FALSE(shell->mainWindowVM()->projectEditor()->displayedClip());
}

// The bottom button follows the edits: "Review" while the renders are the footage's, "Generate & Review" once a
// trim or a type needs new ones.
TEST_F(EditSidebarWindowTest, TheBottomButtonFollowsTheEdits) {
    const auto jump = typedJump("Trimmed", {ClipType::canopy, ClipType::regular});
    jump->setRenderedInfo(RenderedInfo::make(jump->id(), jump->videoSources()));
    open();
    edit(jump);
    click(shown("clipRow0_0"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("reviewEditButton") != nullptr; }, 60000));
    const auto label = [&] { return shown("reviewEditButton")->property("text").toString(); };
    EXPECT_EQ(label(), "Review");
    auto* editor = shell->mainWindowVM()->projectEditor()->clipEditor();
    ASSERT_TRUE(editor && editor->trimmer());
    editor->trimmer()->setWidth(500);
    editor->trimmer()->adjustLeft(20);
    EXPECT_TRUE(QTest::qWaitFor([&] { return label() == "Generate & Review"; }, 60000)) << "a trim";
    jump->setRenderedInfo(RenderedInfo::make(jump->id(), jump->videoSources()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return label() == "Review"; }, 60000)) << "rendered again";
    editor->setClipTypeIndex(0);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            clock->advance(std::chrono::milliseconds(100));
            return label() == "Generate & Review";
        },
        60000))
        << "a type";
}

// The TV switch under the clip editor: a click keeps the jump off the server's list at the next request and
// marks its row; a second click brings it back.
TEST_F(EditSidebarWindowTest, TheTVSwitchTakesTheJumpOffTheMediaServersListAndBack) {
    if (!haveCurl())
        GTEST_SKIP() << "curl is not installed";
    Defaults::vidServerEnabled.write(true);
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::Any, 0));
    auto options = preview();
    options.mediaServerPort = std::uint16_t(probe.serverPort());
    probe.close();
    open(options);
    // Made once the window has loaded the projects folder, and handed to its list.
    const auto jump = servableJump(*this, "Ana Example");
    shell->projectListVM()->setProjects({jump});
    shell->projectListVM()->setControlMode(MissionControlMode::all);
    ASSERT_TRUE(shell->mediaServer() && shell->mediaServer()->port());
    const auto port = *shell->mediaServer()->port();
    const auto listed = [&] { return curl(port, "/2/jumps").body.find("Ana Example") != std::string::npos; };
    ASSERT_TRUE(listed());

    edit(jump);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("noTVButton") != nullptr; }, 60000));
    EXPECT_FALSE(shown("rowNoTV"));
    click(shown("noTVButton"));
    EXPECT_TRUE(jump->manuallyExcludeFromTV());
    EXPECT_FALSE(listed());
    EXPECT_TRUE(shown("rowNoTV")) << "the project row marks the jump";
    EXPECT_TRUE(shown("noTVMark"));
    hover(shown("rowNoTV"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return tooltipShown("Excluded from AppleTV"); }, 60000)) << "and says why";

    click(shown("noTVButton"));
    EXPECT_FALSE(jump->manuallyExcludeFromTV());
    EXPECT_TRUE(listed());
    EXPECT_FALSE(shown("rowNoTV"));
}

// A censor range on any clip marks the jump's row, whose mark says so when hovered; the last range gone, the mark
// goes.
TEST_F(EditSidebarWindowTest, TheRowMarksACensoredJumpAndSaysSo) {
    loaded("Censored", {Camera(CameraType::handcam, std::nullopt, 2)});
    open();
    shell->projectListVM()->setControlMode(MissionControlMode::all);
    ASSERT_TRUE(settleWindow(LiveShell::window));
    ASSERT_EQ(shell->projectListVM()->projects().size(), 1u);
    const auto jump = shell->projectListVM()->projects().front(); // as read at start
    EXPECT_FALSE(shown("rowCensored"));
    const auto clip = jump->videoSources()->sources()[0]->clips()[1];
    clip->setCensorRanges({std::make_shared<CensorRange>(1, 2)});
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("rowCensored") != nullptr; }, 60000));
    EXPECT_FALSE(shown("rowNoTV"));
    ASSERT_TRUE(settleWindow(LiveShell::window)); // the row has grown by the mark's line
    hover(shown("rowCensored"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return tooltipShown("Has censorship"); }, 60000));
    clip->setCensorRanges({});
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown("rowCensored") == nullptr; }, 60000));
}

// A hovered control whose column goes off screen leaves no tooltip behind (over the info column, the sign-in
// gate, any other view).
TEST_F(EditSidebarWindowTest, AControlThatLeavesTheScreenTakesItsTooltipAlong) {
    const auto jump = loaded("Moved", {Camera(CameraType::handcam, std::nullopt, 2)});
    jump->videoSources()->sources()[0]->moveClips({1}, 0);
    open();
    edit(jump);
    const QString tip = "Put the clips back in recording order";
    ASSERT_TRUE(shown("resortClips"));
    hover(shown("resortClips"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return tooltipShown(tip); }, 60000)) << "the tooltip of the hovered button";
    shell->mainWindowVM()->showInfo();
    EXPECT_TRUE(settleWindow(LiveShell::window));
    EXPECT_FALSE(tooltipShown(tip));
}

// Two sources: the first list two shares of the column's height and the second one, 20 points apart (with 20
// between the shares, the first list is twice the second and 20 more); "Remove" on the second, then "OK", leaves
// one list of the whole height.
TEST_F(EditSidebarWindowTest, TwoSourcesShareTheColumnAndRemovingTheSecondLeavesOneWholeList) {
    const auto jump = loaded("Two cameras", {Camera(CameraType::handcam, std::nullopt, 3), Camera(CameraType::videographer)});
    open();
    edit(jump);
    auto* scroller = shown("editorSidebarScroll");
    ASSERT_TRUE(scroller);
    const double visible = scroller->height();
    ASSERT_GT(visible, 200) << "a column tall enough to share";
    auto* first = shown("sourceList0");
    auto* second = shown("sourceList1");
    ASSERT_TRUE(first && second);
    const double share = (visible - 2 * 20) / 3;
    EXPECT_NEAR(first->height(), 2 * share + 20, 1.5);
    EXPECT_NEAR(second->height(), share, 1.5);
    EXPECT_NEAR(first->height(), 2 * second->height() + 20, 2);
    const double gap = second->mapToScene({0, 0}).y() - first->mapToScene({0, first->height()}).y();
    EXPECT_NEAR(gap, 20, 1);
    EXPECT_NEAR(second->mapToScene({0, second->height()}).y(), scroller->mapToScene({0, visible}).y(), 1.5)
        << "the lists fill the column";
    // Each list has its own header, rows and "Add File"; only the first can switch, only the second be removed.
    EXPECT_TRUE(itemNamed(first, "switchPrimarySource") && itemNamed(first, "switchPrimarySource")->isVisible());
    EXPECT_FALSE(itemNamed(first, "removeSource0") && itemNamed(first, "removeSource0")->isVisible());
    EXPECT_TRUE(itemNamed(first, "clipRow0_2"));
    EXPECT_FALSE(itemNamed(first, "clipRow1_0"));
    EXPECT_TRUE(itemNamed(second, "clipRow1_0"));
    EXPECT_TRUE(itemNamed(first, "addFile0") && itemNamed(second, "addFile1"));
    EXPECT_FALSE(itemNamed(second, "switchPrimarySource") && itemNamed(second, "switchPrimarySource")->isVisible());

    ASSERT_TRUE(shown("removeSource1"));
    click(shown("removeSource1"));
    auto* alert = LiveShell::window->findChild<QObject*>("removeSourceAlert");
    ASSERT_TRUE(alert);
    ASSERT_TRUE(QTest::qWaitFor([&] { return alert->property("visible").toBool(); }, 60000));
    EXPECT_EQ(jump->videoSources()->sources().size(), 2u) << "nothing goes before the answer";
    std::function<QQuickItem*(QQuickItem*)> okIn = [&](QQuickItem* it) -> QQuickItem* {
        if (!it || !it->isVisible())
            return nullptr;
        if (it->inherits("QQuickAbstractButton") && it->property("text").toString() == "OK")
            return it;
        for (auto* child : it->childItems())
            if (auto* found = okIn(child))
                return found;
        return nullptr;
    };
    auto* ok = okIn(alert->property("footer").value<QQuickItem*>());
    ASSERT_TRUE(ok);
    click(ok);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("sourceList1") == nullptr; }, 60000));
    EXPECT_EQ(jump->videoSources()->sources().size(), 1u);
    ASSERT_TRUE(settleWindow(LiveShell::window));
    first = shown("sourceList0");
    ASSERT_TRUE(first);
    EXPECT_NEAR(first->height(), scroller->height(), 1.5) << "one list fills the column";
    EXPECT_FALSE(shown("switchPrimarySource")) << "nothing to switch to";
    EXPECT_FALSE(shown("removeSource0"));
}

// The displayed clip's row in a short list, grown by "File is Missing!" and "Corrupt": scrolled wholly into
// view, and the chevron that says more rows follow lies in a band of its own under the rows, over none of them.
TEST_F(EditSidebarWindowTest, TheShownRowOfAShortListIsWholeAndTheChevronCoversNoRow) {
    const auto jump = loaded("Short list", {Camera(CameraType::handcam, std::nullopt, 8),
                                            Camera(CameraType::videographer, std::nullopt, 8)});
    open();
    edit(jump);
    auto* editor = shell->mainWindowVM()->projectEditor();
    ASSERT_TRUE(editor);
    // The last row of the second, shorter list; shown again once its file has gone.
    editor->selectClip(1, 7);
    const auto last = editor->displayedClip();
    ASSERT_TRUE(last);
    std::filesystem::remove(last->file()->path());
    ClipIntegrityReport damage;
    damage.videoRegions.push_back({1, 2, CorruptRegion::Reason::decodeFailed});
    last->setIntegrityReport(damage);
    editor->selectClip(1, 7);
    ASSERT_TRUE(QTest::qWaitFor([&] { return last->missing(); }, 60000));
    ASSERT_TRUE(settleWindow(LiveShell::window));
    auto* list = shown("editorSidebarList1");
    ASSERT_TRUE(list);
    const QRectF view = itemSearch::sceneRect(list);
    // The list makes the rows it shows (and a few beyond).
    const auto whole = [&] {
        auto* row = itemNamed(list, "clipRow1_7");
        return row && row->isVisible() && view.contains(itemSearch::sceneRect(row));
    };
    EXPECT_TRUE(QTest::qWaitFor(whole, 60000)) << "the list shows from " << view.top() << " to " << view.bottom() << ", scrolled by "
        << list->property("contentY").toDouble() << " of " << list->property("contentHeight").toDouble()
        << ", selected row " << list->property("selectedRow").toInt();
    auto* row = itemNamed(list, "clipRow1_7");
    ASSERT_TRUE(row);
    EXPECT_TRUE(textUnder(row, "Corrupt") && textUnder(row, "File is Missing!"));
    if (!whole())
        ADD_FAILURE() << "the row lies from " << itemSearch::sceneRect(row).top() << " to "
                      << itemSearch::sceneRect(row).bottom();
    // Back at the top the end is below the rows: the chevron comes (it fades in).
    list->setProperty("contentY", 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("moreRowsIndicator1") != nullptr; }, 60000))
        << "more rows below: the list is short (" << list->height() << " for "
        << list->property("contentHeight").toDouble() << ")";
    EXPECT_FALSE(itemSearch::sceneRect(shown("moreRowsIndicator1")).intersects(view));
}

// "Add File" of a camera file left on the card: it is copied into the jump's import folder and listed as an
// added clip of that source (which may be removed again); the jump then generates with it.
TEST_F(EditSidebarWindowTest, AddFileBringsAForgottenCameraFileIntoTheJump) {
    auto jump = loaded("Forgot one", {Camera(CameraType::handcam)});
    const auto folder = jump->videoSources()->sources()[0]->clips()[0]->file()->path().parent_path();
    const auto card = dir.path() / "card" / "DCIM" / "100GOPRO";
    std::filesystem::create_directories(card);
    MediaFixtureSpec spec;
    spec.width = 160;
    spec.height = 90;
    spec.durationSeconds = 3;
    writeMediaFixture(card / "GX010099.MP4", spec);
    open();
    edit(jump);
    ASSERT_TRUE(shown("addFile0"));
    click(shown("addFile0"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("addFileFromFiles") != nullptr; }, 60000));
    click(shown("addFileFromFiles"));
    auto* dialog = LiveShell::window->findChild<QObject*>("addFileDialog");
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->property("visible").toBool(); }, 60000));
    // The chooser is Qt's own: it is closed and its choice handed over as its accepted handler does.
    QMetaObject::invokeMethod(dialog, "reject");
    shell->mainWindowVM()->projectEditor()->addFilesFromDisk(
        0, {QUrl::fromLocalFile(QString::fromStdString((card / "GX010099.MP4").string()))});

    const auto& clips = jump->videoSources()->sources()[0]->clips();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            clock->advance(std::chrono::milliseconds(100));
            return clips.size() == 2;
        },
        60000));
    EXPECT_EQ(clips[1]->file()->fileName(), "GX010099.MP4");
    EXPECT_EQ(clips[1]->duplicate(), ClipDuplicateType::imported);
    EXPECT_TRUE(std::filesystem::exists(folder / "GX010099.MP4"));
    EXPECT_NE(readText(folder / ImportFolder::checksumsName).find("GX010099.MP4"), std::string::npos);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("clipRow0_1") != nullptr; }, 60000));
    EXPECT_EQ(itemNamed(shown("clipRow0_1"), "clipBaseName")->property("text").toString(), "GX010099");
    EXPECT_EQ(itemNamed(shown("clipRow0_1"), "clipSeconds")->property("text").toString(), "3 s");

    // The jump generates with the added clip: its file holds it and processing restarts from the photos.
    clock->advance(std::chrono::milliseconds(600));
    EXPECT_TRUE(settleWindow(LiveShell::window));
    const auto record = nlohmann::json::parse(readText(jump->projectPath() / Project::fileName));
    EXPECT_EQ(record["videoSources"]["sources"][0]["clips"][1]["file"]["fileName"], "GX010099.MP4");
    click(shown("editGenerate"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !services->processorLog->restarts.empty(); }, 60000));
    EXPECT_EQ(services->processorLog->restarts.back(), std::pair(ProcessStepType::photos, std::string("manual: generate")));
    // The render step's plan of the selfie edit takes the added clip's footage.
    const auto plan = run(Dependencies::get<PipelineServicesKey>()->planRender(
        jump->videoSources()->perspectives(), PlanRequest{RenderType{RenderKind::main, RenderSource::selfie}}, nullptr,
        std::make_shared<DropzoneDisplayDetails>("Skydive Fixture", std::nullopt, std::nullopt, std::nullopt,
                                                 std::nullopt, std::nullopt, std::nullopt)));
    const auto added = QUrl::fromLocalFile(QString::fromStdString((folder / "GX010099.MP4").string()));
    EXPECT_TRUE(std::any_of(plan.videoSteps().begin(), plan.videoSteps().end(),
                            [&](const CalculatedVideoStep& step) { return step.clip && step.clip->url() == added; }))
        << plan.toJson().dump(1);
}

} // namespace
} // namespace vlm::test
