// Renders the Mission Control window in its main states offscreen and writes one PNG per state into the
// given folder: loading, empty, projects in every status (active and all), an expanded row, a selection of
// two, review, edit, search, an alert, the sign-in gate, a narrow window and paused imports; then the
// diagnostic windows on fixture files and the Status window.
// With "--seed <count>" it only writes fixture projects into the data folder and exits.
#include "TYHelpers/Dependencies.h"
#include "DZInfo/DZInfoManager.h"
#include "VLMAPI/BookingsProvider.h"
#include "VLMAPI/TokenProvider.h"
#include "Velmora/Features/App/FixtureProjects.h"
#include "Velmora/Features/App/ShellWindows.h"
#include "Velmora/Features/App/VelmoraApp.h"
#include "Velmora/Models/Folders/FolderProvider.h"
#include "Velmora/Models/Importer/ImportFolder.h"

#include <QDir>
#include <QFile>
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

    // The manual import: where from, then the picker of earlier imports over two seeded folders.
    {
        const auto imports = vlm::Dependencies::get<vlm::ImportFolderProviderKey>()->path();
        for (const auto& [folder, files] : std::vector<std::pair<std::string, std::vector<std::string>>>{
                 {"2026_1216_1015#B", {"GX010001.MP4", "GX010002.MP4", "GX010003.MP4"}},
                 {"2026_1217_0905#A", {"GX010011.MP4", "GX010012.MP4"}}}) {
            std::filesystem::create_directories(imports / folder);
            for (const auto& f : files)
                QFile(QString::fromStdString((imports / folder / f).string())).open(QIODevice::WriteOnly);
        }
        QFile(QString::fromStdString((imports / "2026_1216_1015#B" / "import.error.txt").string())).open(QIODevice::WriteOnly);
    }
    shell.importListVM()->setShowImportChoice(true);
    shot("16-import-choice");
    shell.importListVM()->setShowImportChoice(false);
    shell.importListVM()->setShowImportPicker(true);
    QQuickWindow* picker = nullptr;
    for (int i = 0; i < 50 && !picker; ++i) {
        settle(20);
        for (auto* w : QGuiApplication::topLevelWindows())
            if (w->objectName() == "importPickerSheet" && w->isVisible())
                picker = qobject_cast<QQuickWindow*>(w);
    }
    if (picker) {
        auto* sheetVM = picker->property("vm").value<vlm::ImportPickerSheetVM*>();
        if (sheetVM) {
            sheetVM->clickFile(0, vlm::ImportPickerSheetVM::Plain);
            sheetVM->clickFile(1, vlm::ImportPickerSheetVM::Toggle);
        }
        settle();
        const auto file = out + "/17-import-picker.png";
        if (!picker->grabWindow().save(file))
            std::cerr << "could not write " << file.toStdString() << "\n";
        written << file;
        shell.importListVM()->setShowImportPicker(false);
        settle();
    } else {
        std::cerr << "the import picker did not open\n";
    }

    // A new favourite: the sheet that asks what was great.
    rows->review(0);
    shell.toggleFavouriteOfDisplayed();
    if (auto* sheet = shell.favourites()->sheet()) {
        sheet->setComment("Perfect exit, huge smiles under canopy");
        shot("18-favourite-sheet");
        sheet->close();
    }
    nav->showInfo();

    // The Settings window, tab by tab, then behind the sign-in gate.
    vlm::Dependencies::get<vlm::DZInfoProviderKey>()->modifyInfo([](vlm::DZInfo& i) {
        i.isPlaceholder = false;
        i.name = "Skydive Example";
        i.accountName = "example";
        i.url = QUrl("https://example.com");
        i.phoneNumber = "+44 1234 567890";
        i.uploadResolution = vlm::Resolution::_1080p;
    });
    shell.openSettings();
    QQuickWindow* settingsWindow = nullptr;
    for (int i = 0; i < 50 && !settingsWindow; ++i) {
        settle(20);
        for (auto* w : QGuiApplication::topLevelWindows())
            if (w->objectName() == "settingsWindow")
                settingsWindow = qobject_cast<QQuickWindow*>(w);
    }
    if (settingsWindow) {
        const char* names[] = {"dropzone", "edit", "video-processing", "image-processing", "drives", "video-server",
                               "edge-cases"};
        for (int i = 0; i < 7; ++i) {
            QMetaObject::invokeMethod(settingsWindow, "showTab", Q_ARG(QVariant, i));
            settle(i == 2 || i == 3 ? 400 : 150);
            const auto file = out + QStringLiteral("/%1-settings-%2.png").arg(21 + i).arg(names[i]);
            if (!settingsWindow->grabWindow().save(file))
                std::cerr << "could not write " << file.toStdString() << "\n";
            written << file;
        }
        settingsWindow->resize(400, 500);
        settle();
        const auto narrow = out + "/28-settings-smallest.png";
        settingsWindow->grabWindow().save(narrow);
        written << narrow;
        settingsWindow->resize(900, 800);
        tokens->setToken(std::nullopt);
        shell.loginGate()->refresh();
        settle(600);
        const auto gated = out + "/29-settings-sign-in.png";
        settingsWindow->grabWindow().save(gated);
        written << gated;
        tokens->setToken(vlm::DummyTokenProvider::placeholderToken);
        shell.loginGate()->refresh();
    } else {
        std::cerr << "the Settings window did not open\n";
    }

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
