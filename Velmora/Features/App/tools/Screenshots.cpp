// Renders the Mission Control window in its main states offscreen and writes one PNG per state into the
// given folder: loading, empty, projects in every status (active and all), an expanded row, a selection of
// two, review, edit, search, an alert, the sign-in gate, a narrow window and paused imports; the import sheets
// with the preview pane, the drive panel with a card caught in its trim; then the diagnostic windows on
// fixture files and the Status window; a jump approved on a full disk, in its row and the Status window; last
// one row in each state it changes into while shown.
// With "--seed <count>" it only writes fixture projects into the data folder and exits.
#include "DZInfo/DZInfoManager.h"
#include "Platform/Camera/FakeCameraDevice.h"
#include "Platform/Volumes/FakeVolumes.h"
#include "TYHelpers/Dependencies.h"
#include "VLMAPI/BookingsProvider.h"
#include "VLMAPI/TokenProvider.h"
#include "VLMAPI/tests/KnownFilmers.h"
#include "VLMHelpers/Defaults.h"
#include "Velmora/Features/App/FixtureProjects.h"
#include "Velmora/Features/App/ItemSearch.h"
#include "Velmora/Features/App/ShellWindows.h"
#include "Velmora/Features/App/VelmoraApp.h"
#include "Velmora/Features/App/tools/InfoShots.h"
#include "Velmora/Features/Backup/StatusItems.h"
#include "Velmora/Features/Editor/ClipEditorVM.h"
#include "Velmora/Features/MTPImports/MTPCamera.h"
#include "Velmora/Models/Folders/FolderProvider.h"
#include "Velmora/Models/Importer/ImportFolder.h"
#include "Velmora/Models/Importer/MainHardDrive.h"
#include "Velmora/Models/Project/VideoMediaSource.h"
#include "Velmora/Models/Project/VideoSources.h"
#include "tests/support/FileSizeLimit.h"
#include "TYHelpers/ToolArguments.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>

#ifdef VLM_SCREENSHOT_FIXTURES
#include "tests/support/MediaFixtures/GoProTelemetryFixture.h"
#include "tests/support/MediaFixtures/MediaFixtureWriter.h"
#include "Velmora/Features/App/tools/ReviewShots.h"
#include "Velmora/Features/App/tools/RowShots.h"
#endif

namespace {

int g_failures = 0;

// A shot that was not written: the run ends with a failure.
void failed(const std::string& what) {
    std::cerr << what << "\n";
    ++g_failures;
}

void settle(int ms = 150) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Waits until the window of that object name is shown and `ready` holds; null (and a failure) when it never came.
QQuickWindow* waitForWindow(const char* objectName, const std::function<bool()>& ready = [] { return true; }) {
    QQuickWindow* found = nullptr;
    for (int i = 0; i < 1500 && (!found || !ready()); ++i) {
        settle(20);
        for (auto* w : QGuiApplication::topLevelWindows())
            if (w->objectName() == objectName && w->isVisible())
                found = qobject_cast<QQuickWindow*>(w);
    }
    if (!found)
        failed(std::string("the window ") + objectName + " did not open");
    return found;
}

// The window of that object name once shown and ready, written to `file`; false when it never came.
bool shotOfWindow(const char* objectName, const std::function<bool()>& ready, const QString& file) {
    auto* found = waitForWindow(objectName, ready);
    if (!found)
        return false;
    settle(300);
    if (!found->grabWindow().save(file))
        failed("could not write " + file.toStdString());
    return true;
}

#ifdef VLM_SCREENSHOT_FIXTURES
// Clicks the shown item of that class and text (a menu bar entry, a menu item) as a user would; false (and a
// failure) when there is none.
bool clickMenuItem(QQuickWindow& window, const char* className, const QString& text) {
    QQuickItem* found = nullptr;
    for (int i = 0; i < 100 && !found; ++i) {
        settle(20);
        for (auto* item : window.findChildren<QQuickItem*>())
            if (item->inherits(className) && item->isVisible() && item->property("text").toString() == text)
                found = item;
    }
    if (!found) {
        failed("no " + text.toStdString() + " to click");
        return false;
    }
    const QPointF at = found->mapToScene(QPointF(found->width() / 2, found->height() / 2));
    for (const auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, at, window.mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &event);
    }
    settle(500); // the menu's opening transition
    return true;
}
#endif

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
    shell.importListVM()->setShowImportPicker(true);
    auto* picker = shell.importSheets()->picker();
    if (!picker) {
        failed("the import picker did not open");
        return;
    }
    picker->clickFile(0, vlm::ImportPickerSheet::Click);
    picker->clickFile(2, vlm::ImportPickerSheet::Range);
    settle(2500);
    shot("17-import-picker");
    picker->chooseFolder(2);
    settle(1500);
    shot("18-import-picker-failed-folder");

    // The preview pane on that folder's movie, paused a second in (its frames where it cannot play).
    QObject* pane = nullptr;
    for (auto* w : QGuiApplication::topLevelWindows())
        if (auto* view = w->objectName() == "missionControl" ? w->findChild<QObject*>("importPicker") : nullptr)
            pane = view->findChild<QObject*>("previewPane");
    if (pane) {
        QMetaObject::invokeMethod(pane, "show", Q_ARG(QVariant, QStringLiteral("2026_1216_1710#LATE")),
                                  Q_ARG(QVariant, QStringLiteral("GX010042.MP4")), Q_ARG(QVariant, true));
        auto* player = pane->findChild<QObject*>("previewPlayer");
        for (int i = 0; i < 500 && player && player->property("position").toLongLong() < 1000 &&
                        !pane->property("playbackFailed").toBool();
             ++i)
            settle(10);
        if (player)
            QMetaObject::invokeMethod(player, "pause");
        settle(1500);
        shot("18b-preview-pane");
        QMetaObject::invokeMethod(pane, "close");
        settle();
    } else {
        failed("the picker has no preview pane");
    }
    picker->cancel();
    settle();
}

