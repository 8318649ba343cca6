// The Review column driven on the live window: a jump whose renders are done is opened from its row, its first
// tab plays the rendered movie, the filmer is picked and Approve approves it; a jump whose clips are analysed and
// whose renders are not plays its composed edit, each frame the footage the composition puts at its time (each
// clip has its own colour).
#include "VLMAPI/tests/KnownFilmers.h"
#include "Velmora/Features/App/tests/ReviewSteps.h"
#include "Velmora/Features/App/ItemSearch.h"
#include "Velmora/Features/App/ShellWindows.h"
#include "Velmora/Features/App/VelmoraApp.h"
#include "Velmora/Features/App/tools/ReviewShots.h"
#include "Velmora/Features/Review/ComposedPreviewPlayer.h"
#include "Velmora/Features/MissionControl/tests/ShellFixtures.h"
#include "Velmora/Models/Photos/Processing/PhotoProcessing.h"
#include "Velmora/Models/Photos/tests/StepPhotos.h"
#include "tests/support/MediaFixtures/MediaFixtureWriter.h"

#include <QQmlApplicationEngine>
#include <QSignalSpy>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QVideoSink>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include <gtest/gtest.h>

namespace vlm {
namespace {

constexpr int deadlineMs = 60000;

struct Colour {
    int red, green, blue;
};

// The mean colour of the middle of an RGBX frame.
std::optional<Colour> middleColour(QVideoFrame frame) {
    if (frame.pixelFormat() != QVideoFrameFormat::Format_RGBX8888 || !frame.map(QVideoFrame::ReadOnly))
        return std::nullopt;
    double sum[3] = {0, 0, 0}, n = 0;
    for (int y = frame.height() / 3; y < frame.height() * 2 / 3; y += 2)
        for (int x = frame.width() / 3; x < frame.width() * 2 / 3; x += 2) {
            const uchar* px = frame.bits(0) + y * frame.bytesPerLine(0) + x * 4;
            for (int c = 0; c < 3; ++c)
                sum[c] += px[c];
            ++n;
        }
    frame.unmap();
    return Colour{int(sum[0] / n), int(sum[1] / n), int(sum[2] / n)};
}

// WCAG's relative luminance of an sRGB colour.
double luminance(const QColor& c) {
    const auto channel = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrastRatio(double a, double b) {
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// A text as the window drew it in `area` (scene coordinates): the pane is the median pixel of the area and a
// margin of 4 pixels around it (the glyphs cover a small part of it), the text the pixel inside the area that
// stands out most from the pane (a glyph's core); glyphPixels counts the pixels that stand out at all (1.5
// to 1), so that an area with no text drawn in it cannot pass.
struct DrawnText {
    QColor text, pane;
    double contrast = 1;
    int glyphPixels = 0;
};

DrawnText drawnText(const QImage& image, const QRectF& area) {
    const double scale = image.devicePixelRatio();
    const QRect inside = QRectF(area.topLeft() * scale, area.size() * scale).toAlignedRect() & image.rect();
    const QRect around = inside.adjusted(-4, -4, 4, 4) & image.rect();
    std::vector<std::pair<double, QColor>> pixels;
    for (int y = around.top(); y <= around.bottom(); ++y)
        for (int x = around.left(); x <= around.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            pixels.emplace_back(luminance(c), c);
        }
    DrawnText drawn;
    if (pixels.empty())
        return drawn;
    const auto middle = pixels.begin() + std::ptrdiff_t(pixels.size() / 2);
    std::nth_element(pixels.begin(), middle, pixels.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    const double pane = middle->first;
    drawn.pane = middle->second;
    drawn.text = drawn.pane;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const double ratio = contrastRatio(luminance(c), pane);
            drawn.glyphPixels += ratio >= 1.5;
            if (ratio > drawn.contrast) {
                drawn.contrast = ratio;
                drawn.text = c;
            }
        }
    return drawn;
}

class ReviewWindowTest : public test::ShellEnv, public test::LiveShell, public ::testing::Test {
protected:
    using test::LiveShell::window; // not the fixtures' window model
    std::shared_ptr<test::KnownFilmers> filmers = std::make_shared<test::KnownFilmers>(
        std::vector<Filmer>{{11, "Tia Tandem", true, false}, {12, "Vic Video", false, true}});
    Dependencies::Override<BookingsProviderKey> bookingsOverride{filmers};
    // The fake processor has one render step for every type.
    Dependencies::Override<RenderViewerServicesKey> viewerOverride{[] {
        auto services = std::make_shared<RenderViewerServices>(RenderViewerServices::live());
        services->renderStep = [](const Project& p, const RenderType&) {
            return p.processor().firstStep(ProcessStepType::render);
        };
        return services;
    }()};
    void TearDown() override { closeShell(); }
    // The renders, complete movies under their final names.
    static void writeRenders(const ProjectRef& saved) {
        saved->setRenderedInfo(RenderedInfo::make(saved->id(), saved->videoSources()));
        saved->save();
        test::MediaFixtureSpec spec;
        spec.width = 320;
        spec.height = 180;
        spec.durationSeconds = 3;
        spec.audio = test::FixtureAudio{};
        std::filesystem::create_directories(*saved->rendersFolder());
        const auto types = saved->renderTypes().value();
        for (const auto& type : types)
            test::writeMediaFixture(*saved->rendersFolder() / (type.id() + ".mp4"), spec);
    }
    static void finishSteps(const ProjectRef& p) {
        for (auto& step : processorOf(p).steps)
            step->setStatus(StepStatus::done(), std::nullopt);
        emit p->renderStepObservableChanged();
        p->setProjectErrors({});
    }
    // A handcam jump whose movies are made, opened in Review from its row.
    ProjectRef reviewFinishedJump() {
        writeRenders(loaded("Ada", {{CameraType::handcam}}));
        open();
        const auto jump = shell->projectListVM()->projects().front();
        finishSteps(jump);
        click(shown("review_0"));
        return jump;
    }
};

TEST_F(ReviewWindowTest, OpenFromTheRowPlayPickTheFilmerAndApprove) {
    auto booking = test::booking(1, "Ada Lovelace");
    booking.email = "ada@example.com";
    booking.product = Product{};
    booking.product->name = "Handcam video";
    booking.product->selfie = true;
    writeRenders(loaded("Ada", {{CameraType::handcam}}, false, booking));
    open();
    ASSERT_EQ(shell->projectListVM()->projects().size(), 1u);
    const auto ada = shell->projectListVM()->projects().front(); // as read at start
    finishSteps(ada);

    click(shown("review_0"));
    ASSERT_EQ(shell->mainWindowVM()->display().kind, MainColumnNav::Kind::review);
    auto* column = shell->reviewColumn();
    ASSERT_FALSE(column->renderTabs().empty());
    EXPECT_TRUE(shown("reviewTab_0"));
    EXPECT_TRUE(shown("reviewTab_photos"));
    EXPECT_EQ(shown("customerName")->property("text").toString(), "<b>Name: </b>Ada Lovelace");

    // The first tab plays its rendered movie.
    ASSERT_TRUE(test::playsFirstRenderedTab(*this, *column, deadlineMs));
    const auto& first = column->renderTabs().front();
    EXPECT_FALSE(first->showKeyPointOverview());

    // Approving without a filmer says so.
    click(shown("approveButton"));
    ASSERT_TRUE(column->vm()->approvalError()->shown());
    EXPECT_EQ(column->vm()->approvalError()->message(), "Please set the filmer(s).");
    column->vm()->approvalError()->dismiss();

    // The selfie picker offers the tandem instructors only.
    ASSERT_TRUE(shown("filmerPicker_0"));
    EXPECT_EQ(shown("filmerPicker_0")->property("count").toInt(), 2);
    test::pickFirstFilmer(*this, "filmerPicker_0");
    ASSERT_TRUE(QTest::qWaitFor([&] { return ada->filmerSelfieId() == 11; }, deadlineMs));

    click(shown("approveButton"));
    EXPECT_EQ(shell->mainWindowVM()->display().kind, MainColumnNav::Kind::info);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ada->approved(); }, deadlineMs));
    EXPECT_EQ(column->vm(), nullptr);

