/*
 * Builds and owns the application's models and services in numbered, logged steps.
 * startBeforeWindow makes what the window binds to, with the project list still empty;
 * startAfterWindow fills that list and starts what depends on it, handing steps 19 to 25 to
 * startStatusServices. Later objects take raw pointers to earlier ones, so steps cannot be
 * reordered freely and the destructor takes them down in a chosen order. The preview option leaves
 * out much of the work on the network and the drives. The remaining methods mostly pass the
 * window's commands on to these models.
 */
#include "Velmora/Features/App/VelmoraApp.h"

#include "BetterStackLogging/BetterStack.h"
#include "DZInfo/DZInfoManager.h"
#include "Music/MusicHealth.h"
#include "Platform/Log/Log.h"
#include "TYHelpers/Build.h"
#include "TYHelpers/Dependencies.h"
#include "TYHelpers/ShownText.h"
#include "Tessaly/TYLogFormatter.h"
#include "Tessaly/TYLogging.h"
#include "VLMAPI/BookingsProvider.h"
#include "VLMAPI/DataFolders.h"
#include "VLMAPI/Endpoints.h"
#include "VLMAPI/JsonCoding.h"
#include "VLMHelpers/Defaults.h"
#include "VLMHelpers/FilePath.h"
#include "Velmora/Features/App/CrashRecord.h"
#include "Velmora/Features/App/DesktopBackground.h"
#include "Velmora/Features/App/SymbolIcons.h"
#include "Velmora/Features/Editor/ActiveClipEditor.h"
#include "Velmora/Features/Editor/PickerFramePrefetch.h"
#include "Velmora/Models/Config/Config.h"
#include "Velmora/Models/Folders/FolderProvider.h"
#include "Velmora/Models/Uploads/ProjectZipper.h"
#include "Velmora/Models/Uploads/UploadQueue.h"
#include "Platform/Volumes/VolumeSource.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJSEngine>
#include <QLocale>
#include <QPointer>
#include <QQmlEngine>
#include <QTimer>

#include <fmt/format.h>

