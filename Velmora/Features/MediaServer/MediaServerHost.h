// The application's local media server with everything around it: the jump list read from the loaded
// projects, the raw-footage routes over the imports folder and the backup drives, the announcement on the LAN
// and the TLS relay one second after each start (both reported to the device registrar), and the
// "vidServerEnabled" switch. Made once by the application; main thread (the server's own threads never touch
// main-thread objects: they ask the main thread and wait, and stop waiting when the host goes).
#pragma once

#include "LocalMediaServer/BonjourPublisher.h"
#include "LocalMediaServer/LocalMediaServer.h"
#include "LocalMediaServer/RawFootage.h"
#include "LocalMediaServer/TlsRelay.h"
#include "TYHelpers/SerialQueue.h"
#include "TYObserver/TYObserver.h"

#include <QObject>
#include <QUuid>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace vlm {

class DeviceRegistrar;
class ProjectListVM;

inline constexpr const char* serverActivationChangedNotification = "VideoServerVM.serverActivationChanged";

class MediaServerHost {
public:
    struct Options {
        std::uint16_t basePort = LocalMediaServer::defaultBasePort;
        std::uint16_t tlsBasePort = LanTLSServer::basePort;
        // Avahi unless given.
        std::shared_ptr<ServiceAnnouncer> announcer;
        std::filesystem::path certificateFile = LanCertificate::defaultFile();
    };
    // The folders that hold import folders after the imports folder: the backup drives' (main thread).
    using BackupRoots = std::function<std::vector<std::filesystem::path>()>;

    MediaServerHost(std::shared_ptr<ProjectListVM> projects, std::shared_ptr<DeviceRegistrar> registrar,
                    BackupRoots backupRoots, QUuid computerId, Options options);
    MediaServerHost(std::shared_ptr<ProjectListVM> projects, std::shared_ptr<DeviceRegistrar> registrar,
                    BackupRoots backupRoots, QUuid computerId)
        : MediaServerHost(std::move(projects), std::move(registrar), std::move(backupRoots), computerId, Options{}) {}
    // Stops the server, the announcement and the relay.
    ~MediaServerHost();

    // Reads "vidServerEnabled" and starts or stops the server.
    void startIfEnabled();
    // Starts again or stops whenever the settings switch changes.
    void observeSetting();
    // The backup drives changed: the raw-footage search reads their folders again.
    void refreshSearchRoots();

    std::optional<std::uint16_t> port() const { return m_server->port(); }
    std::optional<std::uint16_t> httpsPort() const;
    BonjourPublisher::Status bonjourStatus() const { return m_publisher->bonjourStatus(); }
    std::string bonjourFailureReason() const { return m_publisher->failureReason(); }
    // Told on the main thread after each change of the announcement's status.
    void addBonjourStatusListener(std::function<void()> listener);

private:
    void announce(std::optional<std::uint16_t> port);
    // Each loaded project's TV switch makes the next jump list afresh.
    void followTVSwitches();

    std::shared_ptr<std::atomic<bool>> m_gone = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<ProjectListVM> m_projects;
    std::shared_ptr<DeviceRegistrar> m_registrar;
    BackupRoots m_backupRoots;
    QUuid m_computerId;
    Options m_options;
    std::shared_ptr<std::mutex> m_rootsMutex = std::make_shared<std::mutex>();
    std::shared_ptr<std::vector<std::filesystem::path>> m_roots = std::make_shared<std::vector<std::filesystem::path>>();
    std::vector<std::function<void()>> m_bonjourListeners;
    std::unique_ptr<BonjourPublisher> m_publisher;
    std::shared_ptr<SerialQueue> m_tlsQueue;
    std::shared_ptr<LanTLSServer> m_tls; // touched on the TLS queue only
    std::unique_ptr<LocalMediaServer> m_server;
    std::unique_ptr<QObject> m_tvWatch = std::make_unique<QObject>();
    std::vector<QMetaObject::Connection> m_tvSwitches;
    std::shared_ptr<TYObserver> m_enabledObserver;
};

} // namespace vlm