    // Reopened, the jump is locked: Approve and the picker are disabled, Unlock asks first.
    click(shown("review_0"));
    ASSERT_TRUE(shown("approveButton"));
    EXPECT_FALSE(shown("approveButton")->isEnabled());
    EXPECT_FALSE(shown("filmerPicker_0")->isEnabled());
    EXPECT_TRUE(shown("approvedMark"));
    click(shown("review_unlock"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("unlockButton") != nullptr; }, deadlineMs));
    click(shown("unlockButton"));
    EXPECT_FALSE(ada->approved());
    EXPECT_EQ(shell->mainWindowVM()->display().kind, MainColumnNav::Kind::review);
}

// The bar's Approve in every tab of an approved jump: disabled, a click does nothing, and it looks so (grey with
// a greyed label, not the highlight yellow); unlocked, it is yellow with a black label and approves again.
TEST_F(ReviewWindowTest, TheBarsApproveOfAnApprovedJumpIsDisabledAndLooksIt) {
    writeRenders(loaded("Ada", {{CameraType::handcam}}, false, test::booking(1, "Ada Lovelace")));
    open();
    const auto ada = shell->projectListVM()->projects().front();
    finishSteps(ada);
    ada->setApproved(true);
    click(shown("review_0"));
    ASSERT_EQ(shell->mainWindowVM()->display().kind, MainColumnNav::Kind::review);
    auto* vm = shell->reviewColumn()->vm();
    ASSERT_TRUE(vm);

    // The button's face beside its label (inside the padding) as drawn, and its label's colour.
    const auto face = [&](QQuickItem* button) {
        const QPointF at = button->mapToScene(QPointF(5, button->height() / 2));
        return QColor(window->grabWindow().pixel(at.toPoint()));
    };
    const auto label = [](QQuickItem* button) {
        auto* content = button->property("contentItem").value<QQuickItem*>();
        return content ? content->property("color").value<QColor>() : QColor();
    };
    const auto yellow = [](const QColor& c) {
        return c.red() > 235 && std::abs(c.green() - 212) < 25 && c.blue() < 60;
    };
    // Any yellow, the highlight faded over the bar too (#f5e38f was drawn): a yellow hue of some saturation.
    const auto yellowish = [](const QColor& c) {
        return c.hsvHue() >= 35 && c.hsvHue() <= 70 && c.hsvSaturation() >= 40;
    };
    for (const char* tab : {"reviewTab_0", "reviewTab_photos"}) {
        SCOPED_TRACE(tab);
        ada->setApproved(true);
        click(shown(tab));
        auto* approve = shown("approveButton");
        ASSERT_TRUE(approve && approve->isVisible());
        EXPECT_FALSE(approve->isEnabled());
        QSignalSpy clicks(approve, SIGNAL(clicked()));
        click(approve);
        EXPECT_EQ(clicks.count(), 0);
        EXPECT_EQ(shell->mainWindowVM()->display().kind, MainColumnNav::Kind::review);
        const QColor disabledFace = face(approve), disabledLabel = label(approve);
        EXPECT_FALSE(yellowish(disabledFace)) << "no yellow, faded or not: " << disabledFace.name().toStdString();
        EXPECT_LT(disabledFace.hsvSaturation(), 40) << "grey: " << disabledFace.name().toStdString();
        EXPECT_GT(disabledLabel.lightness(), 120) << "a greyed label: " << disabledLabel.name().toStdString();

        // Unlocked: the highlight yellow with a black label, and a click runs the approval (which asks for
        // the filmer first).
        ada->setApproved(false);
        ASSERT_TRUE(test::settleWindow(window));
        EXPECT_TRUE(approve->isEnabled());
        const QColor liveFace = face(approve), liveLabel = label(approve);
        EXPECT_TRUE(yellow(liveFace)) << liveFace.name().toStdString();
        EXPECT_EQ(liveLabel, QColor(Qt::black)) << liveLabel.name().toStdString();
        click(approve);
        EXPECT_EQ(clicks.count(), 1);
        ASSERT_TRUE(test::spinUntil([&] { return vm->approvalError()->shown(); }));
        EXPECT_EQ(vm->approvalError()->message(), "Please set the filmer(s).");
        vm->approvalError()->dismiss();
        ASSERT_TRUE(test::settleWindow(window));
    }
}