namespace vlm {

namespace {

// The converter hands its projects to the one project list.
class ProjectListAdder : public AddsProjects {
public:
    // The list is held weakly, so the adder does not prolong its life. A project that arrives
    // after the list is gone is dropped.
    explicit ProjectListAdder(std::weak_ptr<ProjectListVM> list) : m_list(std::move(list)) {}
    void add(ProjectRef project) override {
        if (auto list = m_list.lock())
            list->add(project);
    }

private:
    std::weak_ptr<ProjectListVM> m_list;
};

} // namespace

// Makes no services: the two start methods do that, first startBeforeWindow and then
// startAfterWindow, which uses the models of the first without testing them for null.
VelmoraApp::VelmoraApp(Options options, QObject* parent)
    : QObject(parent), m_options(options),
      m_interestPointInfo(DefaultsBinding::make(Defaults::showInterestPointDebugInfo, this)) {}

// The order is spelled out because many of these objects hold raw pointers to one another, and the
// implicit destruction would follow the order of declaration instead. An object goes before the
// ones it points to. A member added with such a pointer needs its place here.
VelmoraApp::~VelmoraApp() {
    // The settings window was given raw pointers to the drives and the dropzone model, and the
    // update command one to the updater, so these users go before what they use.
    m_settingsWindowVM.reset();
    m_checkForUpdates.reset();
    m_updater.reset();
    // The boxes read the status items, the imports and the music: they go before them.
    m_infoBoxes.reset();
    // The status items watch the server, the drives and the project list: they go first.
    m_statusVM.reset();
    // StatusVM held plain pointers to these items; with it gone they can be destroyed in turn.
    m_bonjourStatusVM.reset();
    m_diskSpaceVM.reset();
    m_upgradeVM.reset();
    m_evictorVM.reset();
    m_backupManager.reset();
    m_permissionsVM.reset();
    // The camera panel follows the camera list: it goes first.
    m_importSheets.reset();
    m_mtpCamerasVM.reset();
    // The observer's callback calls into the media server without a null test, so it has to stop
    // before the server goes.
    m_backupRootsObserver.reset();
    m_mediaServer.reset();
    // The task manager reads the drive list: it goes before the drives.
    m_dropzoneTaskManager.reset();
    // The sheets watch the list and the drives; the drives import into the import list and the converter
    // watches it: they go before it.
    m_importSheets.reset();
    // These three objects were made with a raw pointer to the import list, so the list itself goes
    // last.
    m_drivesVM.reset();
    m_importConverter.reset();
    m_importRows.reset();
    m_importListVM.reset();
    // The model watches the list and the window state: it goes first.
    m_projectRows.reset();
    // The frames made ahead at idle priority: their thread must not outlive the application, or it ends the
    // process at idle priority.
    PickerFramePrefetch::stopAll();
}

// Logs the line and also keeps it in m_steps, so the start-up sequence can be read back later from
// the object as well as from the log.
void VelmoraApp::step(int number, const std::string& what) {
    auto line = fmt::format("Start-up {}: {}", number, what);
    VLM_LOGI(line);
    m_steps.push_back(std::move(line));
}

void VelmoraApp::slot(int number, const std::string& what) { step(number, what + " - not part of this build yet"); }

void VelmoraApp::startBeforeWindow() {
    step(1, "MainWindowVM");
    m_mainWindowVM = std::make_unique<MainWindowVM>();
    // The alert slot comes before the key refusal notice, which is given a raw pointer to it.
    m_alert = std::make_unique<AlertSlot>();
    m_keyRefusalNotice = std::make_unique<KeyRefusalNotice>(m_alert.get());
    m_loginGate = std::make_unique<LoginGate>();
    // The options may supply their own way of showing files. The pointer is shared because the row
    // models' callbacks each keep a copy of it.
    m_reveal = m_options.reveal ? m_options.reveal : std::make_shared<FileReveal>();
    // The list exists, empty, from here on so the window can show it; step 12 fills it.
    m_projectListVM = std::make_shared<ProjectListVM>();
    // The list is a shared_ptr because many later closures hold it weakly, while the window model
    // is passed as a raw pointer and must outlive its users.
    m_projectListVM->setMainWindowVM(m_mainWindowVM.get());
    m_projectRows = std::make_unique<ProjectListModel>(
        m_projectListVM.get(), m_mainWindowVM.get(), Dependencies::get<BookingsProviderKey>(),
        [reveal = m_reveal](const std::filesystem::path& p) { reveal->reveal(p); });
    m_projectsInfo = std::make_unique<ProjectsInfoVM>(m_mainWindowVM.get(), m_projectListVM);
    m_bookingSheet = std::make_unique<BookingSheetHost>(m_mainWindowVM.get());
    m_reviewPhotos = std::make_unique<ReviewPhotosHost>(m_mainWindowVM.get());
    // The sidebar's rule: the detail column follows every change of the selection.
    connect(m_mainWindowVM.get(), &MainWindowVM::selectedProjectsChanged, m_mainWindowVM.get(),
            &MainWindowVM::selectionDidChange);
    m_reviewColumn = std::make_unique<ReviewColumnVM>(
        *m_mainWindowVM,
        ReviewColumnVM::Services{*Dependencies::get<RenderViewerServicesKey>(), Dependencies::get<BookingsProviderKey>(),
                                 [this](const ProjectRef& p) {
                                     // The column exists from step 1 but the coordinator arrives
                                     // in step 13, after the projects are loaded. A booking
                                     // cleared before then finds no coordinator and does nothing.
                                     if (m_bookingCoordinator)
                                         m_bookingCoordinator->set(std::nullopt, p);
                                 }});

    step(2, "UpdateInfo");
    m_updateInfo = std::make_unique<UpdateInfo>();
    step(3, "DropzoneVM");
    m_dropzoneVM = std::make_unique<DropzoneVM>();
    step(4, "MusicLibrary");
    auto musicStore = std::make_shared<const MusicStore>(DataFolders::music());
    m_musicLibrary = std::make_unique<MusicLibrary>(musicStore);
    step(5, "MusicDownloader");
    MusicDownloadPolicy musicPolicy;
    // Plain HTTP from the local machine is accepted for music just when the options ask for it.
    musicPolicy.allowLoopbackHttp = m_options.loopbackMusic;
    m_musicDownloader = std::make_shared<MusicDownloader>(*musicStore, musicPolicy);

    // No Applications folder here: every install location counts as installed.
    m_isRunningFromApplications = true;
    step(6, "isRunningFromApplications: true");

    // Changes what a default-constructed QLocale means from here on, so text formatted through it
    // follows English rules whatever the desktop's language is.
    QLocale::setDefault(QLocale(QLocale::English));
    step(7, "preferred language: en");

    // The value is written back straight after the read: if the read supplied a default that was
    // not stored yet, the next start finds the same id. Steps 9, 11 and 17 and the media server
    // rely on it being stable.
    const auto computerId = Defaults::computerId.read();
    Defaults::computerId.write(computerId);
    step(8, "computerId " + uuidText(computerId));

    step(9, "logging");
    auto& logging = TYLogging::shared();
    auto formatter = std::make_shared<TYLogFormatter>(false);
    BetterStackConfig remote;
    remote.token = BetterStackConfig::configuredToken();
    remote.formatter = formatter;
    // Remote logging needs a configured token and stays off in previews. The logger is added
    // before logAppInfo so that what that call logs at info level or above reaches it too.
    if (!remote.token.empty() && !m_options.preview)
        log::Dispatcher::shared().addLogger(BetterStack::setup(remote), log::Level::info);
    logging.logAppInfo();

    // A failure here is logged and the start goes on, as the exclusion is a convenience for the
    // user's backups and no later step depends on it.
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
        // Runs after the logging step because it writes into the log directory; with none, it gets
        // an empty path. The id and the dropzone name are read now and handed over as text, so a
        // dropzone changed later is not reflected in them.
        crashRecord::install(logging.logDirectory().value_or(std::filesystem::path()),
                             {{"computerId", uuidText(computerId)},
                              {"dropzone", Dependencies::get<DZInfoProviderKey>()->loggingName()}});
        step(11, "crash record on fatal signals");
    }
}

