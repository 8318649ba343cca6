// The application object: makes every long-lived object once, on the main thread, in the fixed start-up
// order, wires them and keeps them for the life of the process; the windows reach them through it (the QML
// singleton "App"). Every step logs "Start-up <n>: ..."; a subsystem that is not part of this build yet
// keeps its place in the order with a line saying so. Steps 1-11 run before the window is shown, 12-28
// after it, so the project list loads under a progress display. Main thread only.
#pragma once

#include "Music/MusicDownloader.h"
#include "Music/MusicLibrary.h"
#include "VLMAPI/DeviceRegistrar.h"
#include "VLMHelpers/DefaultsBinding.h"
#include "VLMUI/AlertMessage.h"
#include "VLMUI/KeyRefusalNotice.h"
#include "VLMUI/LoginGate.h"
#include "Velmora/Features/Backup/BackupManager.h"
#include "Velmora/Features/Backup/EvictorVM.h"
#include "Velmora/Features/Backup/StatusItems.h"
#include "Velmora/Features/App/ImportSheets.h"
#include "Velmora/Features/Diagnostics/AccelerometerLevelsVM.h"
#include "Velmora/Features/Diagnostics/ClipTypeVerdicts.h"
#include "Velmora/Features/Diagnostics/MediaIntegrityVM.h"
#include "Velmora/Features/Diagnostics/SoundLevels.h"
#include "Velmora/Features/DropzoneProvider/DropzoneVM.h"
#include "Velmora/Features/DropzoneTasks/DropzoneTaskManager.h"
#include "Velmora/Features/Drives/DrivesVM.h"
#include "Velmora/Features/ImportConverter/ImportConverter.h"
#include "Velmora/Features/Info/BookingSheetHost.h"
#include "Velmora/Features/Info/CheckForUpdatesViewModel.h"
#include "Velmora/Features/Info/InfoBoxesVM.h"
#include "Velmora/Features/Info/ProjectsInfoVM.h"
#include "Velmora/Features/Info/ReviewPhotosHost.h"
#include "Velmora/Features/Info/UpdateInfo.h"
#include "Velmora/Features/Imports/ImportListVM.h"
#include "Velmora/Features/Imports/ImportRowsModel.h"
#include "Velmora/Features/MissionControl/ProjectListModel.h"
#include "Velmora/Features/MTPImports/MTPCamerasVM.h"
#include "Velmora/Features/MediaServer/MediaServerHost.h"
#include "Velmora/Features/MissionControl/ProjectListVM.h"
#include "Velmora/Features/Settings/SettingsWindowVM.h"
#include "Velmora/Features/Review/ReviewColumnVM.h"
#include "Velmora/Features/Structure/FavouriteSheet.h"
#include "Velmora/Features/Structure/MainWindowVM.h"
#include "Velmora/Models/Config/FileReveal.h"
#include "Velmora/Models/Project/BookingCoordinator.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vlm {

