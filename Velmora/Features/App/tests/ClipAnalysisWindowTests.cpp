// Debug > Show Clip Analysis on real camera clips analysed by the real vision service: the window loads the
// analysis, lays out its rows and is flipped through every model while it is shown and resized. Rows kept in the
// page's layout crashed here (SIGSEGV in the layout's rearrange, on a row already deleted).
#include "Analyser/Analyser.h"
#include "Analyser/XPCVisionClient.h"
#include "Velmora/Features/App/tests/WindowSettle.h"
#include "Velmora/Features/App/ShellWindows.h"
#include "Velmora/Features/App/VelmoraApp.h"
#include "Velmora/Features/App/tests/ItemTree.h"
#include "Velmora/Features/Diagnostics/ClipTypeVerdicts.h"
#include "Velmora/Features/MissionControl/tests/ShellFixtures.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>

namespace vlm {
namespace {

namespace fs = std::filesystem;

using test::itemNamed;


class ClipAnalysisWindow : public test::ShellEnv, public ::testing::Test {
protected:
    test::TempDir home;
    std::shared_ptr<XPCVisionClient> client;

    void SetUp() override {
        // The service inherits these: its analysis files land inside its data folder.
        serviceData = test::useServiceHome(home.path(), test::binDir(), "mirelet");
        XPCClientOptions options;
        options.serviceDirectory = test::binDir();
        options.clock = Clock::live();
        client = std::make_shared<XPCVisionClient>(options);
    }
    void TearDown() override {
        engine.reset();
        shell.reset();
        client.reset();
        test::clearServiceHome();
    }

    // The real service's analysis of the file, as the importer would have stored it.
    ClipAnalysisRef analyse(const fs::path& movie) {
        AnalyserOptions options;
        options.client = client;
        auto analyser = std::make_shared<Analyser>(test::binDir().parent_path() / "share/velmora/models",
                                                   serviceData / "analysis", options);
        return test::run(analyser->analysisForVideo(movie));
    }

    QQuickWindow* analysisWindow() const {
        for (auto* w : QGuiApplication::topLevelWindows())
            if (w->objectName() == "clipAnalysisWindow" && w->isVisible())
                return qobject_cast<QQuickWindow*>(w);
        return nullptr;
    }
    static int rowsIn(QQuickWindow* w, const char* column) {
        auto* found = itemNamed(w->contentItem(), QString::fromLatin1(column));
        if (!found)
            return -1;
        int rows = 0;
        for (auto* child : found->childItems())
            rows += child->isVisible() && child->height() > 0;
        return rows;
    }
    // The analysis window while it is shown, the main window otherwise.
    void settle() {
        auto* shown = analysisWindow();
        if (!shown)
            shown = qobject_cast<QQuickWindow*>(engine->rootObjects().front());
        ASSERT_TRUE(shown);
        EXPECT_TRUE(test::settleWindow(shown));
    }