void VelmoraApp::startAfterWindow() {
    step(12, "ProjectListVM");
    // Interrupted changes are finished before any project is read, so that loadAll finds the
    // folder in its settled state.
    const auto projectsFolder = Dependencies::get<ProjectFolderProviderKey>()->path();
    ProjectListVM::finishInterruptedChanges(projectsFolder);
    // The files are read on the other CPUs while the projects are made here in folder order (this thread
    // reads too when it would wait), with the window repainted now and then.
    QElapsedTimer repaint;
    repaint.start();
    // Zero or less turns the repaints off, and the progress then jumps straight to the end.
    const int every = m_options.loadingRepaintMs;
    auto loaded = Project::loadAll([&](std::size_t done, std::size_t total) {
        // An empty folder counts as complete instead of dividing by zero; 30 of 120 projects gives
        // 0.25.
        const double progress = total ? static_cast<double>(done) / static_cast<double>(total) : 1.0;
        if (every > 0 && repaint.elapsed() >= every) {
            m_loadingProgress = progress;
            emit loadingChanged();
            // Lets the window paint in the middle of loading. User input is held back because the
            // project list is still empty and the later services do not exist; timers and other
            // events can still run here, so their handlers must cope with that state.
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            repaint.restart();
        }
    });
    VLM_LOGI(fmt::format("Loaded {} projects", loaded.size()));
    // The whole set goes in at once, and processing starts after it so that it has the loaded
    // projects to work on.
    m_projectListVM->setProjects(std::move(loaded));
    m_projectListVM->startProcessing();
    // Set by hand at the end because the callback reports at intervals: the last value sent may be
    // well below 1, or none may have been sent at all.
    m_loading = false;
    m_loadingProgress = 1;
    emit loadingChanged();
    emit projectsLoaded();

    step(13, "BookingCoordinator");
    // The coordinator sees the list through a weak pointer. The projects info and the booking
    // sheet were made before the window without a coordinator and receive it here.
    m_bookingCoordinator = BookingCoordinator::make(std::weak_ptr<ProjectListing>(m_projectListVM));
    m_bookingCoordinator->start();
    m_projectsInfo->setBookingCoordinator(m_bookingCoordinator);
    m_bookingSheet->setBookingCoordinator(m_bookingCoordinator);
    step(14, "ImportListVM");
    m_importListVM = std::make_unique<ImportListVM>();
    connect(this, &VelmoraApp::autoImportTemporarilyDisabledChanged, m_importListVM.get(),
            [this] { m_importListVM->setAutoImportTemporarilyDisabled(m_autoImportDisabled); });
    // The setting can change before the import list exists, when its signal had no receiver here.
    // The connection covers later changes and this call the present value.
    m_importListVM->setAutoImportTemporarilyDisabled(m_autoImportDisabled);
    // What an import has to tell (a failure, nothing found) goes to the window's alert, once.
    connect(m_importListVM.get(), &ImportListVM::errorMessageChanged, this, [this] {
        if (auto message = m_importListVM->errorMessage()) {
            m_alert->set(std::move(*message));
            // Clearing the message is what makes it appear once. If the clearing signals again,
            // the handler runs a second time, finds no message and stops.
            m_importListVM->setErrorMessage(std::nullopt);
        }
    });
    m_importRows = std::make_unique<ImportRowsModel>(
        m_importListVM.get(), Dependencies::get<BookingsProviderKey>(),
        [reveal = m_reveal](const std::filesystem::path& p) { reveal->reveal(p); });
    step(15, "ImportConverter");
    // The converter adds through this adapter and so does not depend on the project list's type.
    // It starts observing first and then converts what is already ready, so an import that becomes
    // ready in between is not missed.
    m_projectAdder = std::make_shared<ProjectListAdder>(m_projectListVM);
    m_importConverter = ImportConverter::make(m_projectAdder, m_importListVM.get());
    m_importConverter->startObservingAnalysis();
    m_importConverter->convertReadyImports();
    step(16, "UploadManager");
    // A preview (screenshots) uploads nothing unless asked to.
    if (!m_options.preview || m_options.uploads)
        m_uploadManager = startUploadQueue([weak = std::weak_ptr<ProjectListVM>(m_projectListVM)] {
            // The queue asks for the projects afresh through this function, and gets an empty list
            // once the project list is gone.
            auto list = weak.lock();
            return list ? list->projects() : std::vector<ProjectRef>{};
        });
    step(17, "DeviceRegistrar");
    // Made in previews too, because startStatusServices passes it on outside them and its owner is
    // the same either way; just the start is held back.
    m_deviceRegistrar = DeviceRegistrar::make(Defaults::computerId.read(), DeviceKind::edit, true);
    if (!m_options.preview)
        m_deviceRegistrar->start();
    step(18, "DrivesVM");
    // A preview (screenshots) never watches the machine's volumes: a card in the slot would be imported.
    if (!m_options.preview)
        m_drivesVM = std::make_unique<DrivesVM>(m_importListVM.get());
    // Has to come after the import list, the registrar and the drives, which it reads, and before
    // the sheets and boxes below, which take pointers to the camera, status, upgrade and
    // permission models it makes.
    startStatusServices();
    m_importSheets = std::make_unique<ImportSheets>(m_importListVM.get(), m_importConverter, m_drivesVM.get(),
                                                    m_mtpCamerasVM.get(), m_reveal);
    // The sources are raw pointers, which is why the boxes are destroyed ahead of them. The
    // Bonjour status is a function instead, because the server may be absent and its status
    // changes.
    InfoBoxesVM::Sources boxes;
    boxes.music = m_musicDownloader.get();
    boxes.status = m_statusVM.get();
    boxes.upgrade = m_upgradeVM.get();
    boxes.permissions = m_permissionsVM.get();
    boxes.imports = m_importListVM.get();
    boxes.bonjour = [this] { return m_mediaServer ? BonjourStatus(int(m_mediaServer->bonjourStatus())) : BonjourStatus::unknown; };
    m_infoBoxes = std::make_unique<InfoBoxesVM>(std::move(boxes));
    if (m_mediaServer)
        m_mediaServer->addBonjourStatusListener([this] { emit m_infoBoxes->changed(); });
    // Sent once the sheets and boxes exist, so a receiver can read those models in its handler.
    // The updater is not there yet and has a signal of its own below.
    emit servicesStarted();
    // The update feed read at once and every hour; a preview asks no web address.
    m_updater = std::make_unique<UpdateFeedUpdater>(
        m_updateInfo.get(),
        UpdateFeedUpdater::Options{applicationVersion(), {}, [this](AlertMessage answer) { tellUpdateAnswer(std::move(answer)); }});
    // The command and its updater exist in previews as well, so the window can bind to them; what
    // a preview leaves out is the automatic checks.
    m_checkForUpdates = std::make_unique<CheckForUpdatesViewModel>(m_updater.get());
    emit updaterStarted();
    if (m_options.preview) {
        step(26, "update checks: not in previews");
    } else {
        step(26, "update checks");
        m_updater->startAutomaticChecks();
    }

    step(27, "dropzone reload, music download, bookings refresh queued, settings migrated");
    if (!m_options.preview) {
        m_dropzoneVM->reload();
        m_musicDownloader->start();
        // A zero timer runs when control is back in the event loop, so the bookings refresh does
        // not delay the rest of the start.
        QTimer::singleShot(0, [] { Dependencies::get<BookingsProviderKey>()->update(); });
    }
    Defaults::migrateDeleteAfterImport();
    step(28, "started");
}

