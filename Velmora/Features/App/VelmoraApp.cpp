#include "Velmora/Features/App/VelmoraApp.h"

#include "BetterStackLogging/BetterStack.h"
#include "DZInfo/DZInfoManager.h"
#include "Platform/Log/Log.h"
#include "TYHelpers/Build.h"
#include "TYHelpers/Dependencies.h"
#include "Tessaly/TYLogFormatter.h"
#include "Tessaly/TYLogging.h"
#include "VLMAPI/BookingsProvider.h"
#include "VLMAPI/DataFolders.h"
#include "VLMAPI/Endpoints.h"
#include "VLMAPI/JsonCoding.h"
#include "VLMHelpers/Defaults.h"
#include "Velmora/Features/App/CrashRecord.h"
#include "Velmora/Features/App/DesktopBackground.h"
#include "Velmora/Features/App/SymbolIcons.h"
#include "Velmora/Models/Folders/FolderProvider.h"
#include "Velmora/Models/Uploads/ProjectZipper.h"
#include "Velmora/Models/Uploads/UploadQueue.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QJSEngine>
#include <QLocale>
#include <QPointer>
#include <QTimer>

#include <fmt/format.h>

#include <future>

namespace vlm {

namespace {

// The converter hands its projects to the one project list.
class ProjectListAdder : public AddsProjects {
public:
    explicit ProjectListAdder(std::weak_ptr<ProjectListVM> list) : m_list(std::move(list)) {}
    void add(ProjectRef project) override {
        if (auto list = m_list.lock())
            list->add(project);
    }

private:
    std::weak_ptr<ProjectListVM> m_list;
};

} // namespace

VelmoraApp::VelmoraApp(Options options, QObject* parent) : QObject(parent), m_options(options) {}

VelmoraApp::~VelmoraApp() {
    m_settingsWindowVM.reset();
    m_importPicker.reset();
    // The task manager reads the drive list: it goes before the drives.
    m_dropzoneTaskManager.reset();
    // The drives import into the import list and the converter watches it: they go before it.
    m_drivesVM.reset();
    m_importConverter.reset();
    m_importRows.reset();
    m_importListVM.reset();
    // The model watches the list and the window state: it goes first.
    m_projectRows.reset();
}

void VelmoraApp::step(int number, const std::string& what) {
    auto line = fmt::format("Start-up {}: {}", number, what);
    VLM_LOGI(line);
    m_steps.push_back(std::move(line));
}

void VelmoraApp::slot(int number, const std::string& what) { step(number, what + " - not part of this build yet"); }

void VelmoraApp::startBeforeWindow() {
    step(1, "MainWindowVM");
    m_mainWindowVM = std::make_unique<MainWindowVM>();
    m_alert = std::make_unique<AlertSlot>();
    m_loginGate = std::make_unique<LoginGate>();
    m_reveal = std::make_shared<FileReveal>();
    // The list exists, empty, from here on so the window can show it; step 12 fills it.
    m_projectListVM = std::make_shared<ProjectListVM>();
    m_projectListVM->setMainWindowVM(m_mainWindowVM.get());
    m_projectRows = std::make_unique<ProjectListModel>(
        m_projectListVM.get(), m_mainWindowVM.get(), Dependencies::get<BookingsProviderKey>(),
        [reveal = m_reveal](const std::filesystem::path& p) { reveal->reveal(p); });
    // The sidebar's rule: the detail column follows every change of the selection.
    connect(m_mainWindowVM.get(), &MainWindowVM::selectedProjectsChanged, m_mainWindowVM.get(),
            &MainWindowVM::selectionDidChange);

    slot(2, "UpdateInfo");
    step(3, "DropzoneVM");
    m_dropzoneVM = std::make_unique<DropzoneVM>();
    step(4, "MusicLibrary");
    auto musicStore = std::make_shared<const MusicStore>(DataFolders::music());
    m_musicLibrary = std::make_unique<MusicLibrary>(musicStore);
    step(5, "MusicDownloader");
    m_musicDownloader = std::make_shared<MusicDownloader>(*musicStore);

    // No Applications folder here: every install location counts as installed.
    m_isRunningFromApplications = true;
    step(6, "isRunningFromApplications: true");

    QLocale::setDefault(QLocale(QLocale::English));
    step(7, "preferred language: en");

    const auto computerId = Defaults::computerId.read();
    Defaults::computerId.write(computerId);
    step(8, "computerId " + uuidText(computerId));

    step(9, "logging");
    auto& logging = TYLogging::shared();
    auto formatter = std::make_shared<TYLogFormatter>(false);
    BetterStackConfig remote;
    remote.token = BetterStackConfig::configuredToken();
    remote.formatter = formatter;
    if (!remote.token.empty() && !m_options.preview)
        log::Dispatcher::shared().addLogger(BetterStack::setup(remote), log::Level::info);
    logging.logAppInfo();

    try {
        DataFolders::excludeAppDataFromBackup();
        step(10, "data folder excluded from backups");
    } catch (const std::exception& e) {
        VLM_LOGE(fmt::format("Failed to exclude {} from backup: {}", DataFolders::velmora().string(), e.what()));
        step(10, "data folder not excluded from backups");
    }

    if (Build::isDebug) {
        step(11, "crash record: not in debug builds");
    } else {
        crashRecord::install(logging.logDirectory().value_or(std::filesystem::path()),
                             {{"computerId", uuidText(computerId)},
                              {"dropzone", Dependencies::get<DZInfoProviderKey>()->loggingName()}});
        step(11, "crash record on fatal signals");
    }
}

void VelmoraApp::startAfterWindow() {
    step(12, "ProjectListVM");
    const auto projectsFolder = Dependencies::get<ProjectFolderProviderKey>()->path();
    ProjectListVM::finishInterruptedChanges(projectsFolder);
    // The files are read on a worker while the window keeps drawing; the projects are then made here, with
    // the window repainted now and then.
    auto reading = std::async(std::launch::async, [] { return Project::readAll(); });
    while (reading.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    QElapsedTimer repaint;
    repaint.start();
    const int every = m_options.loadingRepaintMs;
    auto loaded = Project::makeAll(reading.get(), [&](std::size_t done, std::size_t total) {
        const double progress = total ? static_cast<double>(done) / static_cast<double>(total) : 1.0;
        if (every > 0 && repaint.elapsed() >= every) {
            m_loadingProgress = progress;
            emit loadingChanged();
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            repaint.restart();
        }
    });
    VLM_LOGI(fmt::format("Loaded {} projects", loaded.size()));
    m_projectListVM->setProjects(std::move(loaded));
    m_projectListVM->startProcessing();
    m_loading = false;
    m_loadingProgress = 1;
    emit loadingChanged();
    emit projectsLoaded();

    step(13, "BookingCoordinator");
    m_bookingCoordinator = BookingCoordinator::make(std::weak_ptr<ProjectListing>(m_projectListVM));
    m_bookingCoordinator->start();
    step(14, "ImportListVM");
    m_importListVM = std::make_unique<ImportListVM>();
    connect(this, &VelmoraApp::autoImportTemporarilyDisabledChanged, m_importListVM.get(),
            [this] { m_importListVM->setAutoImportTemporarilyDisabled(m_autoImportDisabled); });
    m_importListVM->setAutoImportTemporarilyDisabled(m_autoImportDisabled);
    m_importRows = std::make_unique<ImportRowsModel>(m_importListVM.get(), Dependencies::get<BookingsProviderKey>());
    step(15, "ImportConverter");
    m_projectAdder = std::make_shared<ProjectListAdder>(m_projectListVM);
    m_importConverter = ImportConverter::make(m_projectAdder, m_importListVM.get());
    m_importConverter->startObservingAnalysis();
    m_importConverter->convertReadyImports();
    step(16, "UploadManager");
    // A preview (screenshots) uploads nothing.
    if (!m_options.preview)
        m_uploadManager = startUploadQueue([weak = std::weak_ptr<ProjectListVM>(m_projectListVM)] {
            auto list = weak.lock();
            return list ? list->projects() : std::vector<ProjectRef>{};
        });
    step(17, "DeviceRegistrar");
    m_deviceRegistrar = DeviceRegistrar::make(Defaults::computerId.read(), DeviceKind::edit, true);
    if (!m_options.preview)
        m_deviceRegistrar->start();
    step(18, "DrivesVM");
    // A preview (screenshots) never watches the machine's volumes: a card in the slot would be imported.
    if (!m_options.preview)
        m_drivesVM = std::make_unique<DrivesVM>(m_importListVM.get());
    emit servicesStarted();
    slot(19, "LocalMediaServer on port 8900");
    slot(20, "PermissionsVM");
    slot(21, "MTPCamerasVM");
    slot(22, "BackupManager");
    step(23, "DropzoneTaskManager");
    // A preview claims no task of the web service (and watches no drive).
    if (!m_options.preview) {
        m_dropzoneTaskManager = DropzoneTaskManager::make([drives = m_drivesVM.get()] {
            return DropzoneTaskManager::backupFoldersOf(drives->drives());
        });
        m_dropzoneTaskManager->observeDriveChanges();
        m_dropzoneTaskManager->scheduleTaskChecking();
    }
    slot(24, "EvictorVM (deleter and files in use: ProjectListVM)");
    slot(25, "status items and StatusVM");
    slot(26, "update checks");

    step(27, "dropzone reload, music download, bookings refresh queued, settings migrated");
    if (!m_options.preview) {
        m_dropzoneVM->reload();
        m_musicDownloader->start();
        QTimer::singleShot(0, [] { Dependencies::get<BookingsProviderKey>()->update(); });
    }
    Defaults::migrateDeleteAfterImport();
    step(28, "started");
}

void VelmoraApp::setAutoImportTemporarilyDisabled(bool disabled) {
    if (disabled == m_autoImportDisabled)
        return;
    m_autoImportDisabled = disabled;
    emit autoImportTemporarilyDisabledChanged();
}

QString VelmoraApp::siteName() const { return Dependencies::get<EndpointsKey>()->siteRoot().host(); }

void VelmoraApp::openCurrentProjectInFileManager() {
    if (const auto p = m_mainWindowVM->currentProject())
        m_reveal->reveal(p->projectPath());
}

void VelmoraApp::selectBooking() {
    if (m_mainWindowVM->canSelectBooking())
        m_mainWindowVM->setShowBookingsSheet(true);
}

void VelmoraApp::toggleFavouriteOfDisplayed() {
    if (const auto& shown = m_mainWindowVM->display(); shown.kind != MainColumnNav::Kind::info)
        m_favourites->toggleFavourite(shown.project);
}

void VelmoraApp::openBookingsPage() { QDesktopServices::openUrl(Dependencies::get<EndpointsKey>()->bookingsManagement()); }
void VelmoraApp::openHelp() { QDesktopServices::openUrl(Dependencies::get<EndpointsKey>()->docs()); }
void VelmoraApp::openTokenPage() { QDesktopServices::openUrl(Dependencies::get<EndpointsKey>()->loginTokens()); }

void VelmoraApp::showLogs() {
    if (const auto folder = TYLogging::shared().logDirectory())
        m_reveal->reveal(*folder);
}

void VelmoraApp::showProjectsFolder() { m_reveal->reveal(DataFolders::velmora()); }

void VelmoraApp::reallocateAllProjects(bool clearAnalysis) {
    [](std::shared_ptr<ProjectListVM> list, bool clear) -> QCoro::Task<void> {
        auto run = list->reallocateAllProjects(clear);
        co_await std::move(run);
    }(m_projectListVM, clearAnalysis);
}

void VelmoraApp::saveAllScreenshots() {
    if (!m_screenshotWriter)
        return;
    [](std::shared_ptr<ProjectListVM> list, ProjectListVM::ProjectWork writer) -> QCoro::Task<void> {
        auto run = list->saveAllScreenshots(std::move(writer));
        co_await std::move(run);
    }(m_projectListVM, m_screenshotWriter);
}

void VelmoraApp::setScreenshotWriter(ProjectListVM::ProjectWork writer) {
    const bool had = bool(m_screenshotWriter);
    m_screenshotWriter = std::move(writer);
    if (had != bool(m_screenshotWriter))
        emit screenshotWriterChanged();
}

void VelmoraApp::zipSelectedProjects() {
    [](std::shared_ptr<ProjectListVM> list) -> QCoro::Task<void> {
        auto run = list->zipSelectedProjects([](ProjectRef project) -> QCoro::Task<void> {
            ProjectZipper zipper(std::move(project));
            auto zipping = zipper.run();
            co_await std::move(zipping);
        });
        co_await std::move(run);
    }(m_projectListVM);
}

void VelmoraApp::importFromFiles(const QList<QUrl>& urls) {
    if (!m_importListVM || urls.isEmpty())
        return;
    std::vector<std::filesystem::path> paths;
    for (const auto& url : urls)
        paths.emplace_back(url.toLocalFile().toStdString());
    m_importListVM->loadClipsDirectly([paths] { return std::optional(paths); });
}

ImportPickerSheetVM* VelmoraApp::makeImportPickerSheet() {
    std::weak_ptr<ImportConverter> converter = m_importConverter;
    m_importPicker = std::make_unique<ImportPickerSheetVM>(
        std::nullopt,
        [converter](std::vector<ImportFileRef> files) {
            [](std::weak_ptr<ImportConverter> weak, std::vector<ImportFileRef> files) -> QCoro::Task<void> {
                auto c = weak.lock();
                if (!c)
                    co_return;
                try {
                    auto making = c->makeProjectFrom(std::move(files), std::nullopt, ImportConverter::Origin::previousImports);
                    co_await std::move(making);
                } catch (const std::exception&) {
                    // The picker hands over and closes; a failed project is not reported there.
                }
            }(converter, std::move(files));
        },
        Dependencies::get<BookingsProviderKey>());
    QJSEngine::setObjectOwnership(m_importPicker.get(), QJSEngine::CppOwnership);
    return m_importPicker.get();
}

void VelmoraApp::setDesktopBackground() { desktopBackground::set(); }

void VelmoraApp::quit() { QCoreApplication::quit(); }

SoundLevelsVM* VelmoraApp::showSoundLevels(const QString& filePath) {
    const auto key = filePath.toStdString();
    auto& vm = m_soundLevels[key];
    const bool opened = !vm;
    if (opened)
        vm = std::make_unique<SoundLevelsVM>(std::filesystem::path(key));
    emit soundLevelsWindowRequested(vm.get(), opened);
    return vm.get();
}

SettingsWindowVM* VelmoraApp::makeSettingsWindowVM() {
    // No dropzone reload until the dropzone model is part of the application: the tab offers none.
    m_settingsWindowVM = std::make_unique<SettingsWindowVM>(m_drivesVM.get(), nullptr);
    // Handed to QML but owned here: the engine's collector must not take it.
    QJSEngine::setObjectOwnership(m_settingsWindowVM.get(), QJSEngine::CppOwnership);
    return m_settingsWindowVM.get();
}

QString VelmoraApp::icon(const QString& symbol) const { return symbolIcons::url(symbol); }

} // namespace vlm