// The jump's problems at the top of the column: listed most important first, the serious-errors question
// comes with the list on screen, and "Open Edit View" opens the editor.
TEST_F(ReviewWindowTest, TheProblemListShowsTheProblemsAndOpenEditViewOpensTheEditor) {
    using Case = ProjectError::Case;
    auto booking = test::booking(1, "Ada Lovelace");
    writeRenders(loaded("Ada", {{CameraType::handcam}}, false, booking));
    open();
    const auto ada = shell->projectListVM()->projects().front();
    finishSteps(ada);
    ada->setFilmerSelfieId(11);
    services->fixedProblems =
        std::vector<ProjectError>{ProjectError::plain(Case::outOfOrder), ProjectError::plain(Case::notGoPro),
                                  ProjectError::missingClipType(ClipType::freefall)};
    ada->recomputeProblems();

    click(shown("review_0"));
    ASSERT_EQ(shell->mainWindowVM()->display().kind, MainColumnNav::Kind::review);
    auto* list = shown("reviewProblemList");
    ASSERT_TRUE(list);
    QStringList messages;
    std::function<void(QQuickItem*)> read = [&](QQuickItem* item) {
        if (!item->isVisible())
            return;
        if (item->inherits("QQuickLabel") && !item->property("text").toString().isEmpty())
            messages << item->property("text").toString();
        for (auto* child : item->childItems())
            read(child);
    };
    read(list);
    EXPECT_EQ(
        messages,
        (QStringList{"Unable to detect Freefall - Check the Camera Type.", "Clips are not in expected order",
                     "Non-GoPro detected. Please take extra care manually checking exit/opening/landing"}));
    EXPECT_EQ(shown("problemAction0")->property("text").toString(), "Open Edit View");
    EXPECT_EQ(shown("problemAction1")->property("text").toString(), "Check");
    EXPECT_FALSE(shown("problemAction2"));

    // Approve asks about the serious errors while they stay listed.
    click(shown("approveButton"));
    ASSERT_TRUE(ada->listState() == ProjectListState::hasErrors);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("alertAction") != nullptr; }, deadlineMs));
    EXPECT_EQ(shell->reviewColumn()->vm()->approvalError()->title(), "Serious Errors..");
    EXPECT_TRUE(shown("reviewProblemList"));
    shell->reviewColumn()->vm()->approvalError()->dismiss();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("alertAction") == nullptr; }, deadlineMs));

    // The list follows a new validation.
    services->fixedProblems = std::vector<ProjectError>{ProjectError::missingClipType(ClipType::freefall)};
    ada->recomputeProblems();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("problemAction1") == nullptr; }, deadlineMs));

    click(shown("problemAction0"));
    EXPECT_EQ(shell->mainWindowVM()->display().kind, MainColumnNav::Kind::edit);
    EXPECT_EQ(shell->mainWindowVM()->display().project, ada);
    EXPECT_FALSE(ada->approved());
}