void VelmoraApp::tellUpdateAnswer(AlertMessage answer) {
    // On the info page the answer is shown in that page's own box; on any other page, where that
    // box is out of sight, it goes to the window's alert.
    if (m_mainWindowVM->display().kind == MainColumnNav::Kind::info) {
        m_updateInfo->answer()->set(std::move(answer));
    } else {
        // One answer at a time: an older one left in the box is done with.
        m_updateInfo->answer()->set(std::nullopt);
        m_alert->set(std::move(answer));
    }
}

// Steps 19-25: the local media server, the permissions, the backups, eviction and the Status window's items.
void VelmoraApp::startStatusServices() {
    // The backup drives (and the retired ones, for the raw-footage search) as the drive list has them now.
    auto backupDrives = [this](bool withRetired) {
        // The drive list is read anew at each call, so a copy of this function kept by a service
        // follows drives that come and go. Without a drive model, as in previews, the result is
        // empty.
        std::vector<DriveRef> drives;
        if (m_drivesVM)
            for (const auto& drive : m_drivesVM->drives())
                if (drive->backupMode() == BackupDriveMode::backup ||
                    (withRetired && drive->backupMode() == BackupDriveMode::retired))
                    drives.push_back(drive);
        return drives;
    };

    const auto computerId = Defaults::computerId.read();
    // A preview runs the server when a port is given explicitly. It then gets the announcer from
    // the options or, failing that, a fake one, so that a preview does not announce itself by
    // default. A normal run uses the given port or the default one.
    if (m_options.preview && !m_options.mediaServerPort) {
        step(19, "LocalMediaServer: not in previews");
    } else {
        MediaServerHost::Options server;
        server.basePort = m_options.mediaServerPort.value_or(LocalMediaServer::defaultBasePort);
        if (m_options.mediaServerAnnouncer)
            server.announcer = m_options.mediaServerAnnouncer;
        else if (m_options.preview)
            server.announcer = std::make_shared<FakeServiceAnnouncer>();
        step(19, fmt::format("LocalMediaServer on port {}", server.basePort));
        m_mediaServer = std::make_unique<MediaServerHost>(
            m_projectListVM, m_options.preview ? nullptr : m_deviceRegistrar,
            [backupDrives] {
                // Retired drives count here, unlike for the backups in step 22. A drive without a
                // backup folder adds no root; a folder /mnt/a/b adds /mnt/a/b/imports.
                std::vector<std::filesystem::path> roots;
                for (const auto& drive : backupDrives(true))
                    if (const auto folder = drive->backupFolder())
                        roots.push_back(*folder / "imports");
                return roots;
            },
            computerId, server);
        m_mediaServer->startIfEnabled();
        m_mediaServer->observeSetting();
        // The search roots depend on the drive list and on each drive's backup mode, which change
        // separately: the first is followed by this connection, the second by the notification
        // observer.
        if (m_drivesVM)
            connect(m_drivesVM.get(), &DrivesVM::drivesChanged, this, [this] { m_mediaServer->refreshSearchRoots(); });
        m_backupRootsObserver = TYObserver::make(driveBackupStatusChangedNotification, nullptr,
                                                 [this](const Notification&) { m_mediaServer->refreshSearchRoots(); });
    }
    auto bonjourStatus = [this] {
        // The conversion goes by number, so the two status enums must keep matching values. The
        // function reads the server at each call, and unknown stands for no server.
        return m_mediaServer ? BonjourStatus(int(m_mediaServer->bonjourStatus())) : BonjourStatus::unknown;
    };

    step(20, "PermissionsVM");
    m_permissionsVM = std::make_unique<PermissionsVM>(
        [] { return probeRemovableVolumeAccess(*Dependencies::get<VolumeSourceKey>()); }, bonjourStatus);
    if (!m_options.preview) {
        // One check now gives a first result; the disk notifications then keep it current.
        m_permissionsVM->checkRemovableVolumeAccess();
        m_permissionsVM->startObserving({diskAppearedNotification, disksDisappearedNotification});
    }
    // Cameras plugged in by USB import into the import list, like cards.
    if (m_options.preview && !m_options.cameras) {
        step(21, "MTPCamerasVM: not in previews");
    } else {
        step(21, "MTPCamerasVM");
        m_mtpCamerasVM = std::make_unique<MTPCamerasVM>(m_importListVM.get());
    }

    step(22, "BackupManager");
    m_backupManager = std::make_unique<BackupManager>([backupDrives] {
        std::vector<BackupDrive> drives;
        // Retired drives are left out, so they receive no new backups.
        for (const auto& drive : backupDrives(false)) {
            // The file operator is captured by value, so the free-space function does not need the
            // drive object. The figure is read on the operator's own queue, and the caller waits
            // for it.
            auto files = drive->fileOperatorRef();
            drives.push_back({drive->name(), drive->backupFolder(),
                              [files] { return files->queue().sync([&] { return files->freeSpace(); }); }});
        }
        return drives;
    });
    // A preview never copies to the machine's drives.
    if (!m_options.preview)
        m_backupManager->start();
    step(23, "DropzoneTaskManager");
    // A preview claims no task of the web service (and watches no drive).
    if (!m_options.preview) {
        // The raw pointer to the drives is valid because the destructor removes the task manager
        // before the drive model.
        m_dropzoneTaskManager = DropzoneTaskManager::make([drives = m_drivesVM.get()] {
            return drives ? DropzoneTaskManager::backupFoldersOf(drives->drives()) : BackupFolders{};
        });
        m_dropzoneTaskManager->observeDriveChanges();
        m_dropzoneTaskManager->scheduleTaskChecking();
    }

    step(24, "EvictorVM");
    // The evictor reaches the projects through three functions that hold the list weakly. With the
    // list gone, deletion reports false and both sets come back empty.
    EvictorVM::ProjectList projects;
    std::weak_ptr<ProjectListVM> list = m_projectListVM;
    projects.deleteProject = [list](const std::filesystem::path& folder) {
        auto projects = list.lock();
        return projects && projects->deleteProject(folder);
    };
    projects.activeFiles = [list] {
        std::set<std::filesystem::path> files;
        if (auto projects = list.lock())
            for (const auto& [path, file] : projects->activeFiles())
                files.insert(path);
        return files;
    };
    projects.loadedProjectFolders = [list] {
        auto projects = list.lock();
        return projects ? projects->loadedProjectFolders() : std::set<std::filesystem::path>{};
    };
    m_evictorVM = std::make_unique<EvictorVM>(EvictorVM::targetForRootVolume(), std::move(projects));
    if (!m_options.preview)
        m_evictorVM->start();

    step(25, "status items and StatusVM");
    // The items are made before StatusVM, which is given plain pointers to them, and an item that
    // reads another service is made after that service.
    m_upgradeVM = std::make_unique<UpgradeVM>();
    m_diskSpaceVM = std::make_unique<DiskSpaceVM>();
    m_bonjourStatusVM = std::make_unique<BonjourPublisherStatusVM>(bonjourStatus, nullptr, nullptr, [this] {
        // Without a server the reason is empty. With one, the same text serves as the message and
        // decides whether the daemon counts as not running.
        const auto reason = m_mediaServer ? m_mediaServer->bonjourFailureReason() : std::string();
        return BonjourPublisherStatusVM::Failure{reason, BonjourPublisher::daemonNotRunning(reason)};
    });
    if (m_mediaServer)
        m_mediaServer->addBonjourStatusListener([this] {
            // One status change touches two models: the Bonjour item, and the permissions, which
            // were given the same status function and are told to have their readers look again.
            m_bonjourStatusVM->publisherStatusChanged();
            emit m_permissionsVM->removableVolumeAccessChanged();
        });
    const auto musicHealth = Dependencies::get<MusicHealthKey>();
    m_musicStatusVM = std::make_unique<MusicStatusVM>(musicHealth);
    // The jumps' problem lists say when renders would have no music: they follow the library.
    connect(musicHealth.get(), &MusicHealth::changed, this, [this] {
        if (m_projectListVM)
            for (const auto& p : m_projectListVM->projects())
                p->recomputeProblems();
    });
    // Why the bookings, filmers or the dropzone record cannot be had, where staff look for the system's
    // health.
    m_webServiceStatusVM = std::make_unique<WebServiceStatusVM>([this] {
        // Builds the lines from the present state at each call, so a problem that has passed drops
        // out by itself. No lines means neither source reports a problem.
        std::vector<std::string> lines;
        if (auto text = unavailableText(*Dependencies::get<BookingsProviderKey>(), "Bookings and filmers"))
            lines.push_back(std::move(*text));
        if (m_dropzoneVM && m_dropzoneVM->downloadFailure())
            lines.push_back("The dropzone info could not be fetched: " + *m_dropzoneVM->downloadFailure());
        return lines;
    });
    // The provider's interface is not known to be a QObject, so the signal is looked up by name at
    // run time, and a provider without it is simply not followed. The name stands here as text:
    // renaming the signal would break the link without a compile error.
    if (auto* provider = dynamic_cast<QObject*>(Dependencies::get<BookingsProviderKey>().get());
        provider && provider->metaObject()->indexOfSignal("unavailableReasonChanged()") >= 0)
        connect(provider, SIGNAL(unavailableReasonChanged()), m_webServiceStatusVM.get(),
                SIGNAL(statusChanged()));
    if (m_dropzoneVM)
        connect(m_dropzoneVM.get(), &DropzoneVM::downloadFailureChanged, m_webServiceStatusVM.get(),
                &WebServiceStatusVM::refresh);
    m_projectSavesStatusVM = std::make_unique<ProjectSavesStatusVM>([list = std::weak_ptr(m_projectListVM)] {
        auto projects = list.lock();
        return projects ? projects->projects() : std::vector<ProjectRef>{};
    });
    m_statusVM = std::make_unique<StatusVM>(std::vector<StatusItem*>{
        m_upgradeVM.get(), m_diskSpaceVM.get(), m_backupManager.get(), m_evictorVM.get(),
        m_bonjourStatusVM.get(), m_musicStatusVM.get(), m_webServiceStatusVM.get(), m_projectSavesStatusVM.get()});
    connect(m_statusVM.get(), &StatusVM::overallStatusChanged, this, &VelmoraApp::overallStatusChanged);
    // StatusVM did not exist until now, so whoever read the overall status earlier is told to read
    // it again.
    emit overallStatusChanged();
}

