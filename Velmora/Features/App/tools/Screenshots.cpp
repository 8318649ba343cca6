// Renders the Mission Control window in its main states offscreen and writes one PNG per state into the
// given folder: loading, empty, projects in every status (active and all), an expanded row, a selection of
// two, review, edit, search, an alert, the sign-in gate, a narrow window and paused imports; then the
// diagnostic windows on fixture files.
// With "--seed <count>" it only writes fixture projects into the data folder and exits.
#include "TYHelpers/Dependencies.h"
#include "VLMAPI/BookingsProvider.h"
#include "VLMAPI/TokenProvider.h"
#include "Velmora/Features/App/FixtureProjects.h"
#include "Velmora/Features/App/ShellWindows.h"
#include "Velmora/Features/App/VelmoraApp.h"
#include "Velmora/Models/Folders/FolderProvider.h"
#include "Velmora/Models/Importer/ImportFolder.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <cstdio>
#include <cstdlib>
#include <fstream>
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

// A movie of the given length where fixtures can be made, else a few bytes with the name.
void writeClip(const std::filesystem::path& path, double seconds, int hue) {
    std::filesystem::create_directories(path.parent_path());
#ifdef VLM_SCREENSHOT_FIXTURES
    vlm::test::MediaFixtureSpec spec;
    spec.durationSeconds = seconds;
    spec.drawFrame = [hue](std::vector<uint8_t>& rgba, int width, int height, int64_t frame) {
        rgba.resize(std::size_t(width) * height * 4);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                auto* p = &rgba[(std::size_t(y) * width + x) * 4];
                p[0] = uint8_t((hue * 70 + x) % 256);
                p[1] = uint8_t((y * 2 + frame * 4) % 256);
                p[2] = uint8_t((hue * 40 + 120) % 256);
                p[3] = 255;
            }
    };
    vlm::test::writeMediaFixture(path, spec);
#else
    std::ofstream(path) << path.filename().string();
    (void)seconds;
    (void)hue;
#endif
}

// The splitter on a card of three jumps (each begins with its QR card), then the picker of earlier imports.
template <class Shot>
void importSheets(vlm::VelmoraApp& shell, Shot& shot) {
    const auto imports = vlm::importsFolder()->path();
    const std::string name = "2026_1217_0640#SPLIT";
    std::vector<vlm::ImportFileRef> files;
    for (int i = 1; i <= 6; ++i) {
        const auto fileName = "GX01000" + std::to_string(i) + ".MP4";
        writeClip(imports / name / fileName, 3, i);
        auto file = vlm::ImportFile::make(name, fileName);
        file->setQrState(i % 2 == 1 ? vlm::ImportFile::QrState::qr("f:jump" + std::to_string(i) + ":12:v")
                                    : vlm::ImportFile::QrState::none());
        file->setAnalysisState(vlm::ImportFile::AnalysisState::failed());
        files.push_back(file);
    }
    auto folder = vlm::ImportFolder::makeExisting(name);
    folder->setFiles(files);
    folder->setImported(true);
    folder->setNeedsIntervention(true);
    shell.importListVM()->add(folder);
    shell.importListVM()->setShowImportSplitter(folder);
    settle(2500);
    shot("16-import-splitter");
    shell.importSheets()->closeSplitter();

    // Earlier imports: photos of today, a partial import, the card above.
    const auto photos = imports / "2026_1217_0615#PHOTOS";
    std::filesystem::create_directories(photos);
    for (int i = 0; i < 3; ++i) {
        QImage image(320, 240, QImage::Format_RGB32);
        image.fill(QColor::fromHsv(i * 90, 160, 220));
        image.save(QString::fromStdString((photos / ("IMG_000" + std::to_string(i) + ".JPG")).string()));
    }
    writeClip(imports / "2026_1216_1710#LATE" / "GX010042.MP4", 2, 9);
    std::ofstream(imports / "2026_1216_1710#LATE" / "import.error.txt") << "The card was pulled.";
    shell.importSheets()->openPicker();
    auto* picker = shell.importSheets()->picker();
    picker->clickFile(0, vlm::ImportPickerSheet::Click);
    picker->clickFile(2, vlm::ImportPickerSheet::Range);
    settle(2500);
    shot("17-import-picker");
    picker->chooseFolder(2);
    settle(1500);
    shot("18-import-picker-failed-folder");
    picker->cancel();
    settle();
}

// The drive status panel: a card importing, one trimmed, one full of files, one failed and a read-only card.
template <class Shot>
void drivePanel(vlm::VelmoraApp& shell, Shot& shot) {
    static QTemporaryDir cards;
    using Case = vlm::DriveVM::State::Case;
    const std::pair<const char*, vlm::DriveVM::State> states[] = {
        {"GOPRO 7", vlm::DriveVM::State::of(Case::importing)},
        {"HERO11", vlm::DriveVM::State::of(Case::trimmed)},
        {"INSTA", vlm::DriveVM::State::of(Case::tooManyFiles)},
        {"DJI", vlm::DriveVM::State::error("The card could not be read", std::chrono::system_clock::now())},
        {"LOCKED", vlm::DriveVM::State::of(Case::ready)},
    };
    std::vector<vlm::DriveVMRef> vms;
    for (const auto& [name, state] : states) {
        const auto root = std::filesystem::path(cards.path().toStdString()) / name;
        std::filesystem::create_directories(root / "DCIM");
        vlm::DriveRef drive;
        [](vlm::MediaVolume volume, vlm::DriveRef& out) -> QCoro::Task<void> {
            auto making = vlm::Drive::make(std::move(volume));
            out = co_await std::move(making);
        }(vlm::MediaVolume(name, root, "sdx", std::string(name) == "LOCKED"), drive);
        for (int i = 0; i < 500 && !drive; ++i)
            settle(10);
        if (!drive)
            continue;
        auto vm = std::make_shared<vlm::DriveVM>(drive, shell.importListVM());
        vm->setState(state);
        vms.push_back(vm);
    }
    shell.importSheets()->drives()->setDriveVMs(vms);
    shot("19-drive-status");
    shell.importSheets()->drives()->setDriveVMs(std::nullopt);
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
    vlm::VelmoraApp shell({.preview = true, .loadingRepaintMs = 0});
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
    importSheets(shell, shot);
    drivePanel(shell, shot);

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
    for (const auto& f : written)
        std::cout << f.toStdString() << "\n";
    return 0;
}