class VelmoraApp : public QObject {
    Q_OBJECT
    Q_PROPERTY(vlm::MainWindowVM* mainWindowVM READ mainWindowVM CONSTANT)
    Q_PROPERTY(vlm::ProjectListVM* projectListVM READ projectListVM CONSTANT)
    Q_PROPERTY(vlm::ProjectListModel* projectRows READ projectRows CONSTANT)
    Q_PROPERTY(vlm::LoginGate* loginGate READ loginGate CONSTANT)
    Q_PROPERTY(vlm::AlertSlot* alert READ alert CONSTANT)
    Q_PROPERTY(vlm::FavouriteSheet* favourites READ favourites CONSTANT)
    // The info column's "Projects" box and the booking sheet of the current jump (step 1).
    Q_PROPERTY(vlm::ProjectsInfoVM* projectsInfo READ projectsInfo CONSTANT)
    Q_PROPERTY(vlm::BookingSheetHost* bookingSheet READ bookingSheet CONSTANT)
    Q_PROPERTY(vlm::ReviewPhotosHost* reviewPhotos READ reviewPhotos CONSTANT)
    // The info column's notice boxes (after step 25).
    Q_PROPERTY(vlm::InfoBoxesVM* infoBoxes READ infoBoxes NOTIFY servicesStarted)
    // The application update notice (step 2); its updater is made at step 26.
    Q_PROPERTY(vlm::UpdateInfo* updateInfo READ updateInfo CONSTANT)
    // The application menu's "Check for Updates..." (step 26; null before).
    Q_PROPERTY(vlm::CheckForUpdatesViewModel* checkForUpdates READ checkForUpdates NOTIFY updaterStarted)
    Q_PROPERTY(vlm::ReviewColumnVM* reviewColumn READ reviewColumn CONSTANT)
    // Debug menu's "Show Interest Point Info", bound to its setting.
    Q_PROPERTY(vlm::DefaultsBinding* interestPointInfo READ interestPointInfo CONSTANT)
    Q_PROPERTY(vlm::ImportListVM* importListVM READ importListVM NOTIFY servicesStarted)
    Q_PROPERTY(vlm::DrivesVM* drivesVM READ drivesVM NOTIFY servicesStarted)
    Q_PROPERTY(vlm::ImportRowsModel* importRows READ importRows NOTIFY servicesStarted)
    Q_PROPERTY(vlm::ImportSheets* importSheets READ importSheets NOTIFY servicesStarted)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(double loadingProgress READ loadingProgress NOTIFY loadingChanged)
    Q_PROPERTY(bool isRunningFromApplications READ isRunningFromApplications CONSTANT)
    Q_PROPERTY(bool autoImportTemporarilyDisabled READ autoImportTemporarilyDisabled WRITE
                   setAutoImportTemporarilyDisabled NOTIFY autoImportTemporarilyDisabledChanged)
    Q_PROPERTY(int overallStatus READ overallStatus NOTIFY overallStatusChanged)
    Q_PROPERTY(vlm::StatusVM* statusVM READ statusVM NOTIFY servicesStarted)
    Q_PROPERTY(vlm::PermissionsVM* permissionsVM READ permissionsVM NOTIFY servicesStarted)
    Q_PROPERTY(QString siteName READ siteName CONSTANT)
    Q_PROPERTY(bool canSaveScreenshots READ canSaveScreenshots NOTIFY screenshotWriterChanged)

public:
    struct Options {
        // Previews and screenshots: the local server is not started and no web call is queued.
        bool preview = false;
        // Calls processEvents at most this often while projects load (0: never).
        int loadingRepaintMs = 30;
        // The local server's first port; a preview given one starts the server too, announced to nobody (tests).
        std::optional<std::uint16_t> mediaServerPort = std::nullopt;
        // A preview that watches the camera source too (tests attach a fake camera).
        bool cameras = false;
        // A preview that runs the upload queue too (tests point the web service at a stand-in).
        bool uploads = false;
        // Music served over plain http on loopback is taken (tests serve it from the stand-in web service).
        bool loopbackMusic = false;
        // Who announces the local server on the network: Avahi unless given (tests announce to nobody).
        std::shared_ptr<ServiceAnnouncer> mediaServerAnnouncer = nullptr;
        // Who shows files in the file manager: the desktop's unless given (tests see what is asked).
        std::shared_ptr<FileReveal> reveal = nullptr;
    };

    explicit VelmoraApp(Options options, QObject* parent = nullptr);
    ~VelmoraApp() override;

    // Steps 1-11: window state, identity, logging, data folder, crash record.
    void startBeforeWindow();
    // Steps 12-28: the projects (with progress), the services and the queued work.
    void startAfterWindow();