void VelmoraApp::setAutoImportTemporarilyDisabled(bool disabled) {
    if (disabled == m_autoImportDisabled)
        return;
    // The value is stored before the signal because the import list's handler reads the member,
    // not an argument.
    m_autoImportDisabled = disabled;
    emit autoImportTemporarilyDisabledChanged();
}

QString VelmoraApp::siteName() const { return Dependencies::get<EndpointsKey>()->siteRoot().host(); }

// Does nothing when no project is current.
void VelmoraApp::openCurrentProjectInFileManager() {
    if (const auto p = m_mainWindowVM->currentProject())
        m_reveal->reveal(p->projectPath());
}

void VelmoraApp::selectBooking() {
    if (m_mainWindowVM->canSelectBooking())
        m_mainWindowVM->setShowBookingsSheet(true);
}

void VelmoraApp::toggleFavouriteOfDisplayed() {
    // The info page shows no project, so there is nothing to mark on it.
    if (const auto& shown = m_mainWindowVM->display(); shown.kind != MainColumnNav::Kind::info)
        m_favourites->toggleFavourite(shown.project);
}

void VelmoraApp::openBookingsPage() { QDesktopServices::openUrl(Dependencies::get<EndpointsKey>()->bookingsManagement()); }
void VelmoraApp::openHelp() { QDesktopServices::openUrl(Dependencies::get<EndpointsKey>()->docs()); }
void VelmoraApp::showAbout() {
    m_alert->set(AlertMessage("About Velmora", QString::fromStdString("Velmora " + applicationVersion() + ", build " +
                                                                      Config::buildName() + ".")));
}
void VelmoraApp::openTokenPage() { QDesktopServices::openUrl(Dependencies::get<EndpointsKey>()->loginTokens()); }

