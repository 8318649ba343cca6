// The application object: makes every long-lived object once, on the main thread, in the fixed start-up
// order, wires them and keeps them for the life of the process; the windows reach them through it (the QML
// singleton "App"). Every step logs "Start-up <n>: ..."; a subsystem that is not part of this build yet
// keeps its place in the order with a line saying so. Steps 1-11 run before the window is shown, 12-28
// after it, so the project list loads under a progress display. Main thread only.
#pragma once

#include "Music/MusicDownloader.h"
#include "Music/MusicLibrary.h"
#include "VLMAPI/DeviceRegistrar.h"
#include "VLMUI/AlertMessage.h"
#include "VLMUI/LoginGate.h"
#include "Velmora/Features/App/ImportSheets.h"
#include "Velmora/Features/Diagnostics/AccelerometerLevelsVM.h"
#include "Velmora/Features/Diagnostics/ClipTypeVerdicts.h"
#include "Velmora/Features/Diagnostics/MediaIntegrityVM.h"
#include "Velmora/Features/Diagnostics/SoundLevels.h"
#include "Velmora/Features/Drives/DrivesVM.h"
#include "Velmora/Features/ImportConverter/ImportConverter.h"
#include "Velmora/Features/Imports/ImportListVM.h"
#include "Velmora/Features/Imports/ImportRowsModel.h"
#include "Velmora/Features/MissionControl/ProjectListModel.h"
#include "Velmora/Features/MissionControl/ProjectListVM.h"
#include "Velmora/Features/Structure/MainWindowVM.h"
#include "Velmora/Models/Config/FileReveal.h"
#include "Velmora/Models/Project/BookingCoordinator.h"

#include <QObject>
#include <QString>

#include <map>
#include <memory>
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
    Q_PROPERTY(vlm::ImportListVM* importListVM READ importListVM NOTIFY servicesStarted)
    Q_PROPERTY(vlm::DrivesVM* drivesVM READ drivesVM NOTIFY servicesStarted)
    Q_PROPERTY(vlm::ImportRowsModel* importRows READ importRows NOTIFY servicesStarted)
    Q_PROPERTY(vlm::ImportSheets* importSheets READ importSheets NOTIFY servicesStarted)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(double loadingProgress READ loadingProgress NOTIFY loadingChanged)
    Q_PROPERTY(bool isRunningFromApplications READ isRunningFromApplications CONSTANT)
    Q_PROPERTY(bool autoImportTemporarilyDisabled READ autoImportTemporarilyDisabled WRITE
                   setAutoImportTemporarilyDisabled NOTIFY autoImportTemporarilyDisabledChanged)
    Q_PROPERTY(int overallStatus READ overallStatus CONSTANT)
    Q_PROPERTY(QString siteName READ siteName CONSTANT)

