// The Review column driven on the live window: a jump whose renders are done is opened from its row, its first
// tab plays the rendered movie, the filmer is picked and Approve approves it.
#include "VLMAPI/tests/KnownFilmers.h"
#include "Velmora/Features/App/tests/WindowSettle.h"
#include "Velmora/Features/App/ShellWindows.h"
#include "Velmora/Features/App/VelmoraApp.h"
#include "Velmora/Features/MissionControl/tests/ShellFixtures.h"
#include "tests/support/MediaFixtures/MediaFixtureWriter.h"

#include <QQmlApplicationEngine>
#include <QSignalSpy>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <functional>

#include <gtest/gtest.h>

namespace vlm {
namespace {

constexpr int deadlineMs = 60000;

class ReviewWindowTest : public test::ShellEnv, public ::testing::Test {
protected:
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
    std::unique_ptr<VelmoraApp> shell;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow* window = nullptr;

    void open() {
        shell = std::make_unique<VelmoraApp>(VelmoraApp::Options{.preview = true, .loadingRepaintMs = 0});
        ASSERT_TRUE(shellWindows::open(*shell, *(engine = std::make_unique<QQmlApplicationEngine>())));
        window = qobject_cast<QQuickWindow*>(engine->rootObjects().front());
        ASSERT_TRUE(window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        shell->startAfterWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !shell->loading(); }, deadlineMs));
        ASSERT_TRUE(test::settleWindow(window));
    }
    void TearDown() override {
        engine.reset();
        shell.reset();
    }
    // The shown item of that name (each tab has its own bar, only one is shown).
    QQuickItem* shown(const QString& name) {
        std::function<QQuickItem*(QQuickItem*)> walk = [&](QQuickItem* it) -> QQuickItem* {
            if (!it || !it->isVisible())
                return nullptr;
            if (it->objectName() == name)
                return it;
            for (auto* child : it->childItems())
                if (auto* found = walk(child))
                    return found;
            return nullptr;
        };
        if (auto* found = walk(window->contentItem()))
            return found;
        for (auto* child : window->findChildren<QQuickItem*>(QString(), Qt::FindDirectChildrenOnly))
            if (auto* found = walk(child))
                return found;
        return nullptr;
    }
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
    void click(QQuickItem* it) {
        ASSERT_TRUE(it);
        QTest::mouseClick(window, Qt::LeftButton, {}, it->mapToScene(QPointF(it->width() / 2, it->height() / 2)).toPoint());
        EXPECT_TRUE(test::settleWindow(window));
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
    const auto& first = column->renderTabs().front();
    EXPECT_EQ(first->stateName(), "rendered");
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->renderedPlayer() != nullptr; }, deadlineMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("reviewPlayPause") != nullptr; }, deadlineMs));
    click(shown("reviewPlayPause"));
    auto* player = first->renderedPlayer();
    EXPECT_TRUE(QTest::qWaitFor([&] { return player->playing() && player->position() > 300; }, deadlineMs))
        << player->problem().toStdString();
    EXPECT_FALSE(first->showKeyPointOverview());

    // Approving without a filmer says so.
    click(shown("approveButton"));
    ASSERT_TRUE(column->vm()->approvalError()->shown());
    EXPECT_EQ(column->vm()->approvalError()->message(), "Please set the filmer(s).");
    column->vm()->approvalError()->dismiss();

    // The selfie picker offers the tandem instructors only.
    auto* picker = shown("filmerPicker_0");
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->property("count").toInt(), 2);
    click(picker);
    QTest::keyClick(window, Qt::Key_Down);
    QTest::keyClick(window, Qt::Key_Return);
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

} // namespace
} // namespace vlm
