#include "VLMAPI/DeviceRegistrar.h"

#include "Platform/Log/Log.h"
#include "TYHelpers/Dependencies.h"
#include "TYHelpers/WeakTimer.h"
#include "TYObserver/TYObserver.h"
#include "VLMAPI/APIClient.h"
#include "VLMAPI/APIRequest.h"
#include "VLMAPI/AccountVM.h"
#include "VLMAPI/Endpoints.h"
#include "VLMAPI/Platform.h"

#include <QUrlQuery>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <sys/socket.h>

#include <ctime>

namespace vlm {

namespace {

void logPass(unsigned flag, const std::string& text, int line) {
    vlm::log::write(flag, text, "DeviceRegistrar.cpp", "sendRegistration()", line);
}

std::string dateDescription(Date date) {
    auto t = std::chrono::system_clock::to_time_t(date);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[40];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S +0000", &tm);
    return buf;
}

QCoro::Task<void> runPass(std::shared_ptr<DeviceRegistrar> registrar) {
    auto pass = registrar->sendRegistration();
    co_await std::move(pass);
}

} // namespace

DeviceRegistrar::DeviceRegistrar(QUuid id, DeviceKind kind, bool fetchCertificate)
    : m_id(id), m_kind(kind), m_fetchCertificate(fetchCertificate), m_tokenProvider(Dependencies::get<TokenProviderKey>()) {}

DeviceRegistrar::~DeviceRegistrar() = default;

std::shared_ptr<DeviceRegistrar> DeviceRegistrar::make(QUuid id, DeviceKind kind, bool fetchCertificate) {
    return std::make_shared<DeviceRegistrar>(id, kind, fetchCertificate);
}

void DeviceRegistrar::startPass() { runPass(shared_from_this()); }

void DeviceRegistrar::start() {
    startPass();
    std::weak_ptr<DeviceRegistrar> weak = weak_from_this();
    m_apiKeyObserver = TYObserver::make(AccountVM::apiKeyDidChange, nullptr, [weak](const Notification&) {
        if (auto self = weak.lock())
            self->startPass();
    });
    m_heartbeatTimer = WeakTimer::scheduledTimer(
        600, true,
        [weak] {
            if (auto self = weak.lock())
                self->startPass();
        },
        Dependencies::get<ClockKey>());
}

void DeviceRegistrar::update(std::optional<JSONValue> info) {
    m_info = std::move(info);
    startPass();
}

QCoro::Task<void> DeviceRegistrar::sendRegistration() {
    auto self = shared_from_this();
    auto token = m_tokenProvider->token();
    if (!token)
        co_return;
    DeviceRegistrationUpsert body;
    body.deviceRegistration = {m_kind, localIPv4Addresses(), Platform::osVersion(), Platform::identifier(), m_info};

    std::optional<std::string> failure;
    std::optional<DeviceRegistrationResponse> answer;
    try {
        QUrl url = Dependencies::get<EndpointsKey>()->manipulateDeviceRegistration(m_id);
        if (m_fetchCertificate) {
            QUrlQuery query;
            query.addQueryItem("cert", "1");
            url.setQuery(query);
        }
        auto request = APIRequest::withBody(HTTPMethod::put, url, *token, body);
        APIClient<DeviceRegistrationResponse> client(RequestTimeout::regular);
        // A rejected key never signs the user out from here.
        std::function<void()> ignoreUnauthorized = [] {};
        auto fetching = client.fetch(request, false, std::move(ignoreUnauthorized));
        answer = co_await std::move(fetching);
    } catch (const APIError& e) {
        failure = e.caseDescription();
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (failure) {
        logPass(vlm::log::Warning, "DeviceRegistrar: registration failed: " + *failure, __LINE__);
        co_return;
    }
    if (!m_fetchCertificate)
        co_return;
    if (!answer->lanCertificate) {
        logPass(vlm::log::Info, "DeviceRegistrar: requested LAN certificate but none in response", __LINE__);
        co_return;
    }
    const auto& certificate = *answer->lanCertificate;
    logPass(vlm::log::Info,
            "DeviceRegistrar: received LAN certificate (fingerprint " + certificate.fingerprint.substr(0, 8) +
                "..., expires " + dateDescription(certificate.expiresAt) + ")",
            __LINE__);
    if (auto handler = m_onLanCertificate) {
        auto delivering = handler(certificate);
        co_await std::move(delivering);
    }
}

std::vector<std::string> DeviceRegistrar::selectAddresses(const std::vector<InterfaceEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) {
        if (!e.up || e.loopback || e.family != AF_INET || e.address.empty())
            continue;
        if (e.address.rfind("169.254.", 0) == 0)
            continue;
        out.push_back(e.address);
    }
    return out;
}

std::vector<std::string> DeviceRegistrar::localIPv4Addresses() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0 || !list)
        return {};
    std::vector<InterfaceEntry> entries;
    for (auto* a = list; a; a = a->ifa_next) {
        InterfaceEntry e;
        e.name = a->ifa_name ? a->ifa_name : "";
        e.up = (a->ifa_flags & IFF_UP) != 0;
        e.loopback = (a->ifa_flags & IFF_LOOPBACK) != 0;
        if (!a->ifa_addr)
            continue;
        e.family = a->ifa_addr->sa_family;
        if (e.family == AF_INET) {
            char host[1025] = {};
            if (::getnameinfo(a->ifa_addr, sizeof(sockaddr_in), host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0)
                continue;
            e.address = host;
        }
        entries.push_back(std::move(e));
    }
    ::freeifaddrs(list);
    return selectAddresses(entries);
}

} // namespace vlm