// The free space of one card, far below the trim goal (so the trim takes every imported file), that holds the
// card's reads while told to: the trim then waits at its first look until released. Every other folder reads
// the free space as the screenshots have it.
class HeldCardSpace {
public:
    explicit HeldCardSpace(std::filesystem::path card)
        : m_card(std::move(card)), m_live(vlm::Dependencies::get<vlm::FreeSpaceReaderKey>()) {}
    vlm::FreeSpaceReaderKey::Value reader() {
        return [this](const std::filesystem::path& path) -> std::optional<std::int64_t> {
            std::error_code ec;
            if (!std::filesystem::equivalent(path, m_card, ec))
                return m_live(path);
            std::unique_lock lock(m_mutex);
            m_waiting = m_hold;
            m_released.wait(lock, [this] { return !m_hold; });
            m_waiting = false;
            return 1'000'000'000;
        };
    }
    void hold() {
        std::lock_guard lock(m_mutex);
        m_hold = true;
    }
    void release() {
        {
            std::lock_guard lock(m_mutex);
            m_hold = false;
        }
        m_released.notify_all();
    }
    bool waiting() {
        std::lock_guard lock(m_mutex);
        return m_waiting;
    }

private:
    std::filesystem::path m_card;
    vlm::FreeSpaceReaderKey::Value m_live;
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_hold = false;
    bool m_waiting = false;
};

