/*
 * Runs the local media server for the application and keeps Bonjour advertising, a LAN TLS server
 * and the device registration in step with its port. Port changes are posted to the main thread
 * and end in announce(), which passes the TLS work on to a serial queue; m_tls is touched only
 * there. Jobs that may run late carry the shared flag m_gone, which the destructor sets before
 * anything else, and check it before they use the host.
 */
#include "Velmora/Features/MediaServer/MediaServerHost.h"

#include "DZInfo/DZInfoManager.h"
#include "LocalMediaServer/JumpList.h"
#include "Platform/Log/Log.h"
#include "TYHelpers/Dependencies.h"
#include "TYHelpers/AskMain.h"
#include "VLMAPI/DataFolders.h"
#include "VLMAPI/DeviceRegistrar.h"
#include "VLMAPI/DeviceRegistration.h"
#include "VLMAPI/Endpoints.h"
#include "VLMHelpers/Defaults.h"
#include "Velmora/Features/MissionControl/ProjectListVM.h"
#include "Velmora/Models/Folders/FolderProvider.h"

#include <fmt/format.h>

#include <chrono>
#include <future>
#include <stdexcept>

namespace vlm {

namespace {

// Gives nothing if the conversion to JSON throws. Without an HTTPS port that field keeps its
// default.
std::optional<JSONValue> deviceInfo(std::uint16_t port, std::optional<std::uint16_t> httpsPort) {
    EditDeviceInfo info;
    info.port = port;
    if (httpsPort)
        info.httpsPort = *httpsPort;
    try {
        return JSONValue::fromJson(info.toJson(JsonCoding::plain()));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

MediaServerHost::MediaServerHost(std::shared_ptr<ProjectListVM> projects, std::shared_ptr<DeviceRegistrar> registrar,
                                 BackupRoots backupRoots, QUuid computerId, Options options)
    : m_projects(std::move(projects)), m_registrar(std::move(registrar)), m_backupRoots(std::move(backupRoots)),
      m_computerId(computerId), m_options(std::move(options)), m_tlsQueue(std::make_shared<SerialQueue>("vlm.lanTLS")) {
    m_publisher = std::make_unique<BonjourPublisher>(m_options.announcer ? m_options.announcer
                                                                         : std::make_shared<AvahiAnnouncer>());
    // The publisher reports from its own threads; the listeners hear of it on the main thread.
    auto gone = m_gone;
    // The flag is captured as a shared pointer and tested inside the posted job, because the host
    // may be destroyed while the job waits.
    m_publisher->setStatusObserver([this, gone](BonjourPublisher::Status) {
        postToMain([this, gone] {
            if (*gone)
                return;
            for (const auto& listener : m_bonjourListeners)
                listener();
        });
    });

    // Held weakly so that the server's callback does not keep the projects alive; once they are
    // gone the facts are an empty list.
    std::weak_ptr<ProjectListVM> list = m_projects;
    auto jumps = [gone, list, computerId] {
        // The projects live on the main thread: their facts are read there, the list is built here.
        auto facts = askMain<std::vector<JumpFacts>>(gone, [list] {
            std::vector<JumpFacts> all;
            if (auto projects = list.lock())
                for (const auto& project : projects->projects())
                    all.push_back(JumpFacts::of(*project));
            return all;
        });
        // No facts means that the main thread gave no answer, which is not the same as having no
        // projects, so no empty list is sent.
        if (!facts)
            throw std::runtime_error("the application is closing");
        return buildJumpsResponse(*facts, Dependencies::get<DZInfoProviderKey>()->info(), DataFolders::posters(),
                                  computerId);
    };
    LocalMediaServer::Folders folders{[](const QUuid& id) { return Project::projectFolder(id); },
                                      DataFolders::posters(), DataFolders::velmora() / "serverImageCache"};
    m_server = std::make_unique<LocalMediaServer>(jumps, folders, m_options.basePort);
    if (m_projects) {
        QObject::connect(m_projects.get(), &ProjectListVM::projectsChanged, m_tvWatch.get(), [this] { followTVSwitches(); });
        // The signal only tells of later changes; the projects already there are connected here.
        followTVSwitches();
    }

    auto rootsMutex = m_rootsMutex;
    auto roots = m_roots;
    // Captures the shared mutex and list instead of the host, so a lookup does not depend on the
    // host's lifetime. The imports folder comes first, then the backup roots as they are at the
    // time of the call.
    auto resolver = std::make_shared<RawFilePathResolver>([rootsMutex, roots] {
        std::vector<std::filesystem::path> search{importsFolder()->path()};
        std::lock_guard lock(*rootsMutex);
        search.insert(search.end(), roots->begin(), roots->end());
        return search;
    });
    const std::string serverId = computerId.toString(QUuid::WithoutBraces).toUpper().toStdString();
    auto routes = std::make_shared<RawFootageRoutes>(
        resolver, [serverId] { return serverId; },
        Dependencies::get<EndpointsKey>()->siteRoot().toString().toStdString());
    m_server->addRouteMounter([routes](http::Server& server) { routes->registerOn(server); });
    // Told on a timer thread one second after a start, and on the stopping thread at a stop.
    m_server->addPortListener([this, gone](std::optional<std::uint16_t> port) {
        postToMain([this, gone, port] {
            if (!*gone)
                announce(port);
        });
    });
    // Fills the list the resolver already holds; later calls replace its contents in place.
    refreshSearchRoots();
}

MediaServerHost::~MediaServerHost() {
    *m_gone = true;
    // Goes before the stop, so that a change of the setting cannot start the server again.
    m_enabledObserver.reset();
    // The stop also reports a missing port, but the job posted for it finds the flag set and skips
    // announce(). That is why advertising, TLS and the certificate handler are each shut down by
    // hand below.
    m_server->stop();
    m_publisher->stopService();
    // After the relay jobs queued before this one (they see the host going and do nothing).
    m_tlsQueue->sync([this] {
        if (m_tls)
            m_tls->stop();
        m_tls.reset();
    });
    // The registrar is shared and may outlive the host, so it must not keep the handler.
    if (m_registrar)
        m_registrar->setOnLanCertificate(nullptr);
}

void MediaServerHost::startIfEnabled() { m_server->setEnabled(Defaults::vidServerEnabled.read()); }

void MediaServerHost::observeSetting() {
    m_enabledObserver = TYObserver::make(serverActivationChangedNotification, nullptr, [this](const Notification&) {
        startIfEnabled();
    });
}

void MediaServerHost::refreshSearchRoots() {
    // The callback runs before the lock is taken, so a slow one does not hold up file lookups.
    // Without a callback the list becomes empty.
    auto roots = m_backupRoots ? m_backupRoots() : std::vector<std::filesystem::path>{};
    std::lock_guard lock(*m_rootsMutex);
    *m_roots = std::move(roots);
}

void MediaServerHost::addBonjourStatusListener(std::function<void()> listener) {
    // The list has no lock and is walked on the main thread, so listeners must be added there.
    m_bonjourListeners.push_back(std::move(listener));
}

std::optional<std::uint16_t> MediaServerHost::httpsPort() const {
    // Waits for the TLS jobs queued earlier, so a call after announce() sees their result.
    return m_tlsQueue->sync([this]() -> std::optional<std::uint16_t> { return m_tls ? m_tls->port() : std::nullopt; });
}

void MediaServerHost::announce(std::optional<std::uint16_t> port) {
    auto registrar = m_registrar;
    auto gone = m_gone;
    // No port means that the server has stopped: everything built on the port is taken down.
    if (!port) {
        m_publisher->stopService();
        // Using the host in these jobs works because the destructor waits for the queue before the
        // members go.
        m_tlsQueue->async([this, gone] {
            if (*gone)
                return;
            if (m_tls)
                m_tls->stop();
            m_tls.reset();
        });
        if (registrar)
            registrar->setOnLanCertificate(nullptr);
        return;
    }
    m_publisher->startService(*port, m_computerId);
    VLM_LOGI(fmt::format("Started Bonjour advertising on:{}", *port));
    const auto http = *port;
    const auto file = m_options.certificateFile;
    const auto first = m_options.tlsBasePort;
    m_tlsQueue->async([this, registrar, gone, http, file, first] {
        if (*gone)
            return;
        // A second start replaces the TLS server; the old one is stopped first so that it no
        // longer holds its port.
        if (m_tls)
            m_tls->stop();
        // May be called from the queue or by the TLS server, so the registrar is reached through
        // the main thread. It captures no host, only the flag and the values it needs.
        auto report = [registrar, gone, http](std::optional<std::uint16_t> https) {
            postToMain([registrar, gone, http, https] {
                if (!*gone && registrar)
                    registrar->update(deviceInfo(http, https));
            });
        };
        m_tls = std::make_shared<LanTLSServer>(http, [report](std::uint16_t https) { report(https); }, file,
                                               LanCertificate::p12Password(), first);
        m_tls->start();
        // Reports at once after the start, even without an HTTPS port; the registration then
        // carries the HTTP port alone.
        report(m_tls->port());
        // Weak, since the registrar keeps the handler below: a certificate that arrives after the
        // TLS server is gone is ignored.
        std::weak_ptr<LanTLSServer> weakTls = m_tls;
        auto queue = m_tlsQueue;
        postToMain([registrar, gone, weakTls, queue] {
            if (*gone || !registrar)
                return;
            registrar->setOnLanCertificate([weakTls, queue](LanCertificate certificate) -> QCoro::Task<void> {
                // The update goes through the same queue as start and stop, so it cannot overlap
                // with either.
                auto update = queue->run([weakTls, certificate] {
                    if (auto tls = weakTls.lock())
                        tls->update(certificate);
                });
                co_await std::move(update);
            });
        });
    });
}

// Needs m_projects to be set; the constructor calls and connects it only then. All connections are
// dropped and made anew, so a project that stays in the list is not connected twice.
void MediaServerHost::followTVSwitches() {
    for (const auto& c : m_tvSwitches)
        QObject::disconnect(c);
    m_tvSwitches.clear();
    // Two signals for each project: three projects give six connections, and any of them makes the
    // server forget its jumps.
    for (const auto& project : m_projects->projects())
        for (auto signal : {&Project::manuallyExcludeFromTVChanged, &Project::bookingChanged})
            m_tvSwitches.push_back(
                QObject::connect(project.get(), signal, m_tvWatch.get(), [this] { m_server->forgetJumps(); }));
}

} // namespace vlm
