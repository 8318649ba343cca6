// The clip editor on the live window, driven as staff use it: the play button and the space bar play and
// pause the clip's player; dragging the playhead scrubs the player (paused while dragging, playing again after
// when it played) and the time over the play button follows; a landing point moved by hand loses its
// "placed automatically" mark and "Reset" puts it back where the analysis had it.
#include "Velmora/Features/App/tests/LiveShell.h"
#include "Velmora/Features/Editor/ClipEditorVM.h"
#include "Velmora/Features/Editor/ProjectEditorVM.h"
#include "Velmora/Features/MissionControl/tests/ShellFixtures.h"
#include "Velmora/Models/Clip/ClipAnalysisQueries.h"
#include "Velmora/Models/Project/ProjectError.h"
#include "tests/support/MediaFixtures/MediaFixtureWriter.h"

#include <QCoreApplication>
#include <QPointer>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace vlm {
namespace {

constexpr double clipSeconds = 6;
constexpr double landingSeconds = 4.5;

// The analysis puts the landing at 4.5 s (the fixture movie has no telemetry).
class LandingAt : public NoClipAnalysisQueries {
public:
    std::optional<double> landing(const ClipAnalysis&, CameraType) const override { return landingSeconds; }
};

// An analysis the queries above answer for without looking inside it.
ClipAnalysisRef opaqueAnalysis() {
    static const char opaque = 0;
    return ClipAnalysisRef(reinterpret_cast<const ClipAnalysis*>(&opaque), [](const ClipAnalysis*) {});
}

class ClipEditorWindowTest : public test::ShellEnv, public test::LiveShell, public ::testing::Test {
protected:
    using test::LiveShell::window;
    Dependencies::Override<ClipAnalysisQueriesKey> queries{std::make_shared<LandingAt>()};
    ClipRef landing;
    ProjectEditorVM* editor = nullptr;

    void TearDown() override { closeShell(); }

    ClipRef footage;

    static void writeMovie(const ImportFile& file, int width, int height) {
        std::filesystem::create_directories(file.path().parent_path());
        test::MediaFixtureSpec spec;
        spec.width = width;
        spec.height = height;
        spec.durationSeconds = clipSeconds;
        spec.preset = "ultrafast";
        test::writeMediaFixture(file.path(), spec);
    }

