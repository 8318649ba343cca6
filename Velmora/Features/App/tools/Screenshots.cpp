// Renders the Mission Control window in its main states offscreen and writes one PNG per state into the
// given folder: loading, empty, projects in every status (active and all), an expanded row, a selection of
// two, review, edit, search, an alert, the sign-in gate, a narrow window and paused imports; then the
// diagnostic windows on fixture files and the Status window.
// With "--seed <count>" it only writes fixture projects into the data folder and exits.
#include "TYHelpers/Dependencies.h"
#include "VLMAPI/BookingsProvider.h"
#include "VLMAPI/TokenProvider.h"
#include "Velmora/Features/App/FixtureProjects.h"
#include "Velmora/Features/App/ShellWindows.h"
#include "Velmora/Features/App/VelmoraApp.h"
#include "Velmora/Models/Importer/ImportFolder.h"

#include <QDir>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#ifdef VLM_SCREENSHOT_FIXTURES
#include "tests/support/MediaFixtures/MediaFixtureWriter.h"
#endif

namespace {

void settle(int ms = 150) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName("Velmora");
    const auto args = app.arguments();
    if (args.size() == 3 && args[1] == "--seed") {
        const auto made = vlm::fixtureProjects::write(args[2].toInt());
        std::cout << "wrote " << made.size() << " fixture projects\n";
        return 0;
    }
    if (args.size() != 2) {
        std::cerr << "usage: velmora-screenshots <output folder> | --seed <count>\n";
        return 2;
    }
    const QString out = args[1];
    QDir().mkpath(out);

    auto tokens = std::make_shared<vlm::DummyTokenProvider>(vlm::DummyTokenProvider::placeholderToken);
    vlm::Dependencies::Override<vlm::TokenProviderKey> tokenOverride(tokens);
    vlm::Dependencies::Override<vlm::BookingsProviderKey> bookings(std::make_shared<vlm::DummyBookingsProvider>());

    vlm::shellWindows::chooseStyle();
    vlm::VelmoraApp shell({.preview = true, .loadingRepaintMs = 0, .mediaServerPort = {}});
    QQmlApplicationEngine engine;
    if (!vlm::shellWindows::open(shell, engine))
        return 1;
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().front());
    QStringList written;
    auto shot = [&](const QString& name) {
        settle();
        const auto image = window->grabWindow();
        const auto file = out + "/" + name + ".png";
        if (!image.save(file))
            std::cerr << "could not write " << file.toStdString() << "\n";
        written << file;
    };

    shot("01-loading");
    shell.startAfterWindow();
    shot("02-empty");

    auto* list = shell.projectListVM();
    auto* rows = shell.projectRows();
    auto* nav = shell.mainWindowVM();
    list->setProjects(vlm::fixtureProjects::write(16));
    shot("03-projects-active");
    rows->toggleExpanded(0);
    shot("04-row-expanded");
    list->setControlMode(vlm::MissionControlMode::all);
    shot("05-projects-all");
    rows->select(1, vlm::ProjectListModel::Plain);
    rows->select(2, vlm::ProjectListModel::Toggle);
    shot("06-two-selected");
    rows->review(3);
    shot("07-review");
    rows->edit(4);
    shot("08-edit");
    nav->showInfo();
    list->setSearch("grace");
    shot("09-search");
    list->setSearch("zzz");
    shot("10-search-no-matches");
    list->setSearch("");
    shell.alert()->set(vlm::AlertMessage{"Doh!", "That booking is already assigned"});
    shot("11-alert");
    shell.alert()->dismiss();
    shell.setAutoImportTemporarilyDisabled(true);
    shot("12-imports-disabled");
    shell.setAutoImportTemporarilyDisabled(false);
    window->resize(760, 900);
    shot("13-narrow");
    window->resize(1400, 900);
    tokens->setToken(std::nullopt);
    shell.loginGate()->refresh();
    settle(600);
    shot("14-sign-in");
    tokens->setToken(vlm::DummyTokenProvider::placeholderToken);
    shell.loginGate()->refresh();
    settle(600);

    // The import list: one import still copying, one being analysed, one ready to split.
    const auto folder = [](const std::string& name, int files, int analysed, bool imported) {
        auto f = vlm::ImportFolder::makeExisting(name);
        std::vector<vlm::ImportFileRef> list;
        for (int i = 0; i < files; ++i) {
            auto file = vlm::ImportFile::make(name, "GX01000" + std::to_string(i) + ".MP4");
            file->setQrState(vlm::ImportFile::QrState::none());
            if (i < analysed)
                file->setAnalysisState(vlm::ImportFile::AnalysisState::failed());
            list.push_back(file);
        }
        f->setFiles(list);
        f->setImported(imported);
        f->copyProgress()->setRequired(10);
        f->copyProgress()->setDone(4);
        return f;
    };
    shell.importListVM()->add(folder("2026_1217_0910#A", 10, 0, false));
    auto analysing = folder("2026_1217_0820#B", 4, 1, true);
    vlm::ImportListVM::fullyAnalysed(*analysing);
    shell.importListVM()->add(analysing);
    auto ready = folder("2026_1217_0730#C", 3, 3, true);
    ready->setConversionError("Conversion Failed: the jump's clips do not share one QR code");
    shell.importListVM()->add(ready);
    shot("15-import-list");

#ifdef VLM_SCREENSHOT_FIXTURES
    // A render-like movie: a tone in the left channel, louder in the second half.
    QTemporaryDir fixtures;
    const auto movie = std::filesystem::path(fixtures.path().toStdString()) / "render.mp4";
    vlm::test::MediaFixtureSpec spec;
    spec.durationSeconds = 6;
    spec.audio = vlm::test::FixtureAudio{440, {0.9, 0.2}, 48000};
    vlm::test::writeMediaFixture(movie, spec);
    auto* levels = shell.showSoundLevels(QString::fromStdString(movie.string()));
    levels->setPlayheadSeconds(2.5);
    QQuickWindow* levelsWindow = nullptr;
    for (int i = 0; i < 200 && (!levelsWindow || levels->isLoading()); ++i) {
        settle(20);
        for (auto* w : QGuiApplication::topLevelWindows())
            if (w->objectName() == "soundLevelsWindow")
                levelsWindow = qobject_cast<QQuickWindow*>(w);
    }
    if (levelsWindow) {
        settle(300);
        const auto file = out + "/20-sound-levels.png";
        if (!levelsWindow->grabWindow().save(file))
            std::cerr << "could not write " << file.toStdString() << "\n";
        written << file;
    } else {
        std::cerr << "the Sound Levels window did not open\n";
    }
#endif
    // The Status window with its five items as a fresh start shows them.
    shell.showStatusWindow();
    QQuickWindow* statusWindow = nullptr;
    for (int i = 0; i < 100 && !statusWindow; ++i) {
        settle(20);
        for (auto* w : QGuiApplication::topLevelWindows())
            if (w->objectName() == "statusWindow" && w->isVisible())
                statusWindow = qobject_cast<QQuickWindow*>(w);
    }
    if (statusWindow) {
        settle(300);
        const auto file = out + "/21-status.png";
        if (!statusWindow->grabWindow().save(file))
            std::cerr << "could not write " << file.toStdString() << "\n";
        written << file;
    } else {
        std::cerr << "the Status window did not open\n";
    }
    for (const auto& f : written)
        std::cout << f.toStdString() << "\n";
    return 0;
}