void VelmoraApp::showLogs() {
    // Without a log directory the command has no effect.
    if (const auto folder = TYLogging::shared().logDirectory())
        m_reveal->reveal(*folder);
}

void VelmoraApp::showProjectsFolder() { m_reveal->reveal(DataFolders::velmora()); }

void VelmoraApp::revealFile(const QString& path) { m_reveal->reveal(path.toStdString()); }

void VelmoraApp::reallocateAllProjects(bool clearAnalysis) {
    // The lambda captures nothing on purpose: the closure is gone at the end of the statement
    // while the coroutine may still be suspended. Its parameters live in the coroutine's own
    // frame, so the list stays alive for the whole run.
    [](std::shared_ptr<ProjectListVM> list, bool clear) -> QCoro::Task<void> {
        auto run = list->reallocateAllProjects(clear);
        co_await std::move(run);
    }(m_projectListVM, clearAnalysis);
}

void VelmoraApp::saveAllScreenshots() {
    if (!m_screenshotWriter)
        return;
    // The writer is passed by value like the list, so a call to setScreenshotWriter during the run
    // does not change the one in use.
    [](std::shared_ptr<ProjectListVM> list, ProjectListVM::ProjectWork writer) -> QCoro::Task<void> {
        auto run = list->saveAllScreenshots(std::move(writer));
        co_await std::move(run);
    }(m_projectListVM, m_screenshotWriter);
}