    MainWindowVM* mainWindowVM() const { return m_mainWindowVM.get(); }
    ProjectListVM* projectListVM() const { return m_projectListVM.get(); }
    ProjectListModel* projectRows() const { return m_projectRows.get(); }
    LoginGate* loginGate() const { return m_loginGate.get(); }
    AlertSlot* alert() const { return m_alert.get(); }
    FavouriteSheet* favourites() const { return m_favourites.get(); }
    ProjectsInfoVM* projectsInfo() const { return m_projectsInfo.get(); }
    BookingSheetHost* bookingSheet() const { return m_bookingSheet.get(); }
    ReviewPhotosHost* reviewPhotos() const { return m_reviewPhotos.get(); }
    InfoBoxesVM* infoBoxes() const { return m_infoBoxes.get(); }
    UpdateInfo* updateInfo() const { return m_updateInfo.get(); }
    // Step 26; its checks run on the injected clock, not in previews.
    UpdateFeedUpdater* updater() const { return m_updater.get(); }
    CheckForUpdatesViewModel* checkForUpdates() const { return m_checkForUpdates.get(); }
    // The answer of an update check the staff asked for: in the update box while the info column is on screen,
    // else (the Review or Edit column shows no box) in the window's alert.
    void tellUpdateAnswer(AlertMessage answer);
    // Made at step 13.
    const std::shared_ptr<BookingCoordinator>& bookingCoordinator() const { return m_bookingCoordinator; }
    ReviewColumnVM* reviewColumn() const { return m_reviewColumn.get(); }
    DefaultsBinding* interestPointInfo() const { return m_interestPointInfo; }
    // Made at steps 14, 15 and 18; null before (and the drives in previews, which watch no volume).
    ImportListVM* importListVM() const { return m_importListVM.get(); }
    ImportConverter* importConverter() const { return m_importConverter.get(); }
    ImportRowsModel* importRows() const { return m_importRows.get(); }
    DrivesVM* drivesVM() const { return m_drivesVM.get(); }
    // The splitter and picker sheets and the drive status panel (after step 18).
    ImportSheets* importSheets() const { return m_importSheets.get(); }
    // Made at step 3.
    DropzoneVM* dropzoneVM() const { return m_dropzoneVM.get(); }
    // Made at step 23; null in previews, which ask the web service for no task.
    DropzoneTaskManager* dropzoneTaskManager() const { return m_dropzoneTaskManager.get(); }
    bool loading() const { return m_loading; }
    double loadingProgress() const { return m_loadingProgress; }
    bool isRunningFromApplications() const { return m_isRunningFromApplications; }
    bool autoImportTemporarilyDisabled() const { return m_autoImportDisabled; }
    void setAutoImportTemporarilyDisabled(bool disabled);
    // ok (0), warning (1), error (2): the worst status item; ok until the status items exist (step 25).
    int overallStatus() const { return m_statusVM ? int(m_statusVM->overallStatus()) : 0; }
    // Made at steps 19-25; null before. The media server host is not made in previews.
    StatusVM* statusVM() const { return m_statusVM.get(); }
    PermissionsVM* permissionsVM() const { return m_permissionsVM.get(); }
    BackupManager* backupManager() const { return m_backupManager.get(); }
    EvictorVM* evictorVM() const { return m_evictorVM.get(); }
    DiskSpaceVM* diskSpaceVM() const { return m_diskSpaceVM.get(); }
    MediaServerHost* mediaServer() const { return m_mediaServer.get(); }
    // Step 21; not in previews (no USB camera is claimed).
    MTPCamerasVM* mtpCamerasVM() const { return m_mtpCamerasVM.get(); }
    // The toolbar's Status button.
    Q_INVOKABLE void showStatusWindow() { emit statusWindowRequested(); }
    QString siteName() const;

    // What the Project menu and the navigation toolbar do.
    Q_INVOKABLE void openCurrentProjectInFileManager();
    Q_INVOKABLE void selectBooking();
    // The favourite toggle of the edit and review columns, for the project they show.
    Q_INVOKABLE void toggleFavouriteOfDisplayed();
    Q_INVOKABLE void openBookingsPage();
    Q_INVOKABLE void openHelp();
    // The application menu's first item: the application's name, version and build, in the alert.
    Q_INVOKABLE void showAbout();
    Q_INVOKABLE void openTokenPage();
    // Debug menu.
    Q_INVOKABLE void showLogs();
    // A file shown selected in the desktop's file manager (the clip rows' "Show in File Manager").
    Q_INVOKABLE void revealFile(const QString& path);
    Q_INVOKABLE void showProjectsFolder();
    Q_INVOKABLE void reallocateAllProjects(bool clearAnalysis);
    // "Save all screenshots": every project through the screenshot writer, once one is installed (the menu
    // item waits for it). "Upload full project(s)": the selected projects zipped one after another.
    Q_INVOKABLE void saveAllScreenshots();
    Q_INVOKABLE void zipSelectedProjects();
    void setScreenshotWriter(ProjectListVM::ProjectWork writer);
    bool canSaveScreenshots() const { return bool(m_screenshotWriter); }
    // Window menu.
    Q_INVOKABLE void setDesktopBackground();
    // Sidebar: the mode buttons and the search header.
    Q_INVOKABLE void setMode(int mode) { m_projectListVM->setControlModeValue(mode); }
    Q_INVOKABLE void clearSearch() { m_projectListVM->setSearch({}); }
    Q_INVOKABLE void quit();