// A render that failed for good: its tab says why, in the render's own words, readable on the pane behind it
// (a contrast of at least 4.5 to 1 between the text as drawn and the pane around it).
TEST_F(ReviewWindowTest, AFailedRendersTabSaysWhyReadably) {
    writeRenders(loaded("Ada", {{CameraType::handcam}}, false, test::booking(1, "Ada Lovelace")));
    open();
    const auto ada = shell->projectListVM()->projects().front();
    finishSteps(ada);
    processorOf(ada).firstStep(ProcessStepType::render)->setStatus(StepStatus::failed(), std::nullopt);
    const auto type = ada->renderTypes().value().front();
    const std::string why = type.headline("combo") + " could not be made: the disk holding the projects is full: 0 bytes free";
    services->fixedProblems = std::vector<ProjectError>{ProjectError::renderFailed(why)};
    ada->recomputeProblems();

    click(shown("review_0"));
    ASSERT_EQ(shell->mainWindowVM()->display().kind, MainColumnNav::Kind::review);
    QQuickItem* label = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (label = shown("unavailableLabel")) != nullptr; }, deadlineMs));
    EXPECT_TRUE(label->property("text").toString().contains(QString::fromStdString(why)))
        << label->property("text").toString().toStdString();
    ASSERT_TRUE(test::settleWindow(window));
    const QImage image = window->grabWindow();
    const auto expectReadable = [&](QQuickItem* shownLabel) {
        const auto drawn = drawnText(image, itemSearch::sceneRect(shownLabel));
        const auto name = shownLabel->objectName().toStdString();
        EXPECT_GE(drawn.glyphPixels, 100) << name << ": the text is drawn";
        EXPECT_GE(drawn.contrast, 4.5) << name << ": text drawn " << drawn.text.name().toStdString() << " on "
                                       << drawn.pane.name().toStdString();
    };
    expectReadable(label);
    // The problem list says it too, as readably.
    ASSERT_TRUE(shown("reviewProblemList"));
    QQuickItem* message = nullptr;
    for (int i = 0; (message = shown("problemMessage" + QString::number(i))) != nullptr; ++i)
        if (message->property("text").toString().contains(QString::fromStdString(why)))
            break;
    ASSERT_TRUE(message) << "no problem row names the failure";
    expectReadable(message);
}