public:
    struct Options {
        // Previews and screenshots: the local server is not started and no web call is queued.
        bool preview = false;
        // Calls processEvents at most this often while projects load (0: never).
        int loadingRepaintMs = 30;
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
    // Made at steps 14, 15 and 18; null before (and the drives in previews, which watch no volume).
    ImportListVM* importListVM() const { return m_importListVM.get(); }
    ImportConverter* importConverter() const { return m_importConverter.get(); }
    ImportRowsModel* importRows() const { return m_importRows.get(); }
    DrivesVM* drivesVM() const { return m_drivesVM.get(); }
    // The splitter and picker sheets and the drive status panel (after step 18).
    ImportSheets* importSheets() const { return m_importSheets.get(); }
    bool loading() const { return m_loading; }
    double loadingProgress() const { return m_loadingProgress; }
    bool isRunningFromApplications() const { return m_isRunningFromApplications; }
    bool autoImportTemporarilyDisabled() const { return m_autoImportDisabled; }
    void setAutoImportTemporarilyDisabled(bool disabled);
    // ok (0), warning (1), error (2): the worst status item; ok until the status items exist.
    int overallStatus() const { return 0; }
    QString siteName() const;

    // What the Project menu and the navigation toolbar do.
    Q_INVOKABLE void openCurrentProjectInFileManager();
    Q_INVOKABLE void selectBooking();
    Q_INVOKABLE void openBookingsPage();
    Q_INVOKABLE void openHelp();
    Q_INVOKABLE void openTokenPage();
    // Debug menu.
    Q_INVOKABLE void showLogs();
    Q_INVOKABLE void showProjectsFolder();
    Q_INVOKABLE void reallocateAllProjects(bool clearAnalysis);
    // Sidebar: the mode buttons and the search header.
    Q_INVOKABLE void setMode(int mode) { m_projectListVM->setControlModeValue(mode); }
    Q_INVOKABLE void clearSearch() { m_projectListVM->setSearch({}); }
    Q_INVOKABLE void quit();

    // Debug menu: the Sound Levels window of a movie; a second request for the same file shows the open one.
    // Its model stays until the application ends (a few kilobytes per file).
    Q_INVOKABLE vlm::SoundLevelsVM* showSoundLevels(const QString& filePath);

    // Debug menu: the Accelerometer Levels window of a clip file, one per file as Sound Levels.
    Q_INVOKABLE vlm::AccelerometerLevelsVM* showAccelerometerLevels(const QString& filePath);
    // Debug menu: the Clip Analysis window of a clip file, one per file.
    Q_INVOKABLE vlm::ClipAnalysisDebugVM* showClipAnalysis(const QString& filePath);
    // Debug menu: the Clip Corruption window (one for the application: a second request raises it); after it
    // was closed the next opening makes a new model, which checks again.
    Q_INVOKABLE vlm::MediaIntegrityVM* showClipCorruption();
    Q_INVOKABLE void clipCorruptionClosed();

    // The symbol names' icon files (one table for every view).
    Q_INVOKABLE QString icon(const QString& symbol) const;

    // The start-up lines as logged, in order (tests read them).
    const std::vector<std::string>& startUpSteps() const { return m_steps; }

signals:
    void loadingChanged();
    void autoImportTemporarilyDisabledChanged();
    void projectsLoaded();
    void servicesStarted();
    void soundLevelsWindowRequested(vlm::SoundLevelsVM* vm, bool opened);
    void clipCorruptionWindowRequested(vlm::MediaIntegrityVM* vm);
    void accelerometerLevelsWindowRequested(vlm::AccelerometerLevelsVM* vm);
    void clipAnalysisWindowRequested(vlm::ClipAnalysisDebugVM* vm);

private:
    void step(int number, const std::string& what);
    void slot(int number, const std::string& what);
    void installCrashRecord();

    Options m_options;
    std::vector<std::string> m_steps;
    std::unique_ptr<MainWindowVM> m_mainWindowVM;
    std::shared_ptr<ProjectListVM> m_projectListVM;
    std::unique_ptr<ProjectListModel> m_projectRows;
    std::shared_ptr<BookingCoordinator> m_bookingCoordinator;
    std::shared_ptr<DeviceRegistrar> m_deviceRegistrar;
    std::unique_ptr<LoginGate> m_loginGate;
    std::unique_ptr<AlertSlot> m_alert;
    std::shared_ptr<FileReveal> m_reveal;
    std::unique_ptr<MusicLibrary> m_musicLibrary;
    std::unique_ptr<ImportListVM> m_importListVM;
    std::unique_ptr<ImportRowsModel> m_importRows;
    std::shared_ptr<AddsProjects> m_projectAdder;
    std::shared_ptr<ImportConverter> m_importConverter;
    std::unique_ptr<DrivesVM> m_drivesVM;
    std::unique_ptr<ImportSheets> m_importSheets;
    std::map<std::string, std::unique_ptr<SoundLevelsVM>> m_soundLevels;
    std::unique_ptr<MediaIntegrityVM> m_clipCorruption;
    std::map<std::string, std::unique_ptr<AccelerometerLevelsVM>> m_accelerometerLevels;
    std::map<std::string, std::unique_ptr<ClipAnalysisDebugVM>> m_clipAnalyses;
    bool m_clipCorruptionClosed = false;
    std::shared_ptr<MusicDownloader> m_musicDownloader;
    bool m_loading = true;
    double m_loadingProgress = 0;
    bool m_isRunningFromApplications = true;
    bool m_autoImportDisabled = false;
};

} // namespace vlm