    // Debug menu: the Sound Levels window of a movie; a second request for the same file shows the open one.
    // Its model stays until the application ends (a few kilobytes per file).
    Q_INVOKABLE vlm::SoundLevelsVM* showSoundLevels(const QString& filePath);
    // Debug > Show Sound Levels: the window of the rendered movie of the render tab on screen, following that
    // tab's player; null (and nothing opens) without a tab, before its render is done or without a renders folder.
    Q_INVOKABLE vlm::SoundLevelsVM* showSoundLevelsOfActiveRender();

    // The Settings window's models, made anew for each window that opens (the previous window's go).
    Q_INVOKABLE vlm::SettingsWindowVM* makeSettingsWindowVM();
    // The manual import: the files or folder chosen in the open panel (the picker of earlier imports is the
    // import sheets' own, opened through the import list).
    Q_INVOKABLE void importFromFiles(const QList<QUrl>& urls);
    // The open panel's filter: every movie and still type the importer takes, in both letter cases.
    Q_INVOKABLE QStringList importNameFilters() const;
    // The file chooser could not be made (a QML module it needs is missing): said in the window and the log
    // instead of taking the application down.
    Q_INVOKABLE void fileChooserFailed(const QString& reason);
    // Opens the Settings window, or brings the open one forward.
    Q_INVOKABLE void openSettings() { emit settingsWindowRequested(); }
    // Debug menu: the Accelerometer Levels window of a clip file, one per file as Sound Levels; its playhead
    // follows the player of the clip editor on screen (ActiveClipEditor).
    Q_INVOKABLE vlm::AccelerometerLevelsVM* showAccelerometerLevels(const QString& filePath);
    // Debug menu: the Clip Analysis window of a clip file, one per file.
    Q_INVOKABLE vlm::ClipAnalysisDebugVM* showClipAnalysis(const QString& filePath);
    // Debug menu: the Clip Corruption window (one for the application: a second request raises it); after it
    // was closed the next opening makes a new model, which checks again.
    Q_INVOKABLE vlm::MediaIntegrityVM* showClipCorruption();
    Q_INVOKABLE void clipCorruptionClosed();

    // Shift and Ctrl as held now (for buttons, whose clicks carry no modifiers).
    Q_INVOKABLE int keyboardModifiers() const;
    // The symbol names' icon files (one table for every view).
    Q_INVOKABLE QString icon(const QString& symbol) const;
    // A name from outside that a view holds as it was read (a file's name, also its key) as it is shown.
    Q_INVOKABLE QString shownText(const QString& text) const;

    // The start-up lines as logged, in order (tests read them).
    const std::vector<std::string>& startUpSteps() const { return m_steps; }

signals:
    void loadingChanged();
    void autoImportTemporarilyDisabledChanged();
    void projectsLoaded();
    void servicesStarted();
    void updaterStarted();
    void soundLevelsWindowRequested(vlm::SoundLevelsVM* vm, bool opened);
    void settingsWindowRequested();
    void screenshotWriterChanged();
    void overallStatusChanged();
    void statusWindowRequested();
    void clipCorruptionWindowRequested(vlm::MediaIntegrityVM* vm);
    void accelerometerLevelsWindowRequested(vlm::AccelerometerLevelsVM* vm);
    void clipAnalysisWindowRequested(vlm::ClipAnalysisDebugVM* vm);

private:
    void step(int number, const std::string& what);
    void slot(int number, const std::string& what);
    void installCrashRecord();
    void startStatusServices();