// In the smallest window, under a problem list of three rows, the key-point overview shrinks into the player's
// area instead of covering the customer row and the tabs.
TEST_F(ReviewWindowTest, TheKeyPointOverviewStaysInsideThePlayerInTheSmallestWindow) {
    using Case = ProjectError::Case;
    Product combo;
    combo.name = "Combo video";
    combo.selfie = combo.videographer = true;
    open();
    const auto jump = reviewShots::stagedJump("Margaret", {CameraType::videographer, CameraType::handcam}, combo);
    shell->projectListVM()->setProjects({jump});
    ASSERT_TRUE(test::spinUntil([&] { return !processorOf(jump).steps.empty(); }));
    finishSteps(jump);
    jump->setProjectErrors({ProjectError::plain(Case::outOfOrder), ProjectError::missingClipType(ClipType::landing),
                            ProjectError::plain(Case::notFullFrame)});
    shell->mainWindowVM()->setDisplay(MainColumnNav::reviewOf(jump));
    auto* column = shell->reviewColumn();
    ASSERT_TRUE(test::spinUntil([&] {
        return !column->renderTabs().empty() && column->renderTabs().front()->renderedPlayer() &&
               column->renderTabs().front()->showKeyPointOverview() && shown("keyPointOverview");
    }, std::chrono::minutes(2)));

    const auto inside = [&] {
        auto* overview = shown("keyPointOverview");
        auto* area = shown("reviewPlayerArea");
        if (!overview || !area)
            return false;
        const QRectF drawn = overview->mapRectToScene(overview->boundingRect());
        const QRectF player = area->mapRectToScene(area->boundingRect()).adjusted(-1, -1, 1, 1);
        return player.contains(drawn);
    };
    window->resize(window->minimumWidth(), window->minimumHeight());
    ASSERT_TRUE(test::settleWindow(window));
    EXPECT_TRUE(test::spinUntil(inside));
    EXPECT_LT(shown("keyPointOverview")->scale(), 1.0);
    EXPECT_TRUE(shown("reviewProblemList"));

    window->resize(1600, 1000);
    ASSERT_TRUE(test::settleWindow(window));
    EXPECT_TRUE(test::spinUntil(inside));
}

TEST_F(ReviewWindowTest, DebugShowSoundLevelsOpensTheFinishedRenderOnScreenAndFollowsItsPlayer) {
    writeRenders(loaded("Ada", {{CameraType::handcam}}));
    open();
    const auto ada = shell->projectListVM()->projects().front();
    QObject* menuItem = nullptr;
    for (auto* root : engine->rootObjects())
        if (!menuItem)
            menuItem = root->findChild<QObject*>("showSoundLevels");
    ASSERT_TRUE(menuItem);
    EXPECT_TRUE(menuItem->property("enabled").toBool());
    QSignalSpy requests(shell.get(), &VelmoraApp::soundLevelsWindowRequested);
    const auto choose = [&] {
        ASSERT_TRUE(QMetaObject::invokeMethod(menuItem, "triggered"));
        EXPECT_TRUE(test::settleWindow(window));
    };

    // No render tab on screen, then one whose render has not finished: nothing opens.
    choose();
    click(shown("review_0"));
    auto* column = shell->reviewColumn();
    ASSERT_TRUE(QTest::qWaitFor([&] { return column->activeViewer() != nullptr; }, deadlineMs));
    EXPECT_NE(column->activeViewer()->stateName(), "rendered");
    choose();
    EXPECT_EQ(requests.count(), 0);

    finishSteps(ada);
    auto* viewer = column->activeViewer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer->renderedPlayer() != nullptr; }, deadlineMs));
    choose();
    ASSERT_EQ(requests.count(), 1);
    auto* levels = requests.front().front().value<SoundLevelsVM*>();
    ASSERT_TRUE(levels);
    EXPECT_EQ(levels, shell->showSoundLevels(viewer->renderedFileText())) << "the window of the tab's movie";
    EXPECT_TRUE(viewer->renderedFileText().endsWith(QString::fromStdString(viewer->type().id() + ".mp4")));

    // The window's playhead follows the tab's player.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("reviewPlayPause") != nullptr; }, deadlineMs));
    click(shown("reviewPlayPause"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return levels->playheadSeconds() > 0.3; }, deadlineMs));
}