// The drive status panel: a card importing, one being trimmed, one full of files, one failed and a read-only
// card. The one being trimmed is a real automatic import from a card mounted through the fake volume layer, with
// the trim setting on, caught while its trim waits on the card's free space: its row shows the import's progress.
template <class Shot>
void drivePanel(vlm::VelmoraApp& shell, Shot& shot) {
    static QTemporaryDir cards;
    const auto cardsRoot = std::filesystem::path(cards.path().toStdString());
    using Case = vlm::DriveVM::State::Case;

    const auto trimRoot = cardsRoot / "HERO11";
    for (int i = 1; i <= 4; ++i)
        writeClip(trimRoot / "DCIM" / "100GOPRO" / ("GX01000" + std::to_string(i) + ".MP4"), 1, i);
    auto volumes = std::make_shared<vlm::FakeVolumes>();
    const auto mounted = volumes->mount(trimRoot);
    HeldCardSpace space(trimRoot);
    vlm::Dependencies::Override<vlm::VolumeSourceKey> volumeOverride(volumes);
    vlm::Dependencies::Override<vlm::FreeSpaceReaderKey> spaceOverride(space.reader());
    const auto deleteMode = vlm::Defaults::deleteModeAfterImport.read();
    vlm::Defaults::deleteModeAfterImport.write(vlm::DriveDeleteMode::trim);
    vlm::DriveRef trimDrive;
    [](vlm::MediaVolume volume, vlm::DriveRef& out) -> QCoro::Task<void> {
        auto making = vlm::Drive::make(std::move(volume));
        out = co_await std::move(making);
    }(vlm::MediaVolume::fromMount(mounted.mountPoint, mounted.device, false), trimDrive);
    for (int i = 0; i < 500 && !trimDrive; ++i)
        settle(10);
    vlm::DriveVMRef trimming;
    QMetaObject::Connection held;
    if (trimDrive) {
        // Imported into the data folder but shown in no list: the import list's own shot stays as it is.
        trimming = std::make_shared<vlm::DriveVM>(trimDrive, nullptr);
        held = QObject::connect(trimming.get(), &vlm::DriveVM::stateChanged, trimming.get(), [&space, vm = trimming.get()] {
            if (vm->state().c == Case::imported)
                space.hold();
        });
        trimming->checkForPossibleImport();
        for (int i = 0; i < 1000 && !space.waiting() && trimming->importRunning(); ++i)
            settle(10);
    }
    if (!trimming || !space.waiting())
        failed("the card HERO11 never reached its trim: " + (trimming ? trimming->state().text() : "no drive"));

    const std::pair<const char*, vlm::DriveVM::State> states[] = {
        {"GOPRO 7", vlm::DriveVM::State::of(Case::importing)},
        {"INSTA", vlm::DriveVM::State::of(Case::tooManyFiles)},
        {"DJI", vlm::DriveVM::State::error("The card could not be read", std::chrono::system_clock::now())},
        {"LOCKED", vlm::DriveVM::State::of(Case::ready)},
    };
    std::vector<vlm::DriveVMRef> vms;
    for (const auto& [name, state] : states) {
        const auto root = cardsRoot / name;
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
        if (trimming && vms.size() == 1)
            vms.push_back(trimming);
    }
    shell.importSheets()->drives()->setDriveVMs(vms);

    // Cameras over USB in the list's order (by name): one done, one importing, one that went away mid-import.
    using Kind = vlm::MTPCamera::State::Kind;
    const std::tuple<const char*, const char*, vlm::MTPCamera::State, bool> cameras[] = {
        {"C3441325045679", "HERO10 Black", vlm::MTPCamera::State::of(Kind::deleted), false},
        {"C3441325045678", "HERO11 Black", vlm::MTPCamera::State::of(Kind::importing), false},
        {"C3441325045680", "HERO12 Black", vlm::MTPCamera::State::error("Camera disconnected during import"), true},
    };
    std::vector<vlm::MTPCameraRef> entries;
    for (const auto& [serial, name, state, gone] : cameras) {
        auto device = std::make_shared<vlm::FakeCameraDevice>(vlm::CameraDeviceInfo{serial, name, 0x2672, 89, "1:4"});
        auto entry = vlm::MTPCamera::make(vlm::Camera::make(device));
        entry->setState(state);
        if (gone)
            entry->setDisconnectedAt(std::chrono::system_clock::now());
        entries.push_back(entry);
    }
    shell.importSheets()->cameras()->setCameras(entries);
    shot("19-drive-and-camera-status");

    // The trim goes on: the card ends trimmed and ejected, its row without the progress.
    space.release();
    for (int i = 0; i < 1000 && trimming && trimming->importRunning(); ++i)
        settle(10);
    if (trimming && trimming->state().c != Case::trimmed)
        failed("the card HERO11 ended as " + trimming->state().text());
    else
        shot("19b-drive-trimmed");
    QObject::disconnect(held);
    vlm::Defaults::deleteModeAfterImport.write(deleteMode);
    shell.importSheets()->drives()->setDriveVMs(std::nullopt);
    shell.importSheets()->cameras()->setCameras(std::nullopt);
}

} // namespace

#ifdef VLM_SCREENSHOT_FIXTURES
// Opens the dialog or menu of that object name in the window; a failure when there is none.
void openPopup(QQuickWindow& window, const char* name) {
    auto* popup = window.findChild<QObject*>(name);
    if (!popup) {
        failed(std::string("no ") + name + " to open");
        return;
    }
    QMetaObject::invokeMethod(popup, "open");
    settle(500); // the opening transition
}

// The list of the picker of that object name, open, in the shot of that name; a failure when there is none.
template <class Shot>
void shotOfPickerList(QQuickWindow& window, const char* picker, const char* name, Shot& shot) {
    auto* item = vlm::itemSearch::inWindow(window, picker);
    auto* popup = item ? item->property("popup").value<QObject*>() : nullptr;
    if (!popup) {
        failed(std::string("the edit column shows no ") + picker);
        return;
    }
    QMetaObject::invokeMethod(popup, "open");
    settle(500); // the popup's opening transition
    shot(name);
    QMetaObject::invokeMethod(popup, "close");
    settle(300);
}

// The menu of the first row of that name, placed at `at` over the row and opened (Menu.popup() takes script
// arguments only), then closed again.
template <class Shot>
void shotOfRowMenu(QQuickWindow& window, const char* rowName, const char* menuName, QPoint at, const char* name,
                   Shot& shot) {
    auto* row = vlm::itemSearch::inWindow(window, rowName);
    auto* menu = row ? row->findChild<QObject*>(menuName) : nullptr;
    if (!menu) {
        failed(std::string("the ") + rowName + " has no menu");
        return;
    }
    menu->setProperty("x", at.x());
    menu->setProperty("y", at.y());
    QMetaObject::invokeMethod(menu, "open");
    settle(500);
    if (!menu->property("visible").toBool())
        failed(std::string("the ") + rowName + "'s menu did not open");
    shot(name);
    QMetaObject::invokeMethod(menu, "close");
    settle(500);
}