    Options m_options;
    std::vector<std::string> m_steps;
    std::unique_ptr<MainWindowVM> m_mainWindowVM;
    std::shared_ptr<ProjectListVM> m_projectListVM;
    std::unique_ptr<ProjectListModel> m_projectRows;
    std::unique_ptr<ReviewColumnVM> m_reviewColumn;
    std::shared_ptr<BookingCoordinator> m_bookingCoordinator;
    std::shared_ptr<DeviceRegistrar> m_deviceRegistrar;
    std::unique_ptr<LoginGate> m_loginGate;
    std::unique_ptr<AlertSlot> m_alert;
    std::unique_ptr<KeyRefusalNotice> m_keyRefusalNotice;
    std::unique_ptr<FavouriteSheet> m_favourites = std::make_unique<FavouriteSheet>();
    std::unique_ptr<ProjectsInfoVM> m_projectsInfo;
    std::unique_ptr<BookingSheetHost> m_bookingSheet;
    std::unique_ptr<ReviewPhotosHost> m_reviewPhotos;
    std::unique_ptr<InfoBoxesVM> m_infoBoxes;
    std::unique_ptr<UpdateInfo> m_updateInfo;
    std::unique_ptr<UpdateFeedUpdater> m_updater;
    std::unique_ptr<CheckForUpdatesViewModel> m_checkForUpdates;
    DefaultsBinding* m_interestPointInfo = nullptr;
    std::shared_ptr<FileReveal> m_reveal;
    std::unique_ptr<DropzoneVM> m_dropzoneVM;
    std::unique_ptr<MusicLibrary> m_musicLibrary;
    std::unique_ptr<ImportListVM> m_importListVM;
    std::unique_ptr<ImportRowsModel> m_importRows;
    std::shared_ptr<AddsProjects> m_projectAdder;
    std::shared_ptr<ImportConverter> m_importConverter;
    std::unique_ptr<DrivesVM> m_drivesVM;
    std::shared_ptr<class UploadManager> m_uploadManager;
    std::unique_ptr<ImportSheets> m_importSheets;
    std::shared_ptr<DropzoneTaskManager> m_dropzoneTaskManager;
    std::map<std::string, std::unique_ptr<SoundLevelsVM>> m_soundLevels;
    // Each window's link to the player it follows (ended when either goes).
    std::map<std::string, QMetaObject::Connection> m_soundLevelsPlayhead;
    std::unique_ptr<MediaIntegrityVM> m_clipCorruption;
    std::map<std::string, std::unique_ptr<AccelerometerLevelsVM>> m_accelerometerLevels;
    std::map<std::string, std::unique_ptr<ClipAnalysisDebugVM>> m_clipAnalyses;
    bool m_clipCorruptionClosed = false;
    std::shared_ptr<MusicDownloader> m_musicDownloader;
    std::unique_ptr<SettingsWindowVM> m_settingsWindowVM;
    ProjectListVM::ProjectWork m_screenshotWriter;
    std::unique_ptr<MediaServerHost> m_mediaServer;
    std::shared_ptr<TYObserver> m_backupRootsObserver;
    std::unique_ptr<PermissionsVM> m_permissionsVM;
    std::unique_ptr<MTPCamerasVM> m_mtpCamerasVM;
    std::unique_ptr<BackupManager> m_backupManager;
    std::unique_ptr<EvictorVM> m_evictorVM;
    std::unique_ptr<UpgradeVM> m_upgradeVM;
    std::unique_ptr<DiskSpaceVM> m_diskSpaceVM;
    std::unique_ptr<BonjourPublisherStatusVM> m_bonjourStatusVM;
    std::unique_ptr<MusicStatusVM> m_musicStatusVM;
    std::unique_ptr<WebServiceStatusVM> m_webServiceStatusVM;
    std::unique_ptr<ProjectSavesStatusVM> m_projectSavesStatusVM;
    std::unique_ptr<StatusVM> m_statusVM;
    bool m_loading = true;
    double m_loadingProgress = 0;
    bool m_isRunningFromApplications = true;
    bool m_autoImportDisabled = false;
};

} // namespace vlm