// The photos tab on the live window: the photo grid over the bar; "Remove" asks first, and its OK drops the
// photos added by hand.
TEST_F(ReviewWindowTest, ThePhotosTabRemovesManualPhotosAfterTheQuestion) {
    auto saved = loaded("Ada", {{CameraType::handcam}}, true);
    saved->setRenderedInfo(RenderedInfo::make(saved->id(), saved->videoSources()));
    saved->save();
    open();
    const auto ada = shell->projectListVM()->projects().front();
    ASSERT_TRUE(ada->stillsSources() && ada->stillsSources()->source());
    click(shown("review_0"));
    ASSERT_EQ(shell->mainWindowVM()->display().kind, MainColumnNav::Kind::review);
    click(shown("reviewTab_photos"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("photoViewer") != nullptr; }, deadlineMs));
    ASSERT_TRUE(shown("removeManualPhotos"));
    // The jump came with photos added by hand while another tab was on screen: the bar places Add and Remove
    // beside its other buttons, not under them.
    using itemSearch::sceneRect;
    ASSERT_TRUE(shown("addManualPhotos") && shown("reviewBarProcessing"));
    const QRectF add = sceneRect(shown("addManualPhotos")), remove = sceneRect(shown("removeManualPhotos")),
                 processing = sceneRect(shown("reviewBarProcessing"));
    EXPECT_FALSE(add.intersects(remove));
    EXPECT_FALSE(add.intersects(processing));
    EXPECT_FALSE(remove.intersects(processing));
    click(shown("removeManualPhotos"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("removeManualPhotosOK") != nullptr; }, deadlineMs));
    EXPECT_TRUE(ada->stillsSources()->source()); // nothing happens before the answer
    click(shown("removeManualPhotosOK"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ada->stillsSources()->source(); }, deadlineMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown("removeManualPhotos") == nullptr; }, deadlineMs));
}

// The thumbnail previews sheet, opened with the debug button (in a build without it, as the button opens it):
// the render the calculator gives the jump's one photo shows that picture beside its title, every other render
// says "none yet".
TEST_F(ReviewWindowTest, TheThumbnailPreviewsShowEachRendersPictureOrNoneYet) {
    Dependencies::Override<StillsPhotoProcessingKey> photos{std::make_shared<PhotoProcessing>()};
    writeRenders(loaded("Ada", {{CameraType::handcam}}, true));
    ASSERT_TRUE(test::writeStepPhotos(dir.path() / "photos", 1));
    open();
    const auto ada = shell->projectListVM()->projects().front();
    ada->stillsSources()->setExtractedPhotoDirectory(dir.path() / "photos");
    finishSteps(ada);
    click(shown("review_0"));
    auto* column = shell->reviewColumn();
    if (ReviewColumnVM::debugBuild()) {
        ASSERT_TRUE(test::spinUntil([&] { return shown("reviewDebugButton") != nullptr; }));
        click(shown("reviewDebugButton"));
    } else {
        ASSERT_TRUE(test::spinUntil([&] { return shown("reviewPlayerArea") != nullptr; }));
        EXPECT_FALSE(shown("reviewDebugButton")) << "debug builds only";
        column->openThumbnailPreviews();
    }
    ASSERT_TRUE(test::spinUntil([&] { return column->thumbnailPreviews() && !column->thumbnailPreviews()->loading(); }));
    const auto rows = column->thumbnailPreviews()->rows();
    ASSERT_GE(rows.size(), 2);
    int pictures = 0;
    for (int i = 0; i < rows.size(); ++i) {
        const bool hasPhoto = !rows[i].toMap()["image"].toString().isEmpty();
        pictures += hasPhoto;
        const auto picture = QStringLiteral("thumbnailPreviewPicture_%1").arg(i);
        const auto none = QStringLiteral("thumbnailPreviewNone_%1").arg(i);
        if (hasPhoto) {
            ASSERT_TRUE(test::spinUntil([&] {
                auto* image = shown(picture);
                return image && image->property("status").toInt() == 1 && image->height() > 50; // Ready, laid out
            })) << i;
            EXPECT_EQ(shown(none), nullptr) << i;
        } else {
            EXPECT_EQ(shown(picture), nullptr) << i;
            ASSERT_TRUE(shown(none)) << i;
            EXPECT_EQ(shown(none)->property("text").toString(), "none yet");
        }
    }
    EXPECT_EQ(pictures, 1);
}

