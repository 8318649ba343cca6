// HTTPS in front of the local media server: a TLS relay (Asio SSL on OpenSSL 3, 2 threads) that accepts TLS
// on the first free port from its base, offers ALPN "http/1.1", and relays each connection's bytes to the
// HTTP port on 127.0.0.1 and back (telling the media server which peer each connection carries), with
// connection limits in all and per peer, idle connections giving way first, and idle time-outs; and LanTLSServer, which keeps
// the certificate bundle that device registration delivers ("lanCertificate.json", 0600) and runs the relay
// with it. A bundle is checked (Base64, pass phrase, not expired) before it is saved or the relay is touched.
#pragma once

#include "VLMAPI/DeviceRegistration.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vlm {

class TlsRelay {
public:
    class Fail : public std::runtime_error {
    public:
        enum class Case { identityUnusable, certificateExpired, bindFailed };
        explicit Fail(Case c);
        Case failCase() const { return m_case; }

    private:
        Case m_case;
    };

    struct Limits {
        // At most this many, and never more than an eighth of the open-file limit at start (each holds two
        // descriptors here and one in the media server).
        std::size_t maxConnections = 256;
        std::chrono::seconds idleTimeout{60};
        std::chrono::seconds connectTimeout{10};
        // One peer holds at most this many.
        std::size_t maxConnectionsPerAddress = 32;
    };

    // Throws Fail, or std::system_error with the bind error of the last port tried.
    static std::unique_ptr<TlsRelay> start(const std::vector<std::uint8_t>& p12, const std::string& passphrase,
                                           std::uint16_t basePort, int tries, std::uint16_t targetPort, Limits limits);
    static std::unique_ptr<TlsRelay> start(const std::vector<std::uint8_t>& p12, const std::string& passphrase,
                                           std::uint16_t basePort, int tries, std::uint16_t targetPort) {
        return start(p12, passphrase, basePort, tries, targetPort, Limits{});
    }
    // Opens the bundle and checks its certificate's dates without starting anything; throws Fail.
    static void checkBundle(const std::vector<std::uint8_t>& p12, const std::string& passphrase);

    ~TlsRelay();
    std::uint16_t port() const;
    // Closes the listener and every relayed connection; joins the threads.
    void stop();

    struct Impl;

private:
    explicit TlsRelay(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

class LanTLSServer {
public:
    static constexpr std::uint16_t basePort = 8910;
    static constexpr int tries = 10;

    LanTLSServer(std::uint16_t targetPort, std::function<void(std::uint16_t)> onPortChange,
                 std::filesystem::path certificateFile = LanCertificate::defaultFile(),
                 std::string passphrase = LanCertificate::p12Password(), std::uint16_t firstPort = basePort);
    ~LanTLSServer();

    void start();
    void update(const LanCertificate& certificate);
    void stop();
    // The HTTPS port; none while no relay runs.
    std::optional<std::uint16_t> port() const;

private:
    // The bundle's bytes when it is usable now; logs and gives none otherwise.
    std::optional<std::vector<std::uint8_t>> usableBundle(const LanCertificate& certificate) const;
    void activate(const LanCertificate& certificate, std::vector<std::uint8_t> bundle);

    std::uint16_t m_targetPort;
    std::function<void(std::uint16_t)> m_onPortChange;
    std::filesystem::path m_file;
    std::string m_passphrase;
    std::uint16_t m_firstPort;
    mutable std::mutex m_mutex; // one operation at a time: at most one relay exists
    std::unique_ptr<TlsRelay> m_relay;
    std::optional<LanCertificate> m_stored;
    std::optional<std::string> m_currentFingerprint;
};

} // namespace vlm