    // A jump of one landing clip, a real movie, open in the Edit column with its player loaded; with
    // `withFootage`, a second clip after it, of a movie filmed upright (180 by 320).
    void openLandingClip(bool withFootage = false, ClipType footageType = ClipType::regular) {
        const auto file = ImportFile::make("2026_1218_1010#EDIT", "GX010005.MP4");
        writeMovie(*file, 320, 180);
        file->setAnalysisState(ImportFile::AnalysisState::loadedClip(opaqueAnalysis()));
        landing = Clip::make(file, MediaTime::seconds(clipSeconds), CGSize{320, 180});
        landing->setType(ClipType::landing);
        landing->syncInterestPoints();
        ClipList clips{landing};
        if (withFootage) {
            const auto second = ImportFile::make("2026_1218_1010#EDIT", "GX010006.MP4");
            writeMovie(*second, 180, 320);
            footage = Clip::make(second, MediaTime::seconds(clipSeconds), CGSize{180, 320});
            footage->setType(footageType);
            footage->syncInterestPoints();
            footage->setLeftTrimSeconds(2);
            clips.push_back(footage);
        }
        auto jump = Project::make(VideoSources::make({VideoMediaSource::make(CameraType::videographer, clips)}),
                                  StillsSourceManager::make(nullptr), std::string("Landing"), std::nullopt);
        open();
        shell->mainWindowVM()->setDisplay(MainColumnNav::edit(jump));
        ASSERT_TRUE(test::settleWindow(window));
        editor = shell->mainWindowVM()->projectEditor();
        ASSERT_TRUE(editor);
        editor->setDisplayedClip(landing);
        ASSERT_TRUE(test::spinUntil([&] {
            return editor->clipEditor() && editor->clipEditor()->trimmer() &&
                   editor->clipEditor()->trimmer()->width().has_value() && shown("playheadArea");
        }));
        // The movie player may take long to load on a busy machine.
        ASSERT_TRUE(test::spinUntil([&] { return !playerVM()->unableToPlay(); }, std::chrono::minutes(3)));
        ASSERT_TRUE(test::settleWindow(window));
    }
    PlayerVM* playerVM() const { return editor->clipEditor()->trimmer()->playerVM(); }
    // The row's red "File is Missing!" line is on screen.
    bool rowSaysMissing(const QString& rowName) const {
        auto* row = shown(rowName);
        if (!row)
            return false;
        const auto labels = row->findChildren<QQuickItem*>("clipMissing");
        return std::any_of(labels.begin(), labels.end(), [](QQuickItem* label) { return label->isVisible(); });
    }
    QString timeShown() const { return shown("playerTime")->property("text").toString(); }
    QPoint onRow(double fraction) const {
        auto* row = shown("playheadArea");
        return row->mapToScene(QPointF(row->width() * fraction, row->height() / 2)).toPoint();
    }
    bool playing(bool wanted) {
        return test::spinUntil([&] { return playerVM()->playing() == wanted; }, std::chrono::minutes(1));
    }
};

TEST_F(ClipEditorWindowTest, SpaceAndThePlayButtonPlayAndPause) {
    openLandingClip();
    ASSERT_FALSE(playerVM()->playing());
    QTest::keyClick(window, Qt::Key_Space);
    EXPECT_TRUE(playing(true)) << "the space bar plays";
    EXPECT_TRUE(test::spinUntil([&] { return playerVM()->currentTime() > 0; })) << "the time runs";
    QTest::keyClick(window, Qt::Key_Space);
    EXPECT_TRUE(playing(false)) << "and pauses";

    click(shown("playButton"));
    EXPECT_TRUE(playing(true)) << "the button plays";
    click(shown("playButton"));
    EXPECT_TRUE(playing(false)) << "and pauses";
}

TEST_F(ClipEditorWindowTest, DraggingThePlayheadScrubsThePlayerAndShowsItsTime) {
    openLandingClip();
    // Paused: the drag seeks where the pointer is, and the time over the button says so.
    QTest::mousePress(window, Qt::LeftButton, {}, onRow(0.2));
    QTest::mouseMove(window, onRow(0.35));
    QTest::mouseMove(window, onRow(0.5));
    QTest::mouseRelease(window, Qt::LeftButton, {}, onRow(0.5));
    ASSERT_TRUE(test::spinUntil([&] { return std::abs(playerVM()->currentTime() - clipSeconds / 2) < 0.15; }))
        << playerVM()->currentTime();
    EXPECT_TRUE(test::spinUntil([&] { return timeShown() == QString::number(playerVM()->currentTime(), 'f', 1); }));
    EXPECT_EQ(timeShown(), "3.0");
    auto* bar = shown("playheadBar");
    ASSERT_TRUE(bar);
    EXPECT_TRUE(test::spinUntil([&] {
        return std::abs(bar->x() + 5 - shown("playheadArea")->width() / 2) < 3;
    })) << "the playhead stands at the middle of the row";
    EXPECT_FALSE(playerVM()->playing()) << "a drag that began paused stays paused";

    // Playing: the drag pauses the player while it lasts and plays again after it; past the row's end is the end.
    QTest::keyClick(window, Qt::Key_Space);
    ASSERT_TRUE(playing(true));
    QTest::mousePress(window, Qt::LeftButton, {}, onRow(0.1));
    EXPECT_TRUE(playing(false)) << "paused while dragging";
    QTest::mouseMove(window, onRow(0.1) - QPoint(200, 0)); // before the row's start
    EXPECT_TRUE(test::spinUntil([&] { return playerVM()->currentTime() < 0.1; })) << playerVM()->currentTime();
    QTest::mouseMove(window, onRow(0.25));
    QTest::mouseRelease(window, Qt::LeftButton, {}, onRow(0.25));
    EXPECT_TRUE(playing(true)) << "playing again after the drag";
    EXPECT_TRUE(test::spinUntil([&] { return playerVM()->currentTime() >= clipSeconds / 4 - 0.1; }))
        << playerVM()->currentTime();
    QTest::keyClick(window, Qt::Key_Space);
    EXPECT_TRUE(playing(false));
}

TEST_F(ClipEditorWindowTest, ResetClipPutsAHandMovedPointBack) {
    openLandingClip();
    // Placed as the analysis says first.
    auto* reset = shown("resetClipButton");
    ASSERT_TRUE(reset);
    click(reset);
    const auto point = landing->interestPoint(InterestType::landing);
    ASSERT_TRUE(point);
    ASSERT_TRUE(test::spinUntil([&] { return point->locationSeconds() == landingSeconds; })) << point->locationSeconds();
    ASSERT_TRUE(test::settleWindow(window));
    EXPECT_TRUE(shown("automaticMark0")) << "a point placed automatically carries the mark";
    const double left = landing->leftTrimSeconds(), right = landing->rightTrimSeconds();

    // Dragged 60 points to the left by hand.
    auto* picker = shown("interestPicker0");
    ASSERT_TRUE(picker);
    auto* frame = picker->childItems().size() > 2 ? picker->childItems()[2] : nullptr;
    ASSERT_TRUE(frame);
    const QPoint start = frame->mapToScene(QPointF(frame->width() / 2, frame->height() / 2)).toPoint();
    QTest::mousePress(window, Qt::LeftButton, {}, start);
    for (int dx = 15; dx <= 60; dx += 15)
        QTest::mouseMove(window, start - QPoint(dx, 0));
    QTest::mouseRelease(window, Qt::LeftButton, {}, start - QPoint(60, 0));
    ASSERT_TRUE(test::settleWindow(window));
    ASSERT_TRUE(point->manualLocationSeconds());
    EXPECT_LT(point->locationSeconds(), landingSeconds);
    EXPECT_FALSE(shown("automaticMark0")) << "moved by hand: no mark";
    landing->setLeftTrimSeconds(0.25);

    click(shown("resetClipButton"));
    EXPECT_TRUE(test::spinUntil([&] { return !point->manualLocationSeconds(); }));
    EXPECT_EQ(point->locationSeconds(), landingSeconds);
    EXPECT_DOUBLE_EQ(landing->leftTrimSeconds(), left);
    EXPECT_DOUBLE_EQ(landing->rightTrimSeconds(), right);
    ASSERT_TRUE(test::settleWindow(window));
    EXPECT_TRUE(shown("automaticMark0"));
    EXPECT_TRUE(services->processorLog->restarts.empty()) << "a clip's reset restarts nothing";
}

// Opened, a clip shows its picture before anything plays or scrubs; so does the next clip opened from its row,
// with its own picture, not the last clip's, at the playhead (that clip's left trim).
TEST_F(ClipEditorWindowTest, AnOpenedClipShowsTheFrameAtThePlayheadAtOnce) {
    openLandingClip(true);
    auto* frame = shown("editPlayerFrame");
    ASSERT_TRUE(frame);
    auto* media = window->findChild<QObject*>("editPlayer");
    ASSERT_TRUE(media);
    const auto sizeShown = [&] {
        const QSize size = frame->property("frameSize").toSize();
        return std::to_string(size.width()) + "x" + std::to_string(size.height());
    };
    const auto picture = [&](QSize size) {
        return test::spinUntil([&] { return frame->property("frameSize").toSize() == size; }, std::chrono::minutes(1));
    };
    EXPECT_TRUE(picture(QSize(320, 180))) << "a picture without playing: " << sizeShown();
    EXPECT_FALSE(playerVM()->playing());
    const auto at = [&](double seconds) {
        return test::spinUntil([&] {
            return std::abs(media->property("position").toDouble() / 1000 - seconds) < 0.2 &&
                   std::abs(playerVM()->currentTime() - seconds) < 0.2;
        });
    };

    click(shown("clipRow0_1"));
    ASSERT_TRUE(test::spinUntil([&] {
        return editor->clipEditor() && editor->clipEditor()->clip() == footage && editor->clipEditor()->trimmer();
    }));
    EXPECT_TRUE(picture(QSize(180, 320))) << "the second clip's own picture: " << sizeShown();
    EXPECT_TRUE(at(2)) << "at its left trim: " << media->property("position").toDouble() << " ms";
    EXPECT_FALSE(playerVM()->playing());
}

// An approved jump: the lock row says so and offers Unlock; the type picker, the orientation and the source
// header are disabled and look it. Unlock asks first, then the row goes and the controls come back.
TEST_F(ClipEditorWindowTest, AnApprovedJumpShowsTheLockRowUntilUnlocked) {
    openLandingClip();
    EXPECT_FALSE(shown("lockRow"));
    editor->project()->setApproved(true);
    ASSERT_TRUE(test::settleWindow(window));
    ASSERT_TRUE(shown("lockRow"));
    EXPECT_EQ(shown("lockedText")->property("text").toString(), "Jump is Approved and Locked, so you can't make changes");
    const auto looksDisabled = [&](const char* name) {
        auto* it = shown(name);
        return it && !it->isEnabled() && it->opacity() < 1;
    };
    for (const char* name : {"clipTypeSegment0", "orientationSegment0", "sourceHeader0"})
        EXPECT_TRUE(looksDisabled(name)) << name;

    click(shown("unlockJump"));
    auto* alert = window->findChild<QObject*>("unlockJumpAlert");
    ASSERT_TRUE(alert);
    ASSERT_TRUE(test::spinUntil([&] { return alert->property("opened").toBool(); }));
    EXPECT_TRUE(editor->project()->approved()) << "only asked so far";
    click(shown("confirmUnlock"));
    EXPECT_TRUE(test::spinUntil([&] { return !editor->project()->approved(); }));
    ASSERT_TRUE(test::settleWindow(window));
    EXPECT_FALSE(shown("lockRow"));
    for (const char* name : {"clipTypeSegment0", "orientationSegment0", "sourceHeader0"})
        EXPECT_FALSE(looksDisabled(name)) << name;
}

// The type picker of a QR card clip names its type and offers no segments, and its strip no trim frame and no
// censor range, nor is Censor offered; an undetermined clip's picker keeps its place unseen until the analysis types the clip.
TEST_F(ClipEditorWindowTest, TheTypePickerOfAQRCardAndOfAnUndeterminedClip) {
    openLandingClip();
    landing->setCensorRanges({std::make_shared<CensorRange>(1.0, 2.0)});
    ASSERT_TRUE(test::settleWindow(window));
    EXPECT_TRUE(shown("trimFrame"));
    EXPECT_TRUE(shown("censorRange0"));
    EXPECT_TRUE(shown("clipTypeSegments"));
    EXPECT_EQ(shown("clipTypeSegment4")->property("checked"), true) << "Landing";
    EXPECT_TRUE(shown("censorButton"));

    landing->setType(ClipType::qrCode);
    ASSERT_TRUE(test::settleWindow(window));
    EXPECT_EQ(shown("clipTypeName")->property("text").toString(), "QR Code");
    EXPECT_FALSE(shown("clipTypeSegments"));
    EXPECT_FALSE(shown("trimFrame"));
    EXPECT_FALSE(shown("censorRange0"));
    EXPECT_FALSE(shown("censorButton")) << "no range to add where none is shown";
    EXPECT_EQ(landing->censorRanges().size(), 1u) << "kept, only not shown";

    landing->setType(ClipType::undetermined);
    auto* picker = shown("clipTypePicker");
    ASSERT_TRUE(picker);
    EXPECT_TRUE(test::spinUntil([&] { return picker->opacity() == 0; })) << "faded out";
    EXPECT_GT(picker->height(), 0) << "its place kept";
    landing->setType(ClipType::freefall);
    EXPECT_TRUE(test::spinUntil([&] { return picker->opacity() == 1; })) << "faded in";
    EXPECT_EQ(shown("clipTypeSegment2")->property("checked"), true) << "Freefall";
    EXPECT_EQ(shown("clipTypeSegment4")->property("checked"), false);
}

// The type segments name their types where the column has room: icons only in the smallest window, the names
// again once it is large (they stayed icons, so Intro and Outro, Landing and Land + Outro looked alike); each
// segment's tooltip names its type, whatever the window's size.
TEST_F(ClipEditorWindowTest, TheTypeSegmentsNameTheirTypesAgainOnceTheWindowGrows) {
    openLandingClip();
    const QStringList names = ClipEditorVM::clipTypeNames();
    ASSERT_EQ(names.size(), 8);
    // AbstractButton.display: 0 icon only, 2 text beside the icon.
    const auto displays = [&] {
        std::vector<int> out;
        for (int i = 0; i < names.size(); ++i)
            out.push_back(shown("clipTypeSegment" + QString::number(i))->property("display").toInt());
        return out;
    };
    const std::vector<int> named(8, 2), iconsOnly(8, 0);
    struct Size {
        const char* name;
        QSize size;
        std::vector<int> displays;
    };
    const Size sizes[] = {
        {"large", {1600, 1000}, named},
        {"smallest", {window->minimumWidth(), window->minimumHeight()}, iconsOnly},
        {"large again", {1600, 1000}, named},
        {"smallest again", {window->minimumWidth(), window->minimumHeight()}, iconsOnly},
        {"large once more", {1600, 1000}, named},
    };
    const auto resize = [&](QSize size) {
        window->resize(size);
        ASSERT_TRUE(test::spinUntil([&] { return window->size() == size; }));
        ASSERT_TRUE(test::settleWindow(window));
    };
    for (const auto& size : sizes) {
        SCOPED_TRACE(size.name);
        resize(size.size);
        EXPECT_EQ(displays(), size.displays);
    }
    // Hovered, each segment says which type it sets, in a large window and in the smallest.
    for (const auto& size : {sizes[0], sizes[1]}) {
        SCOPED_TRACE(size.name);
        resize(size.size);
        for (int i = 0; i < names.size(); ++i) {
            auto* segment = shown("clipTypeSegment" + QString::number(i));
            // As on a desktop with a pointer (the offscreen platform asks for no hover effects).
            segment->setProperty("hoverEnabled", true);
            QTest::mouseMove(window, segment->mapToScene(QPointF(segment->width() / 2, segment->height() / 2)).toPoint());
            const QString tip = "Set the type for this Clip: " + names[i];
            if (!test::spinUntil([&] { return test::tooltipShown(window, tip); })) {
                ADD_FAILURE() << "no tooltip " << tip.toStdString();
                return; // each miss waits the whole deadline
            }
        }
        QTest::mouseMove(window, QPoint(1, 1));
    }
}

// A clip whose file has gone: "File is Missing!" at once over the empty player and in its row, the strip's room
// kept as an empty band, and the type picker still works.
TEST_F(ClipEditorWindowTest, AClipWhoseFileHasGoneKeepsTheStripsRoom) {
    openLandingClip(true);
    std::filesystem::remove(footage->file()->path());
    EXPECT_FALSE(shown("playerFileMissing"));
    click(shown("clipRow0_1"));
    ASSERT_TRUE(test::spinUntil([&] { return editor->clipEditor() && editor->clipEditor()->clip() == footage; }));
    ASSERT_TRUE(test::settleWindow(window));
    ASSERT_TRUE(test::spinUntil([&] { return shown("playerFileMissing") != nullptr; }));
    EXPECT_EQ(shown("playerFileMissing")->property("text").toString(), "File is Missing!");
    ASSERT_TRUE(shown("clipRow0_1"));
    EXPECT_TRUE(rowSaysMissing("clipRow0_1")) << "the row says it too";
    EXPECT_FALSE(editor->clipEditor()->trimmer());
    EXPECT_FALSE(shown("editorTrimmer"));
    auto* band = shown("trimmerBand");
    ASSERT_TRUE(band);
    EXPECT_EQ(band->height(), 76);
    click(shown("clipTypeSegment2"));
    EXPECT_TRUE(test::spinUntil([&] { return footage->type() == ClipType::freefall; }));

    click(shown("clipRow0_0"));
    ASSERT_TRUE(test::spinUntil([&] { return shown("editorTrimmer") != nullptr; }));
    EXPECT_FALSE(shown("trimmerBand")) << "the strip takes its place";
    EXPECT_FALSE(shown("playerFileMissing"));
}

// A clip whose file was away for a while (a card reader that dropped for a second): once the file is back and
// the clip's row is clicked, neither the row nor the player says "File is Missing!", the clip has its type back
// and the player shows it with its strip.
TEST_F(ClipEditorWindowTest, AClipWhoseFileIsBackIsShownAgainWithItsType) {
    openLandingClip(true);
    const auto away = footage->file()->path().parent_path().parent_path() / "away.MP4";
    std::filesystem::rename(footage->file()->path(), away);
    click(shown("clipRow0_1"));
    ASSERT_TRUE(test::spinUntil([&] { return editor->clipEditor() && editor->clipEditor()->clip() == footage; }));
    ASSERT_TRUE(test::spinUntil([&] { return shown("playerFileMissing") != nullptr; }));
    EXPECT_TRUE(rowSaysMissing("clipRow0_1"));
    EXPECT_EQ(footage->type(), ClipType::skip);

    std::filesystem::rename(away, footage->file()->path());
    click(shown("clipRow0_0"));
    ASSERT_TRUE(test::spinUntil([&] { return editor->clipEditor() && editor->clipEditor()->clip() == landing; }));
    click(shown("clipRow0_1"));
    ASSERT_TRUE(test::spinUntil([&] { return editor->clipEditor() && editor->clipEditor()->clip() == footage; }));
    EXPECT_TRUE(test::spinUntil([&] { return !footage->missing(); }));
    ASSERT_TRUE(test::settleWindow(window));
    EXPECT_FALSE(shown("playerFileMissing"));
    EXPECT_FALSE(rowSaysMissing("clipRow0_1"));
    EXPECT_EQ(footage->type(), ClipType::regular);
    EXPECT_EQ(footage->leftTrimSeconds(), 2);
    EXPECT_TRUE(test::spinUntil([&] { return shown("editorTrimmer") != nullptr; })) << "the player and its strip";
}

// Clicks on the rows and files that go and come back, in every order: the shown clip says "File is Missing!"
// over its player and in its row exactly while its file was away when it was last clicked (also a click on the
// row already on display looks again), it has its player and strip back with its file, and nothing crashes.
struct AwayStep {
    enum Kind { show, away, back } kind;
    int clip; // 0 the landing, 1 the footage
};
struct AwayCase {
    const char* name;
    std::vector<AwayStep> steps;
    ClipType footageType = ClipType::regular;
};
std::ostream& operator<<(std::ostream& out, const AwayCase& c) { return out << c.name; }

class ClipEditorFileAwayWindowTest : public ClipEditorWindowTest, public ::testing::WithParamInterface<AwayCase> {
protected:
    ClipRef clipOf(int index) const { return index == 0 ? landing : footage; }
    std::filesystem::path awayPath(int index) const {
        return clipOf(index)->file()->path().parent_path().parent_path() / ("away" + std::to_string(index) + ".MP4");
    }
};

TEST_P(ClipEditorFileAwayWindowTest, TheShownClipSaysWhetherItsFileIsThere) {
    openLandingClip(true, GetParam().footageType);
    bool present[2] = {true, true};
    bool seenMissing[2] = {false, false};
    int displayed = 0;
    for (const auto& step : GetParam().steps) {
        const QString rowName = QString("clipRow0_%1").arg(step.clip);
        switch (step.kind) {
        case AwayStep::away:
            std::filesystem::rename(clipOf(step.clip)->file()->path(), awayPath(step.clip));
            present[step.clip] = false;
            continue;
        case AwayStep::back:
            std::filesystem::rename(awayPath(step.clip), clipOf(step.clip)->file()->path());
            present[step.clip] = true;
            continue;
        case AwayStep::show:
            click(shown(rowName));
            displayed = step.clip;
            seenMissing[step.clip] = !present[step.clip];
            break;
        }
        SCOPED_TRACE("after showing clip " + std::to_string(step.clip));
        const auto clip = clipOf(displayed);
        ASSERT_TRUE(test::spinUntil([&] { return editor->clipEditor() && editor->clipEditor()->clip() == clip; }));
        ASSERT_TRUE(test::spinUntil([&] { return clip->missing() == seenMissing[displayed]; }));
        ASSERT_TRUE(test::settleWindow(window));
        for (int row = 0; row < 2; ++row)
            EXPECT_TRUE(test::spinUntil([&] { return rowSaysMissing(QString("clipRow0_%1").arg(row)) == seenMissing[row]; }))
                << "row " << row;
        if (seenMissing[displayed]) {
            EXPECT_TRUE(test::spinUntil([&] { return shown("playerFileMissing") != nullptr; }));
            EXPECT_TRUE(test::spinUntil([&] { return shown("trimmerBand") != nullptr && !shown("editorTrimmer"); }));
        } else {
            EXPECT_TRUE(test::spinUntil([&] { return shown("editorTrimmer") != nullptr; })) << "the player and its strip";
            EXPECT_FALSE(shown("playerFileMissing"));
        }
    }
    ASSERT_TRUE(test::settleWindow(window));
    // Back and looked at, a clip is as it was.
    if (!seenMissing[0]) {
        EXPECT_EQ(landing->type(), ClipType::landing);
    }
    if (!seenMissing[1]) {
        EXPECT_EQ(footage->type(), GetParam().footageType);
        EXPECT_EQ(footage->leftTrimSeconds(), 2);
    }
}

using S = AwayStep;
INSTANTIATE_TEST_SUITE_P(
    Orders, ClipEditorFileAwayWindowTest,
    ::testing::Values(
        AwayCase{"ShownMovedOtherShownAgain", {{S::show, 1}, {S::away, 1}, {S::show, 0}, {S::show, 1}}},
        AwayCase{"OutroShownMovedOtherShownAgain", {{S::show, 1}, {S::away, 1}, {S::show, 0}, {S::show, 1}},
                 ClipType::exitInterview},
        AwayCase{"FreefallShownMovedOtherShownAgain", {{S::show, 1}, {S::away, 1}, {S::show, 0}, {S::show, 1}},
                 ClipType::freefall},
        AwayCase{"ShownMovedClickedAgain", {{S::show, 1}, {S::away, 1}, {S::show, 1}}},
        AwayCase{"BothMovedOtherShown", {{S::show, 1}, {S::away, 0}, {S::away, 1}, {S::show, 0}, {S::show, 1}}},
        AwayCase{"FirstShownMovedOtherShownAgain", {{S::away, 0}, {S::show, 1}, {S::show, 0}, {S::show, 1}}},
        AwayCase{"MovedShownBackShownAgain",
                 {{S::show, 1}, {S::away, 1}, {S::show, 0}, {S::show, 1}, {S::back, 1}, {S::show, 0}, {S::show, 1}}},
        AwayCase{"MovedClickedBackClickedAgain", {{S::show, 1}, {S::away, 1}, {S::show, 1}, {S::back, 1}, {S::show, 1}}},
        AwayCase{"BothAwayAndBack", {{S::away, 0}, {S::away, 1}, {S::show, 1}, {S::show, 0}, {S::back, 0}, {S::back, 1},
                                     {S::show, 1}, {S::show, 0}}}),
    [](const ::testing::TestParamInfo<AwayCase>& info) { return std::string(info.param.name); });

// Other clips shown and a file gone: the type picker keeps its buttons, and the problem rows, rebuilt with the
// list, lie in no layout. Qt 6.4's layouts read the items a Repeater among them dropped, after they had gone:
// the window crashed as the editor went from one clip to another.
TEST_F(ClipEditorWindowTest, TheEditorsRowsAreNotRebuiltInsideLayouts) {
    openLandingClip(true, ClipType::exitInterview);
    QPointer<QQuickItem> segment = shown("clipTypeSegment0");
    ASSERT_TRUE(segment);
    // The rows of the problem list's Repeater, and how many of them a layout holds.
    const auto problemRowsInLayouts = [&](int& rows) {
        int inLayouts = 0;
        rows = 0;
        auto* list = shown("problemList");
        for (auto* item : list ? list->findChildren<QQuickItem*>() : QList<QQuickItem*>()) {
            if (!item->inherits("QQuickRepeater"))
                continue;
            const int count = item->property("count").toInt();
            rows += count;
            if (item->parentItem() && item->parentItem()->inherits("QQuickLayout"))
                inLayouts += count;
        }
        return inLayouts;
    };
    // The list changes as the clips are shown (a clip's file gone brings a problem of its own).
    const std::vector<ProjectError> problems{ProjectError::plain(ProjectError::Case::noClips),
                                             ProjectError::plain(ProjectError::Case::outOfOrder),
                                             ProjectError::plain(ProjectError::Case::notGoPro)};
    std::filesystem::rename(footage->file()->path(), footage->file()->path().parent_path().parent_path() / "away.MP4");
    int shownClips = 0;
    // The items dropped are deleted as soon as the application's event loop would delete them, before the
    // window lays itself out again, and the window changes size meanwhile.
    const auto deleteDropped = [] { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); };
    for (const auto& clip : {footage, landing, footage}) {
        editor->project()->setProjectErrors({problems.begin(), problems.begin() + 1 + shownClips++ % 3});
        deleteDropped();
        window->resize(shownClips % 2 ? 1000 : 1200, shownClips % 2 ? 760 : 900);
        click(shown(clip == landing ? "clipRow0_0" : "clipRow0_1"));
        ASSERT_TRUE(test::spinUntil([&] {
            deleteDropped();
            return editor->clipEditor() && editor->clipEditor()->clip() == clip;
        }));
        ASSERT_TRUE(test::settleWindow(window));
        EXPECT_TRUE(segment) << "the type picker's buttons stay";
        int rows = 0;
        EXPECT_EQ(problemRowsInLayouts(rows), 0);
        EXPECT_EQ(rows, shownClips) << "the problems listed";
    }
    EXPECT_TRUE(footage->missing());
    EXPECT_TRUE(shown("playerFileMissing"));
}

std::vector<std::string> g_viewWarnings;

// Opening clips one after another: the views never read an editor, a strip or a picker that has just gone.
TEST_F(ClipEditorWindowTest, OpeningClipsReadsNothingThatHasGone) {
    g_viewWarnings.clear();
    const auto previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type != QtDebugMsg && type != QtInfoMsg && text.contains("qrc:/shell") && text.contains("TypeError"))
            g_viewWarnings.push_back(text.toStdString());
    });
    openLandingClip(true);
    click(shown("clipRow0_1"));
    ASSERT_TRUE(test::spinUntil([&] { return editor->clipEditor() && editor->clipEditor()->clip() == footage; }));
    click(shown("clipRow0_0"));
    ASSERT_TRUE(test::spinUntil([&] { return editor->clipEditor() && editor->clipEditor()->clip() == landing; }));
    ASSERT_TRUE(test::settleWindow(window));
    qInstallMessageHandler(previous);
    std::string all;
    for (const auto& w : g_viewWarnings)
        all += "\n" + w;
    EXPECT_TRUE(g_viewWarnings.empty()) << all;
}

} // namespace
} // namespace vlm