// While the filmers cannot be had, the picker says why; a reason that grows or shrinks by a line (the network's
// error comes and goes) leaves the tab bar and the player where staff aim at them.
TEST_F(ReviewWindowTest, AReasonOfAnotherLengthLeavesTheTabsAndThePlayerInPlace) {
    filmers->known.clear();
    const std::string reasons[] = {
        "Not signed in.",
        "The request failed due to a network error: Connection refused",
        "The request failed due to a network error: Host api.example.com not found after waiting on the network "
        "for a long while, and the retry failed as well with the same error as before",
        "Received a not OK status code: 403",
    };
    filmers->failure = reasons[0];
    reviewFinishedJump();
    auto* column = shell->reviewColumn();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("filmersUnavailable_0") && shown("reviewPlayerArea"); },
                                deadlineMs));
    const auto top = [&](const char* name) { return shown(name)->mapToScene(QPointF(0, 0)).y(); };
    const double tabs = top("reviewTabs"), player = top("reviewPlayerArea");
    std::set<int> lineCounts;
    for (const auto& reason : reasons) {
        SCOPED_TRACE(reason);
        filmers->failure = reason;
        column->filmerPickers().front()->refresh();
        ASSERT_TRUE(test::settleWindow(window));
        auto* why = shown("filmersUnavailable_0");
        ASSERT_TRUE(why);
        ASSERT_TRUE(why->property("text").toString().endsWith(QString::fromStdString(reason)));
        lineCounts.insert(why->property("lineCount").toInt());
        EXPECT_EQ(top("reviewTabs"), tabs);
        EXPECT_EQ(top("reviewPlayerArea"), player);
    }
    EXPECT_GE(lineCounts.size(), 3u) << "the reasons take different numbers of lines";
}

// Offline, the jump's filmer picked while the list was there shows by its name in the picker, beside the
// reason the list cannot be had.
TEST_F(ReviewWindowTest, OfflineTheJumpsFilmerShowsByTheNameItKept) {
    const auto ada = reviewFinishedJump();
    auto* column = shell->reviewColumn();
    test::pickFirstFilmer(*this, "filmerPicker_0");
    ASSERT_TRUE(QTest::qWaitFor([&] { return ada->filmerSelfieId() == 11; }, deadlineMs));

    filmers->known.clear();
    filmers->failure = "The request failed due to a network error: Connection refused";
    column->filmerPickers().front()->refresh();
    ASSERT_TRUE(test::settleWindow(window));
    auto* picker = shown("filmerPicker_0");
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->property("displayText").toString(), "Tia Tandem");
    ASSERT_TRUE(shown("filmersUnavailable_0"));
    EXPECT_EQ(shown("filmersUnavailable_0")->property("text").toString(),
              "Filmers could not be fetched: The request failed due to a network error: Connection refused");
}

class ComposedPreviewWindowTest : public ReviewWindowTest {
protected:
    std::map<std::string, Colour> colours; // clip file name -> its colour

    // A handcam jump: a red freefall clip and a blue landing clip with their key moments, analysed.
    ProjectRef analysedJump() {
        VideoSources::SourceList sources;
        ClipList clips;
        const std::pair<ClipType, Colour> kinds[] = {{ClipType::freefall, {220, 30, 30}},
                                                     {ClipType::landing, {30, 30, 220}}};
        for (const auto& [type, colour] : kinds) {
            auto file = footage();
            test::MediaFixtureSpec spec;
            spec.width = 640;
            spec.height = 360;
            spec.durationSeconds = 12;
            spec.audio = test::FixtureAudio{};
            spec.drawFrame = [colour](std::vector<uint8_t>& rgba, int width, int height, int64_t) {
                rgba.assign(static_cast<size_t>(width) * height * 4, 255);
                for (size_t i = 0; i < rgba.size(); i += 4)
                    rgba[i] = uint8_t(colour.red), rgba[i + 1] = uint8_t(colour.green), rgba[i + 2] = uint8_t(colour.blue);
            };
            test::writeMediaFixture(file->path(), spec);
            colours[file->path().filename().string()] = colour;
            clips.push_back(reviewShots::analysedClip(file, type));
        }
        sources.push_back(VideoMediaSource::make(CameraType::handcam, clips));
        auto booking = test::booking(1, "Grace Hopper");
        booking.product = Product{};
        booking.product->name = "Handcam video";
        booking.product->selfie = true;
        auto p = Project::make(VideoSources::make(sources), StillsSourceManager::make(nullptr), "Grace", booking);
        p->setRenderedInfo(RenderedInfo::make(p->id(), p->videoSources()));
        p->save();
        auto all = list.projects();
        all.push_back(p);
        list.setProjects(all);
        return p;
    }