void closePopup(QQuickWindow& window, const char* name) {
    if (auto* popup = window.findChild<QObject*>(name))
        QMetaObject::invokeMethod(popup, "close");
    settle(500);
}

// The sidebar's clip rows and the bottom row's switches on the edit jump: the jump kept off the TV with the
// customer's sound off; a missing, a damaged and an added clip, the missing one in the editor; the row menu, the reveal warning, Add File's
// choice and the source removal; a booking Reception excluded; the smallest window and a large one; the two
// sources' lists, then one after the second source is removed.
template <class Shot>
void editSidebarShots(QQuickWindow& window, vlm::MainWindowVM& nav, const vlm::ProjectRef& jump,
                      const vlm::ClipList& video, Shot& shot) {
    jump->setManuallyExcludeFromTV(true);
    if (auto* clipEditor = nav.projectEditor()->clipEditor())
        clipEditor->cycleCustomerSound();
    settle(600);
    shot("36e-edit-off-the-tv");

    const auto imported = vlm::ImportFile::make("2026_1217_0540#EDIT", "GX010004.MP4");
    writeClip(imported->path(), 7.6, 5);
    auto added = vlm::Clip::make(imported, vlm::MediaTime::seconds(7.6), vlm::CGSize{320, 180});
    added->setType(vlm::ClipType::canopy);
    added->setDuplicate(vlm::ClipDuplicateType::imported);
    auto missing = vlm::Clip::make(vlm::ImportFile::make("2026_1217_0540#EDIT", "GX010005.MP4"), vlm::MediaTime::seconds(21.3),
                                   vlm::CGSize{320, 180});
    missing->setType(vlm::ClipType::exitInterview);
    missing->setMissing(true);
    vlm::ClipIntegrityReport damage;
    damage.videoRegions.push_back({1, 2, vlm::CorruptRegion::Reason::decodeFailed});
    missing->setIntegrityReport(damage);
    video.front()->setIntegrityReport(damage);
    jump->videoSources()->sources()[1]->setClips({video.front(), added, missing});
    settle(800);
    shot("36f-edit-clip-rows");
    // The missing clip in the editor: its player says so, as its row does.
    const auto wasShown = nav.projectEditor()->displayedClip();
    nav.projectEditor()->setDisplayedClip(missing);
    settle(1200);
    if (auto* notice = vlm::itemSearch::inWindow(window, "playerFileMissing"); !notice || !notice->isVisible())
        failed("the editor does not say the clip's file is missing");
    shot("36r-edit-missing-clip");
    // Its file back (a card reader that dropped for a second): shown again, neither the row nor the player
    // says it is missing, and the player shows it.
    writeClip(missing->path(), 21.3, 6);
    nav.projectEditor()->setDisplayedClip(wasShown);
    settle(600);
    nav.projectEditor()->setDisplayedClip(missing);
    for (int i = 0; i < 300 && !vlm::itemSearch::inWindow(window, "editorTrimmer"); ++i)
        settle(20);
    settle(1200);
    if (auto* notice = vlm::itemSearch::inWindow(window, "playerFileMissing"); missing->missing() || (notice && notice->isVisible()))
        failed("the editor still says the file that is back is missing");
    shot("36s-edit-missing-clip-back");
    nav.projectEditor()->setDisplayedClip(wasShown);
    settle(1200);
    // Gone again for the shots that follow.
    std::filesystem::remove(missing->path());
    missing->setMissing(true);
    settle(600);

    if (vlm::itemSearch::inWindow(window, "clipRow1_1"))
        shotOfRowMenu(window, "clipRow1_1", "clipMenu", QPoint(40, 30), "36g-edit-clip-menu", shot);
    else
        failed("the edit column shows no added clip");
    openPopup(window, "showSourceAlert");
    shot("36h-edit-show-source");
    closePopup(window, "showSourceAlert");
    openPopup(window, "addFileChoice");
    shot("36i-edit-add-file");
    closePopup(window, "addFileChoice");
    openPopup(window, "removeSourceAlert");
    shot("36j-edit-remove-source");
    closePopup(window, "removeSourceAlert");

    vlm::Booking booking;
    booking.id = 77;
    booking.name = "Grace Hopper (Videographer)";
    booking.showPublicly = false;
    jump->setBooking(booking);
    settle(600);
    shot("36k-edit-reception-excluded");

    vlm::screenshots::sizeShots(window, "36l-edit", shot, [](int ms) { settle(ms); });

    // The clip type's segments in the smallest window (icons only where the names do not fit).
    const QSize before = window.size();
    window.resize(window.minimumWidth(), window.minimumHeight());
    settle(800);
    shot("36m-edit-type-picker-smallest");
    window.resize(before);
    settle(800);

    // The two sources' lists sharing the column (the first two shares of its height, the second one); then the
    // second source removed and the first list filling the column.
    auto* first = vlm::itemSearch::inWindow(window, "sourceList0");
    auto* second = vlm::itemSearch::inWindow(window, "sourceList1");
    if (!first || !second || std::abs(first->height() - 2 * second->height() - 20) > 2)
        failed("the edit column does not share its height between the two sources' lists");
    shot("36n-edit-two-sources");
    nav.projectEditor()->removeSource(1);
    settle(800);
    if (vlm::itemSearch::inWindow(window, "sourceList1"))
        failed("the removed source's list is still shown");
    shot("36o-edit-one-source");
}
#endif

