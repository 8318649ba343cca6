// A project's row follows its road: every step that starts or ends tells the list, so the row's status line
// moves from step to step without anyone clicking it.
#include "VLMAPI/tests/KnownFilmers.h"
#include "Velmora/Features/MissionControl/ProjectListModel.h"
#include "Velmora/Features/MissionControl/ProjectListVM.h"
#include "Velmora/Features/Structure/MainWindowVM.h"
#include "Velmora/Models/Pipeline/tests/PipelineFixtures.h"

#include <gtest/gtest.h>

namespace vlm {
namespace {

using namespace std::chrono_literals;

TEST(ProjectRowFollowsRoad, TheRowsStatusLineChangesAtEachStepWithoutAClick) {
    test::PipelineEnv env;
    env.renderer->takes = 5s; // each render runs until the test clock moves on
    MainWindowVM window;
    ProjectListVM list;
    list.setMainWindowVM(&window);
    auto filmers = std::make_shared<test::KnownFilmers>(std::vector<Filmer>{{1, "Vera"}});
    ProjectListModel model{&list, &window, filmers, [](const std::filesystem::path&) {}};
    auto p = env.makeProject();
    list.setProjects({p});
    ASSERT_EQ(model.rowCount(), 1);

    // What a view redraws: the row's first status line, read whenever the model says the row changed.
    std::vector<std::string> seen;
    const auto read = [&] {
        const auto lines = model.data(model.index(0), ProjectListModel::StatusLinesRole).toList();
        const std::string title =
            lines.isEmpty() ? std::string("-") : lines.front().toMap()["title"].toString().toStdString();
        if (seen.empty() || seen.back() != title)
            seen.push_back(title);
    };
    QObject::connect(&model, &QAbstractItemModel::dataChanged, read);
    QObject::connect(&model, &QAbstractItemModel::modelReset, read);
    read();

    p->startProcessingIfNeeded();
    env.drive(p, 5s);
    const std::vector<std::string> road{"Analyse", "Photos", "Render", "Upload"};
    std::vector<std::string> reached;
    for (const auto& title : seen)
        if (std::find(road.begin(), road.end(), title) != road.end())
            reached.push_back(title);
    EXPECT_EQ(reached, road) << "seen: " << ::testing::PrintToString(seen);
    EXPECT_EQ(seen.back(), "Upload") << "waiting for approval";
}

} // namespace
} // namespace vlm