    // The colour of the footage the composition shows alone at `time`; none in a blend or a gap.
    std::optional<Colour> footageAt(const PreviewComposition& preview, const MediaTime& time) {
        const auto* instruction = preview.video.instructionAt(time);
        if (!instruction || instruction->layers.size() != 1)
            return std::nullopt;
        const auto& layer = instruction->layers.front();
        if (layer.opacityAt(time) < 1.0f)
            return std::nullopt;
        const auto* track = preview.composition->track(layer.trackId());
        for (const auto& segment : track->segments())
            if (segment.source && !(time < segment.targetRange.start) && time < segment.targetRange.end()) {
                const auto it = colours.find(segment.source->path.filename().string());
                if (it != colours.end())
                    return it->second;
            }
        return std::nullopt;
    }
};


TEST_F(ComposedPreviewWindowTest, TheFirstTabPlaysTheComposedEditBeforeTheRenderExists) {
    analysedJump();
    open();
    ASSERT_EQ(shell->projectListVM()->projects().size(), 1u);
    const auto grace = shell->projectListVM()->projects().front();
    // Analysed; the renders not done.
    for (auto& step : processorOf(grace).steps)
        step->setStatus(step->type() == ProcessStepType::render ? StepStatus::running() : StepStatus::done(),
                        std::nullopt);
    emit grace->renderStepObservableChanged();
    grace->setProjectErrors({});

    click(shown("review_0"));
    ASSERT_EQ(shell->mainWindowVM()->display().kind, MainColumnNav::Kind::review);
    auto* column = shell->reviewColumn();
    ASSERT_FALSE(column->renderTabs().empty());
    const auto& first = column->renderTabs().front();
    EXPECT_EQ(first->stateName(), "previewing");
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->composedPlayer() != nullptr; }, deadlineMs));
    auto* player = qobject_cast<ComposedPreviewPlayer*>(first->composedPlayer());
    ASSERT_TRUE(player);
    EXPECT_GT(player->duration(), 5000);

    // The view gets the first frame, then plays on Play.
    auto* view = shown("reviewFrames");
    ASSERT_TRUE(view);
    auto* sink = view->property("videoSink").value<QVideoSink*>();
    ASSERT_TRUE(sink);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sink->videoFrame().isValid(); }, deadlineMs));
    click(shown("reviewPlayPause"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->playing() && player->position() > 1500; }, deadlineMs))
        << player->problem().toStdString();
    EXPECT_FALSE(first->showKeyPointOverview());

    // Frames the view shows are the composition's footage at their time.
    int matched = 0;
    const auto check = [&] {
        const int64_t frame = player->currentFrameIndex();
        const auto expected = footageAt(player->preview(), MediaTime::make(player->schedule().startOf(frame), 1'000'000));
        const auto got = middleColour(sink->videoFrame());
        if (!expected || !got)
            return false;
        EXPECT_NEAR(got->red, expected->red, 40) << frame;
        EXPECT_NEAR(got->blue, expected->blue, 40) << frame;
        ++matched;
        return matched >= 3;
    };
    QObject::connect(player, &ComposedPreviewPlayer::frameShown, player, [&] { check(); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return matched >= 3 || !player->playing(); }, deadlineMs));
    EXPECT_GE(matched, 3);
    const auto stats = player->stats();
    EXPECT_GT(stats.shown, 10);

    // A seek from the time line lands on that time's frame.
    click(shown("reviewPlayPause"));
    EXPECT_FALSE(player->playing());
    first->seekPlayer(1000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->currentFrameIndex() == player->schedule().frameAt(1'000'000); },
                                deadlineMs));
    EXPECT_EQ(player->position(), 1000);
}

} // namespace
} // namespace vlm