constexpr const char* kUsage = "usage: velmora-screenshots <output folder> | --seed <count>";

int main(int argc, char** argv) {
    if (const auto exit = vlm::tools::checkArguments(argc, argv, kUsage, {{"--seed", true}}))
        return *exit;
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
        std::cerr << kUsage << "\n";
        return 2;
    }
    const QString out = args[1];
    QDir().mkpath(out);

    auto tokens = std::make_shared<vlm::DummyTokenProvider>(vlm::DummyTokenProvider::placeholderToken);
    vlm::Dependencies::Override<vlm::TokenProviderKey> tokenOverride(tokens);
    vlm::Dependencies::Override<vlm::BookingsProviderKey> bookings(std::make_shared<vlm::test::KnownFilmers>(vlm::Filmer::dummies()));
    // The imports see a disk with room whatever this machine has left, so every picture shows its own state
    // (a nearly full disk made the nothing-to-import alert the low-space one).
    vlm::Dependencies::Override<vlm::FreeSpaceReaderKey> roomyDisk(
        [](const std::filesystem::path&) { return std::optional<std::int64_t>(500'000'000'000); });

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
            failed("could not write " + file.toStdString());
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
#ifdef VLM_SCREENSHOT_FIXTURES
    reviewShots::reviewAndEditOfARow(shell, window, shot, settle, failed);
#else
    rows->review(3);
    shot("07-review");
    rows->edit(4);
    shot("08-edit");
#endif
    nav->showInfo();
    list->setSearch("grace");
    shot("09-search");
    list->setSearch("zzz");
    shot("10-search-no-matches");
    list->setSearch("");
    shell.alert()->set(vlm::AlertMessage{"Doh!", "That booking is already assigned"});
    shot("11-alert");
    shell.alert()->dismiss();
    // Import > From a Folder on a folder with nothing the importer takes.
    {
        const auto empty = std::filesystem::temp_directory_path() / "velmora-screenshots-0412-Smith";
        std::filesystem::create_directories(empty);
        std::ofstream(empty / "notes.txt") << "notes";
        shell.importFromFiles({QUrl::fromLocalFile(QString::fromStdString(empty.string()))});
        for (int i = 0; i < 100 && !shell.alert()->shown(); ++i)
            settle(100);
        if (shell.alert()->shown())
            shot("11b-nothing-to-import");
        else
            failed("the nothing-to-import alert did not show");
        shell.alert()->dismiss();
        std::error_code ec;
        std::filesystem::remove_all(empty, ec);
    }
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
    // A row's menu: its import folder in the file manager.
    shotOfRowMenu(*window, "importRow", "importRowMenu", QPoint(160, 0), "15b-import-row-menu", shot);
    importSheets(shell, shot);
    drivePanel(shell, shot);

    // The manual import: where from ("From Previous Imports" opens the picker shot above).
    shell.importListVM()->setShowImportChoice(true);
    shot("20-import-choice");
    shell.importListVM()->setShowImportChoice(false);

    // A new favourite: the sheet that asks what was great.
    rows->review(0);
    shell.toggleFavouriteOfDisplayed();
    if (auto* sheet = shell.favourites()->sheet()) {
        sheet->setComment("Perfect exit, huge smiles under canopy");
        shot("21-favourite-sheet");
        sheet->close();
    } else {
        failed("the favourite sheet did not open");
    }
    nav->showInfo();
#ifdef VLM_SCREENSHOT_FIXTURES
    reviewShots::run(shell, window, shot, settle, failed);
#endif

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
    if (auto* settingsWindow = waitForWindow("settingsWindow")) {
        const char* names[] = {"dropzone", "edit", "video-processing", "image-processing", "drives", "video-server",
                               "edge-cases"};
        for (int i = 0; i < 7; ++i) {
            QMetaObject::invokeMethod(settingsWindow, "showTab", Q_ARG(QVariant, i));
            settle(i == 2 || i == 3 ? 400 : 150);
            const auto file = out + QStringLiteral("/%1-settings-%2.png").arg(22 + i).arg(names[i]);
            if (!settingsWindow->grabWindow().save(file))
                failed("could not write " + file.toStdString());
            written << file;
        }
        settingsWindow->resize(400, 500);
        settle();
        const auto narrow = out + "/29-settings-smallest.png";
        if (!settingsWindow->grabWindow().save(narrow))
            failed("could not write " + narrow.toStdString());
        written << narrow;
        settingsWindow->resize(900, 800);
        tokens->setToken(std::nullopt);
        shell.loginGate()->refresh();
        settle(600);
        const auto gated = out + "/30-settings-sign-in.png";
        if (!settingsWindow->grabWindow().save(gated))
            failed("could not write " + gated.toStdString());
        written << gated;
        tokens->setToken(vlm::DummyTokenProvider::placeholderToken);
        shell.loginGate()->refresh();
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
    if (shotOfWindow("soundLevelsWindow", [&] { return !levels->isLoading(); }, out + "/31-sound-levels.png"))
        written << out + "/31-sound-levels.png";
#endif
#ifdef VLM_SCREENSHOT_FIXTURES
    // Clip Corruption on a jump of three clips, two of them damaged (video, then audio).
    {
        const auto imports = vlm::importsFolder()->path();
        const std::string name = "2026_1217_0500#DAMAGE";
        const auto source = imports / name / "GX010001.MP4";
        std::filesystem::create_directories(source.parent_path());
        vlm::test::MediaFixtureSpec clip;
        clip.width = 160;
        clip.height = 90;
        clip.durationSeconds = 4;
        clip.audio = vlm::test::FixtureAudio{};
        vlm::test::writeMediaFixture(source, clip);
        vlm::test::writeCorruptedCopy(source, imports / name / "GX010002.MP4", 1.5, 4);
        vlm::test::writeCorruptedCopy(source, imports / name / "GX010010.MP4", 1.0, 4, 3, vlm::test::FixtureTrackKind::audio);
        vlm::ClipList clips;
        for (const char* file : {"GX010010.MP4", "GX010001.MP4", "GX010002.MP4"})
            clips.push_back(vlm::Clip::make(vlm::ImportFile::make(name, file), vlm::MediaTime::seconds(4), vlm::CGSize{160, 90}));
        auto jump = vlm::Project::make(
            vlm::VideoSources::make({vlm::VideoMediaSource::make(vlm::CameraType::handcam, clips)}), nullptr,
            std::string("Damaged footage"), std::nullopt);
        nav->setDisplay(vlm::MainColumnNav::edit(jump));
        auto* check = shell.showClipCorruption();
        const auto file = out + "/32-clip-corruption.png";
        if (shotOfWindow("clipCorruptionWindow", [&] { return check->state() == vlm::MediaIntegrityVM::State::finished; }, file))
            written << file;
        // The Debug menu over the same jump.
        if (clickMenuItem(*window, "QQuickMenuBarItem", "Debug")) {
            shot("32b-debug-menu");
            for (auto* item : window->findChildren<QQuickItem*>())
                if (item->inherits("QQuickMenuBarItem") && item->property("text").toString() == "Debug")
                    if (auto* menu = item->property("menu").value<QObject*>())
                        QMetaObject::invokeMethod(menu, "close");
            settle(500); // the menu's closing transition
        }
    }
    // Accelerometer Levels on a GoPro clip: standing, a freefall, the opening shock, the canopy ride.
    {
        const auto movie = std::filesystem::path(fixtures.path().toStdString()) / "GX010077.MP4";
        vlm::test::writeGoProMovie(movie, vlm::test::accelPayloads(40, [](double t) {
            return t < 6 ? 9.8 + std::sin(t * 3) : t < 19 ? 3.0 + std::sin(t * 5) : t < 24 ? 22.0 - (t - 19) : 9.8;
        }));
        auto* levels = shell.showAccelerometerLevels(QString::fromStdString(movie.string()));
        levels->setPlayheadSeconds(12);
        const auto file = out + "/33-accelerometer-levels.png";
        if (shotOfWindow("accelerometerLevelsWindow", [&] { return !levels->isLoading(); }, file))
            written << file;
    }
    // Clip Analysis on a canopy clip of a jump open for editing: a canopy stretch, some of it unsure.
    {
        const std::string name = "2026_1217_0520#CANOPY";
        const auto file = vlm::ImportFile::make(name, "GX010031.MP4");
        std::filesystem::create_directories(file->path().parent_path());
        writeClip(file->path(), 2, 4);
        std::ofstream(std::filesystem::path(file->path()).replace_extension(".qr.txt")) << "";
        std::vector<vlm::FrameAnalysis> frames;
        for (int i = 0; i < 90; ++i) {
            vlm::FrameAnalysis f;
            f.actualSeconds = i * vlm::ClipAnalysis::interval;
            const bool canopy = i >= 10 && i < 75;
            const float sure = canopy ? 0.55f + 0.4f * float((i * 37) % 10) / 10.0f : 0.3f + 0.5f * float((i * 13) % 10) / 10.0f;
            f.modelClassifications["scenes"] = {canopy ? "h_canopy" : (i < 10 ? "h_freefall" : "h_landed"), sure};
            f.modelClassifications["landing.handcam"] = {i >= 75 ? "after" : "before", 0.9f};
            frames.push_back(std::move(f));
        }
        file->setAnalysisState(vlm::ImportFile::AnalysisState::loadedClip(
            std::make_shared<vlm::ClipAnalysis>(std::move(frames), vlm::CGSize{1920, 1080})));
        auto clip = vlm::Clip::make(file, vlm::MediaTime::seconds(45), vlm::CGSize{1920, 1080});
        clip->setType(vlm::ClipType::canopy);
        auto jump = vlm::Project::make(
            vlm::VideoSources::make({vlm::VideoMediaSource::make(vlm::CameraType::handcam, {clip})}), nullptr,
            std::string("Canopy ride"), std::nullopt);
        nav->setDisplay(vlm::MainColumnNav::edit(jump));
        auto* analysis = shell.showClipAnalysis(QString::fromStdString(file->path().string()));
        const auto shotFile = out + "/34-clip-analysis.png";
        if (shotOfWindow("clipAnalysisWindow", [&] { return !analysis->isLoading(); }, shotFile))
            written << shotFile;
    }
    // The Edit column on a jump of two cameras: a trimmed clip with two censor ranges, its problems; the
    // camera picker open; a turned clip; the locked (approved) state.
    {
        const std::string name = "2026_1217_0540#EDIT";
        vlm::ClipList hand;
        vlm::ClipList video;
        for (int i = 1; i <= 3; ++i) {
            const auto file = vlm::ImportFile::make(name, "GX01000" + std::to_string(i) + ".MP4");
            writeClip(file->path(), 12, i);
            auto clip = vlm::Clip::make(file, vlm::MediaTime::seconds(12), vlm::CGSize{320, 180});
            clip->setType(i == 1 ? vlm::ClipType::introInterview : i == 2 ? vlm::ClipType::freefall : vlm::ClipType::landing);
            clip->syncInterestPoints(); // the points its type has, for the pickers
            (i == 3 ? video : hand).push_back(clip);
        }
        auto jump = vlm::Project::make(
            vlm::VideoSources::make({vlm::VideoMediaSource::make(vlm::CameraType::handcam, hand),
                                     vlm::VideoMediaSource::make(vlm::CameraType::videographer, video)}),
            nullptr, std::string("Edit me"), std::nullopt);
        // A camera below the recommendation: the sidebar's camera information in red.
        jump->videoSources()->sources()[0]->setCameraInfo(
            vlm::CameraInfo{"GoPro", "HERO9 Black", vlm::CameraInfo::Size{1920, 1080}, 30.0f});
        const auto& shown = hand[1];
        for (const auto& point : shown->interestPoints())
            point->setManualLocationSeconds(point->interestType() == vlm::InterestType::exit ? 3.0 : 9.0);
        shown->setLeftTrimSeconds(1);
        shown->setRightTrimSeconds(1.5);
        shown->setCensorRanges({std::make_shared<vlm::CensorRange>(4.0, 5.5), std::make_shared<vlm::CensorRange>(7.0, 8.0)});
        nav->setDisplay(vlm::MainColumnNav::edit(jump));
        settle(300);
        nav->projectEditor()->setDisplayedClip(shown);
        settle(1200);
        shot("36-edit-clip");
        // The clip's pickers (exit and opening) stand above its strip.
        for (const char* picker : {"interestPicker0", "interestPicker1"})
            if (!vlm::itemSearch::inWindow(*window, picker))
                failed(std::string("the edit column shows no ") + picker);
        shotOfPickerList(*window, "cameraPicker0", "36b-edit-camera-picker", shot);
        // The points' debug list under the strip, while the debug setting is on.
        vlm::Defaults::showInterestPointDebugInfo.write(true);
        settle(500);
        shot("36e-edit-interest-point-debug");
        vlm::Defaults::showInterestPointDebugInfo.write(false);
        // Playing: the pause symbol, the time running over it and the playhead moving along the row.
        if (auto* player = nav->projectEditor()->clipEditor()->trimmer()->playerVM()) {
            for (int i = 0; i < 300 && player->unableToPlay(); ++i)
                settle(20);
            player->togglePlayPause();
            for (int i = 0; i < 300 && (!player->playing() || player->currentTime() < 2.5); ++i)
                settle(20);
            shot("36f-edit-playing");
            player->togglePlayPause();
            settle(300);
        }
        // The videographer's landing, placed by the analysis: the picker's "placed automatically" mark, the
        // target and kept lengths.
        nav->projectEditor()->setDisplayedClip(video[0]);
        settle(1200);
        shot("36g-edit-automatic-point");
        // Full Reset on a jump with trims, moved points and censor ranges set by hand: the question first.
        nav->projectEditor()->startFullReset(false);
        settle(500);
        shot("36h-edit-full-reset-question");
        if (auto* question = window->findChild<QObject*>("fullResetAlert"))
            QMetaObject::invokeMethod(question, "close");
        settle(500);
        nav->projectEditor()->setDisplayedClip(shown);
        settle(1200);
        nav->projectEditor()->clipEditor()->setOrientationValue(int(vlm::Orientation::left));
        settle(1200);
        shot("36c-edit-turned-clip");
        jump->setApproved(true);
        settle(500);
        shot("36d-edit-locked");
        jump->setApproved(false);
        settle(300);
        // The type picker of a QR card clip (its label, no segments, no trim frame) and of a clip still being
        // analysed (unseen, its place kept).
        const auto type = shown->type();
        shown->setType(vlm::ClipType::qrCode);
        settle(600);
        shot("36p-edit-qr-code-clip");
        shown->setType(vlm::ClipType::undetermined);
        settle(600);
        shot("36q-edit-undetermined-clip");
        shown->setType(type);
        settle(600);
        editSidebarShots(*window, *nav, jump, video, shot);
    }
#endif
    // The info column, its sheets, the booking sheet and the photo viewer.
    vlm::screenshots::infoColumn(shell, *window, shot, [](const std::string& what) { failed(what); });

    // The Status window with its five items as a fresh start shows them.
    shell.showStatusWindow();
    if (shotOfWindow("statusWindow", [] { return true; }, out + "/35-status.png"))
        written << out + "/35-status.png";
    // The same while the web service cannot be reached: its box says why the bookings cannot be had.
    if (auto known = std::dynamic_pointer_cast<vlm::test::KnownFilmers>(vlm::Dependencies::get<vlm::BookingsProviderKey>())) {
        known->failure = "The request failed due to a network error: Connection refused";
        vlm::WebServiceStatusVM* web = nullptr;
        for (auto* item : shell.statusVM()->statusItems())
            if (auto* found = qobject_cast<vlm::WebServiceStatusVM*>(item))
                web = found;
        if (!web)
            failed("the Status window has no web service item");
        else
            web->refresh();
        const auto file = out + "/35b-status-web-service.png";
        if (shotOfWindow("statusWindow", [web] { return web && !web->problems().isEmpty(); }, file))
            written << file;
        known->failure.reset();
        if (web)
            web->refresh();
    }

    // A jump approved on a full disk (a file-size limit stands in for it, lifted only while each picture is
    // written, so the retries keep failing): its row and the Status window say that it is not saved.
    int stuckRow = 0;
    while (rows->projectAt(stuckRow) && rows->projectAt(stuckRow)->approved())
        ++stuckRow;
    if (auto stuck = rows->projectAt(stuckRow)) {
        std::optional<vlm::test::FileSizeLimit> full(std::in_place, 64);
        nav->showInfo();
        stuck->setApproved(true);
        auto write = [&](QQuickWindow& from, const char* name) {
            settle(300);
            const auto image = from.grabWindow();
            full.reset();
            const auto file = out + "/" + name + ".png";
            if (!image.save(file))
                failed("could not write " + file.toStdString());
            written << file;
            full.emplace(64);
        };
        if (rows->data(rows->index(stuckRow), vlm::ProjectListModel::SaveProblemRole).toString().isEmpty())
            failed("the approval on a full disk shows no problem in its row");
        window->requestActivate();
        write(*window, "54-row-not-saved");
        shell.showStatusWindow();
        if (auto* status = waitForWindow("statusWindow"))
            write(*status, "55-status-not-saved");
    }
#ifdef VLM_SCREENSHOT_FIXTURES
    // One row in each state it changes into while shown.
    window->requestActivate();
    vlm::screenshots::projectRow(
        shell, *window,
        [&](const QString& name, const QImage& image) {
            const auto file = out + "/" + name + ".png";
            if (!image.save(file))
                failed("could not write " + file.toStdString());
            written << file;
        },
        [](int ms) { settle(ms); }, [](const std::string& what) { failed(what); });
#endif
    for (const auto& f : written) {
        if (QFileInfo(f).size() == 0)
            failed("missing " + f.toStdString());
        std::cout << f.toStdString() << "\n";
    }
    if (written.removeDuplicates() > 0)
        failed("two shots wrote the same file");
    return g_failures == 0 ? 0 : 1;
}
