// Keeps this computer's registration with the web service up to date: one registration when started, again
// on every key change, on every update(info), and every 600 s; with fetchCertificate each registration asks
// for the certificate of the local HTTPS server, which reaches the handler set at that moment. Used on the
// main thread; every failure ends in a log line, and the next trigger tries again.
#pragma once

#include "VLMAPI/DeviceRegistration.h"

#include <QCoroTask>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vlm {

class TYObserver;
class TokenProvider;
class WeakTimer;

class DeviceRegistrar : public std::enable_shared_from_this<DeviceRegistrar> {
public:
    using CertificateHandler = std::function<QCoro::Task<void>(LanCertificate)>;

    DeviceRegistrar(QUuid id, DeviceKind kind, bool fetchCertificate);
    static std::shared_ptr<DeviceRegistrar> make(QUuid id, DeviceKind kind, bool fetchCertificate);
    ~DeviceRegistrar();

    const QUuid& id() const { return m_id; }
    DeviceKind kind() const { return m_kind; }
    bool fetchCertificate() const { return m_fetchCertificate; }

    void setOnLanCertificate(CertificateHandler handler) { m_onLanCertificate = std::move(handler); }
    const CertificateHandler& onLanCertificate() const { return m_onLanCertificate; }

    void start();
    // Keeps the information and sends a registration with it.
    void update(std::optional<JSONValue> info);
    // One registration pass; never fails outward.
    QCoro::Task<void> sendRegistration();

    struct InterfaceEntry {
        std::string name;
        bool up = false;
        bool loopback = false;
        int family = 0; // AF_INET, AF_INET6, ...
        std::string address; // numeric host text
    };
    // The IPv4 addresses of every interface that is up and not loopback, link-local ones left out, in order.
    static std::vector<std::string> localIPv4Addresses();
    static std::vector<std::string> selectAddresses(const std::vector<InterfaceEntry>& entries);

private:
    void startPass();

    QUuid m_id;
    DeviceKind m_kind;
    bool m_fetchCertificate;
    CertificateHandler m_onLanCertificate;
    std::optional<JSONValue> m_info;
    std::shared_ptr<TokenProvider> m_tokenProvider;
    std::shared_ptr<TYObserver> m_apiKeyObserver;
    std::shared_ptr<WeakTimer> m_heartbeatTimer;
};

} // namespace vlm
