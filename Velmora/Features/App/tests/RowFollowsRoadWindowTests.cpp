// The Mission Control window while a jump runs its road: the row's status line changes at each step as the
// steps start and end, without a click.
#include "Velmora/Features/App/ShellWindows.h"
#include "Velmora/Features/App/VelmoraApp.h"
#include "Velmora/Features/App/tests/ItemTree.h"
#include "Velmora/Models/Pipeline/tests/PipelineFixtures.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

namespace vlm {
namespace {

using namespace std::chrono_literals;

TEST(RowFollowsRoadWindow, TheRowSaysEachStepOfTheRoadAsItComes) {
    test::PipelineEnv env;
    env.renderer->takes = 5s;
    auto shell = std::make_unique<VelmoraApp>(VelmoraApp::Options{.preview = true, .loadingRepaintMs = 0});
    auto engine = std::make_unique<QQmlApplicationEngine>();
    ASSERT_TRUE(shellWindows::open(*shell, *engine));
    auto* window = qobject_cast<QQuickWindow*>(engine->rootObjects().front());
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    shell->startAfterWindow();
    auto p = env.makeProject();
    shell->projectListVM()->setProjects({p});
    ASSERT_TRUE(test::spinUntil([&] { return !test::drawnRowStatus(window).isEmpty(); }));

    std::vector<std::string> seen;
    const auto look = [&] {
        const auto text = test::drawnRowStatus(window).toStdString();
        if (seen.empty() || seen.back() != text)
            seen.push_back(text);
    };
    // Each step's change is looked at in the drawn row (its delegate follows the model at once), never by clicking
    // the row.
    QObject::connect(p.get(), &Project::stepStatusChanged, window, look);
    p->startProcessingIfNeeded();
    const auto running = [&] { return test::PipelineEnv::pipeline(p)->hasSequentialProcessingTask(); };
    for (const test::Deadline deadline; running() && !deadline.passed();) {
        test::spinUntil([&] { return env.renderer->inFlight > 0 || !running(); });
        env.clock->advance(5s);
        test::runPostedWork();
        look();
    }
    test::runPostedWork();
    look();
    std::vector<std::string> reached;
    for (const auto& title : seen)
        if (title == "Analyse" || title == "Photos" || title == "Render" || title == "Upload")
            if (reached.empty() || reached.back() != title)
                reached.push_back(title);
    EXPECT_EQ(reached, (std::vector<std::string>{"Analyse", "Photos", "Render", "Upload"}))
        << ::testing::PrintToString(seen);
    engine.reset();
    shell.reset();
}

} // namespace
} // namespace vlm