    fs::path serviceData;
    std::unique_ptr<VelmoraApp> shell;
    std::unique_ptr<QQmlApplicationEngine> engine;
};

TEST_F(ClipAnalysisWindow, OpensOnRealClipsAndFollowsEveryModel) {
    const auto testdata = test::testdataDir();
    ASSERT_TRUE(fs::is_directory(testdata)) << "camera files expected in " << testdata;
    const std::vector<std::string> clips{"gopro/karma.mp4", "gopro/max-heromode.mp4"};

    VideoSources::SourceList sources;
    ClipList clipList;
    std::vector<std::pair<fs::path, ClipAnalysisRef>> analysed;
    for (std::size_t i = 0; i < clips.size(); ++i) {
        auto file = ImportFile::make("2026-12-17 Real", "GX01000" + std::to_string(i + 1) + ".MP4");
        fs::create_directories(file->path().parent_path());
        fs::copy_file(testdata / clips[i], file->path());
        const auto analysis = analyse(file->path());
        ASSERT_TRUE(analysis) << clips[i];
        ASSERT_FALSE(analysis->analysedModels().empty());
        file->setQrState(ImportFile::QrState::none());
        file->setAnalysisState(ImportFile::AnalysisState::loadedClip(analysis));
        clipList.push_back(Clip::make(file, MediaTime::seconds(10), std::nullopt));
        analysed.emplace_back(file->path(), analysis);
    }
    sources.push_back(VideoMediaSource::make(CameraType::handcam, clipList));
    auto p = Project::make(VideoSources::make(sources), StillsSourceManager::make(nullptr), "Real", std::nullopt);

    shell = std::make_unique<VelmoraApp>(VelmoraApp::Options{.preview = true, .loadingRepaintMs = 0});
    engine = std::make_unique<QQmlApplicationEngine>();
    ASSERT_TRUE(shellWindows::open(*shell, *engine));
    shell->startAfterWindow();
    shell->projectListVM()->setProjects({p});
    settle();

    for (const auto& [path, analysis] : analysed) {
        SCOPED_TRACE(path.filename().string());
        auto* vm = shell->showClipAnalysis(QString::fromStdString(path.string()));
        ASSERT_TRUE(test::spinUntil([&] { return !vm->isLoading() && analysisWindow(); }));
        settle();
        EXPECT_FALSE(vm->errorMessage());
        QQuickWindow* window = analysisWindow();
        ASSERT_TRUE(window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        const int models = int(vm->modelNames().size());
        EXPECT_EQ(models, int(analysis->analysedModels().size()));
        // Every model in turn while the window is resized: the rows are rebuilt, the rows they replace deleted
        // as the application's event loop deletes them, and the page laid out again.
        for (int round = 0; round < 6; ++round)
            for (int m = 0; m < models; ++m) {
                window->resize(round % 2 ? 1000 : 420 + 37 * m, round % 3 ? 900 : 300);
                vm->selectModelAt(m);
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                test::processEvents();
                EXPECT_EQ(vm->selectedModelIndex(), m);
            }
        window->resize(1000, 900);
        settle();
        EXPECT_EQ(rowsIn(window, "sceneRows"), int(vm->labelRows().size()));
        EXPECT_EQ(rowsIn(window, "verdictCards"), int(vm->verdictCards().size()));
        window->close();
        settle();
    }
}

} // namespace
} // namespace vlm

namespace vlm {
namespace {

// The Clip Analysis of a clip of the jump the window has just opened for editing finds the clip at once, before
// the clip editor has come on screen (the screenshots open it that way).
TEST_F(ClipAnalysisWindow, FindsAClipOfTheJumpOpenInTheWindowAtOnce) {
    shell = std::make_unique<VelmoraApp>(VelmoraApp::Options{.preview = true, .loadingRepaintMs = 0});
    engine = std::make_unique<QQmlApplicationEngine>();
    ASSERT_TRUE(shellWindows::open(*shell, *engine));
    shell->startAfterWindow();
    settle();
    auto file = ImportFile::make("2026-12-17 Open", "GX010031.MP4");
    fs::create_directories(file->path().parent_path());
    std::ofstream(file->path()) << "x";
    std::vector<FrameAnalysis> frames(4);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        frames[i].actualSeconds = double(i) * ClipAnalysis::interval;
        frames[i].modelClassifications["scenes"] = {"h_canopy", 0.9f};
    }
    file->setAnalysisState(
        ImportFile::AnalysisState::loadedClip(std::make_shared<ClipAnalysis>(std::move(frames), CGSize{1920, 1080})));
    auto clip = Clip::make(file, MediaTime::seconds(45), std::nullopt);
    auto jump = Project::make(VideoSources::make({VideoMediaSource::make(CameraType::handcam, {clip})}), nullptr,
                              std::string("Canopy ride"), std::nullopt);
    shell->mainWindowVM()->setDisplay(MainColumnNav::edit(jump));
    auto* vm = shell->showClipAnalysis(QString::fromStdString(file->path().string()));
    ASSERT_TRUE(test::spinUntil([&] { return !vm->isLoading(); }));
    EXPECT_EQ(vm->clipName(), "GX010031.MP4");
    EXPECT_FALSE(vm->errorMessage()) << *vm->errorMessage();
    for (auto* w : QGuiApplication::topLevelWindows())
        if (w->objectName() == "clipAnalysisWindow")
            w->close();
    settle();
}

} // namespace
} // namespace vlm