void VelmoraApp::setScreenshotWriter(ProjectListVM::ProjectWork writer) {
    // The signal tells whether a writer exists, not which one: going from none to one emits it,
    // replacing one writer with another does not.
    const bool had = bool(m_screenshotWriter);
    m_screenshotWriter = std::move(writer);
    if (had != bool(m_screenshotWriter))
        emit screenshotWriterChanged();
}

void VelmoraApp::zipSelectedProjects() {
    [](std::shared_ptr<ProjectListVM> list) -> QCoro::Task<void> {
        auto run = list->zipSelectedProjects([](ProjectRef project) -> QCoro::Task<void> {
            // The zipper is a local of the coroutine, so it lives across the wait until its own
            // run has finished. The inner function also captures nothing, and takes its project as
            // a parameter.
            ProjectZipper zipper(std::move(project));
            auto zipping = zipper.run();
            co_await std::move(zipping);
        });
        co_await std::move(run);
    }(m_projectListVM);
}

void VelmoraApp::importFromFiles(const QList<QUrl>& urls) {
    // The import list exists from step 14 on, so files chosen earlier are ignored.
    if (!m_importListVM || urls.isEmpty())
        return;
    std::vector<std::filesystem::path> paths;
    for (const auto& url : urls)
        paths.emplace_back(url.toLocalFile().toStdString());
    // The function owns a copy of the paths, so it can be called after this method has returned.
    m_importListVM->loadClipsDirectly([paths] { return std::optional(paths); });
}

QStringList VelmoraApp::importNameFilters() const {
    QStringList patterns;
    auto add = [&](const auto& types) {
        for (const auto& type : types) {
            // The length is passed along, so the type's text need not end in a zero. Both
            // spellings are listed because name matching may heed case: mov gives *.mov and *.MOV.
            const auto ext = QString::fromUtf8(type.data(), qsizetype(type.size()));
            patterns << "*." + ext.toLower() << "*." + ext.toUpper();
        }
    };
    add(videoTypes);
    add(imageTypes);
    return {QStringLiteral("Movies and photos (%1)").arg(patterns.join(' ')), QStringLiteral("All files (*)")};
}

void VelmoraApp::fileChooserFailed(const QString& reason) {
    VLM_LOGE("The file chooser could not be opened: " + reason.toStdString());
    if (m_alert)
        m_alert->set(AlertMessage{QStringLiteral("Can't open the file chooser"),
                                  QStringLiteral("A part of the desktop the file chooser needs is missing (%1). "
                                                 "Reinstall the application's packages, or import from a card or "
                                                 "from previous imports.")
                                      .arg(reason)});
}

void VelmoraApp::setDesktopBackground() { desktopBackground::set(); }

void VelmoraApp::quit() { QCoreApplication::quit(); }

// Keeps one model per file path. The lookup adds an empty slot for a new path, which is filled at
// once, and the signal's second argument says whether the model is new. A second call for the same
// path returns the same model with false.
SoundLevelsVM* VelmoraApp::showSoundLevels(const QString& filePath) {
    const auto key = filePath.toStdString();
    auto& vm = m_soundLevels[key];
    const bool opened = !vm;
    if (opened)
        vm = std::make_unique<SoundLevelsVM>(std::filesystem::path(key));
    // An object without a parent that a method returns to QML may be taken over by the engine and
    // collected; the map owns this one, so the engine is told to leave it alone.
    QQmlEngine::setObjectOwnership(vm.get(), QQmlEngine::CppOwnership);
    emit soundLevelsWindowRequested(vm.get(), opened);
    return vm.get();
}

SoundLevelsVM* VelmoraApp::showSoundLevelsOfActiveRender() {
    auto* viewer = m_reviewColumn ? m_reviewColumn->activeViewer() : nullptr;
    // Null means that no window was opened: there is no active viewer, its render is not finished,
    // or it has no file.
    if (!viewer || viewer->state() != RenderViewerVM::State::rendered)
        return nullptr;
    const auto file = viewer->renderedFile();
    if (!file)
        return nullptr;
    auto* vm = showSoundLevels(QString::fromStdString(file->string()));
    // One link is kept per file. The old one is cut first, or a player from an earlier viewer
    // would go on moving the playhead along with the new one.
    auto& link = m_soundLevelsPlayhead[file->string()];
    QObject::disconnect(link);
    if (auto* player = viewer->renderedPlayer()) {
        // The player reports milliseconds and the model takes seconds: 12500 becomes 12.5. The
        // call after connecting places the playhead at once, even if the player is paused.
        const auto follow = [vm, player] { vm->setPlayheadSeconds(double(player->position()) / 1000.0); };
        link = connect(player, &ReviewPlayer::positionChanged, vm, follow);
        follow();
    }
    return vm;
}

// Each call builds a new model and destroys the one before, so a pointer from an earlier call must
// not be used afterwards.
SettingsWindowVM* VelmoraApp::makeSettingsWindowVM() {
    std::function<QCoro::Task<void>()> reload;
    if (m_dropzoneVM)
        reload = [model = m_dropzoneVM.get()] { return model->reloadTask(); };
    m_settingsWindowVM = std::make_unique<SettingsWindowVM>(m_drivesVM.get(), std::move(reload));
    if (m_dropzoneVM) {
        auto* tab = m_settingsWindowVM->dropzone();
        // The tab reads the failure text through this function, and the two connections tell it
        // when to read again.
        tab->setFailureSource([model = m_dropzoneVM.get()] { return model->downloadFailure(); });
        connect(m_dropzoneVM.get(), &DropzoneVM::downloadingDropzoneChanged, tab, &DropzoneSettingsVM::refresh);
        connect(m_dropzoneVM.get(), &DropzoneVM::downloadFailureChanged, tab, &DropzoneSettingsVM::refresh);
    }
    // Handed to QML but owned here: the engine's collector must not take it.
    QJSEngine::setObjectOwnership(m_settingsWindowVM.get(), QJSEngine::CppOwnership);
    return m_settingsWindowVM.get();
}

AccelerometerLevelsVM* VelmoraApp::showAccelerometerLevels(const QString& filePath) {
    const auto key = filePath.toStdString();
    auto& vm = m_accelerometerLevels[key];
    // The playhead follows the clip editor on screen; a window opened again after its editor went takes the new one.
    if (!vm)
        vm = std::make_unique<AccelerometerLevelsVM>(std::filesystem::path(key), ActiveClipEditor::shared().player());
    else if (!vm->followsPlayer())
        vm->followPlayer(ActiveClipEditor::shared().player());
    QQmlEngine::setObjectOwnership(vm.get(), QQmlEngine::CppOwnership);
    emit accelerometerLevelsWindowRequested(vm.get());
    return vm.get();
}

ClipAnalysisDebugVM* VelmoraApp::showClipAnalysis(const QString& filePath) {
    // The path text is both the map's key and what the search below compares with, so a clip is
    // found when its path is spelled exactly the same way.
    const auto key = filePath.toStdString();
    auto& vm = m_clipAnalyses[key];
    if (!vm) {
        // The clip among the loaded jumps or the jump the window shows (its clip editor may not be on screen
        // yet), else the clip of the editor on screen.
        std::weak_ptr<ProjectListVM> list = m_projectListVM;
        // The search can run long after this call, so it holds the list weakly and the window
        // through a QPointer, and skips whichever is gone.
        QPointer<MainWindowVM> window = m_mainWindowVM.get();
        vm = std::make_unique<ClipAnalysisDebugVM>(key, [list, window](const std::string& path) -> ClipRef {
            std::vector<ProjectRef> jumps;
            if (const auto l = list.lock())
                jumps = l->projects();
            // The displayed project may already be in the list. Searching it twice does no harm,
            // as the first match ends the search.
            if (window && window->display().project)
                jumps.push_back(window->display().project);
            for (const auto& project : jumps)
                if (const auto& sources = project->videoSources())
                    for (const auto& source : sources->sources())
                        for (const auto& clip : source->clips())
                            if (clip->file()->path().string() == path)
                                return clip;
            if (const auto* editor = ActiveClipEditor::shared().vm())
                if (editor->clip()->file() && editor->clip()->file()->path().string() == path)
                    return editor->clip();
            // No clip is a normal answer, for instance when the jump has been closed since the
            // window was opened.
            return nullptr;
        });
    }
    QQmlEngine::setObjectOwnership(vm.get(), QQmlEngine::CppOwnership);
    emit clipAnalysisWindowRequested(vm.get());
    return vm.get();
}

MediaIntegrityVM* VelmoraApp::showClipCorruption() {
    // An open window keeps its model and is just asked for again. After clipCorruptionClosed the
    // next call makes a new model.
    if (!m_clipCorruption || m_clipCorruptionClosed) {
        // The closed window is gone by now; its model goes too.
        if (m_clipCorruption)
            m_clipCorruption.release()->deleteLater();
        m_clipCorruptionClosed = false;
        // The jump open for editing stands for the clip editor's.
        m_clipCorruption = std::make_unique<MediaIntegrityVM>([nav = m_mainWindowVM.get()]() -> ProjectRef {
            // Asked at each use, so the model follows the window to another jump. Outside the edit
            // page there is no project.
            return nav->display().kind == MainColumnNav::Kind::edit ? nav->display().project : nullptr;
        });
    }
    // Called from the menu's QML as well: the models stay the application's.
    QQmlEngine::setObjectOwnership(m_clipCorruption.get(), QQmlEngine::CppOwnership);
    emit clipCorruptionWindowRequested(m_clipCorruption.get());
    return m_clipCorruption.get();
}

// Just marks the window as closed. The model stays until showClipCorruption replaces it, because
// the closing window may still be reading it.
void VelmoraApp::clipCorruptionClosed() { m_clipCorruptionClosed = true; }

// Passed as a plain number whose bits are Qt's modifier flags, for callers that test them with a
// mask.
int VelmoraApp::keyboardModifiers() const { return int(QGuiApplication::keyboardModifiers()); }

QString VelmoraApp::icon(const QString& symbol) const { return symbolIcons::url(symbol); }
QString VelmoraApp::shownText(const QString& text) const { return text::shownText(text); }

} // namespace vlm
