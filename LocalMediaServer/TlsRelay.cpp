/*
 * Accepts TLS connections from the network, decrypts them and passes the bytes to an HTTP server
 * on loopback, with the answers going back encrypted. LanTLSServer holds the certificate and,
 * under its mutex, starts or replaces a TlsRelay. TlsRelay::start checks the bundle, builds the
 * TLS context, takes the first port it can bind and runs two threads on one io_context. Each
 * accepted connection becomes a Relay that goes through admission, connect and handshake in that
 * order, then copies both directions until one side ends or the timer fires.
 */
#include "LocalMediaServer/TlsRelay.h"

#include "LocalMediaServer/ConnectionTable.h"
#include "LocalMediaServer/HttpServer.h"
#include "LocalMediaServer/NoInheritSockets.h"

#include "Platform/Log/Log.h"
#include "TYHelpers/OpenFiles.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>

#include <QByteArray>

#include <openssl/err.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <thread>

namespace vlm {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
using tcp = asio::ip::tcp;

namespace {

// The text becomes what() of Fail, which is what the log shows when a certificate is refused.
const char* caseName(TlsRelay::Fail::Case c) {
    switch (c) {
    case TlsRelay::Fail::Case::identityUnusable:
        return "identityUnusable";
    case TlsRelay::Fail::Case::certificateExpired:
        return "certificateExpired";
    case TlsRelay::Fail::Case::bindFailed:
        return "bindFailed";
    }
    return "";
}

// Takes the oldest error of this thread's OpenSSL queue and clears the rest, so that a later
// failure does not report a leftover from this one.
std::string opensslError() {
    const unsigned long e = ERR_get_error();
    ERR_clear_error();
    if (!e)
        return "unknown error";
    std::array<char, 256> buf{};
    ERR_error_string_n(e, buf.data(), buf.size());
    return buf.data();
}

// Owns what PKCS12_parse hands out. The free functions accept null, so a bundle that was only
// partly read is released correctly too.
struct Identity {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    STACK_OF(X509)* chain = nullptr;
    ~Identity() {
        EVP_PKEY_free(key);
        X509_free(cert);
        sk_X509_pop_free(chain, X509_free);
    }
};

// Opens the bundle with the pass phrase and refuses a certificate that is expired or not valid yet.
std::unique_ptr<Identity> openBundle(const std::vector<std::uint8_t>& p12, const std::string& passphrase) {
    // d2i_PKCS12 advances the pointer it is given, so it gets a copy.
    const unsigned char* p = p12.data();
    PKCS12* bundle = d2i_PKCS12(nullptr, &p, long(p12.size()));
    auto identity = std::make_unique<Identity>();
    // Parsing can succeed for a bundle that lacks a key or a certificate, so both are checked as
    // well as the result.
    const bool ok = bundle && PKCS12_parse(bundle, passphrase.c_str(), &identity->key, &identity->cert, &identity->chain) == 1 &&
                    identity->key && identity->cert;
    PKCS12_free(bundle);
    if (!ok) {
        VLM_LOGE("TLSTerminatingProxy: could not read p12 bundle: " + opensslError());
        throw TlsRelay::Fail(TlsRelay::Fail::Case::identityUnusable);
    }
    // X509_cmp_current_time is negative for a time that has passed and positive for one still to
    // come. An end date of yesterday gives -1 and is refused; 0 means the date could not be read
    // and is refused too.
    if (X509_cmp_current_time(X509_get0_notAfter(identity->cert)) <= 0 ||
        X509_cmp_current_time(X509_get0_notBefore(identity->cert)) > 0)
        throw TlsRelay::Fail(TlsRelay::Fail::Case::certificateExpired);
    return identity;
}

int selectAlpn(SSL*, const unsigned char** out, unsigned char* outlen, const unsigned char* in, unsigned int inlen, void*) {
    // ALPN's wire form: a length byte, 8, then the eight characters of the name. It is static
    // because `out` may point into it after the function returns.
    static const unsigned char http11[] = {8, 'h', 't', 't', 'p', '/', '1', '.', '1'};
    unsigned char* selected = nullptr;
    // A client that offers only other protocols, such as h2, is not turned away: NOACK lets the
    // handshake go on without an agreed protocol.
    if (SSL_select_next_proto(&selected, outlen, http11, sizeof http11, in, inlen) != OPENSSL_NPN_NEGOTIATED)
        return SSL_TLSEXT_ERR_NOACK;
    *out = selected;
    return SSL_TLSEXT_ERR_OK;
}

// As in 2026-03-01 09:30:00 +0000.
std::string dateText(std::chrono::system_clock::time_point t) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    // UTC is needed because the format writes +0000 as fixed text.
    gmtime_r(&seconds, &tm);
    std::array<char, 64> buf{};
    std::strftime(buf.data(), buf.size(), "%Y-%m-%d %H:%M:%S +0000", &tm);
    return buf.data();
}

std::string summary(const char* direction, std::int64_t bytes, double seconds) {
    const double mb = double(bytes) / 1048576.0;
    // The floor of a millisecond avoids dividing by zero. For example, 52428800 bytes in 4 seconds
    // print as "50.0 MB in 4.0s (12.50 MB/s)".
    const double shown = std::max(seconds, 0.001);
    std::array<char, 128> buf{};
    std::snprintf(buf.data(), buf.size(), "%.1f MB in %.1fs (%.2f MB/s)", mb, shown, mb / shown);
    return std::string("TLSProxy [") + direction + "]: " + buf.data();
}

} // namespace

TlsRelay::Fail::Fail(Case c) : std::runtime_error(caseName(c)), m_case(c) {}

struct TlsRelay::Impl {
    // Declared before the context: relays still queued in it are destroyed with it and touch these.
    Limits limits;
    std::uint16_t targetPort = 0;
    // The port actually bound, which may be later in the range than the one asked for.
    std::uint16_t port = 0;
    std::shared_ptr<http::ConnectionTable> table;
    bool stopped = false;
    ssl::context context{ssl::context::tls_server};
    asio::io_context io;
    // Empty until start has bound a port. Declared after io because an acceptor must be destroyed
    // before its io_context.
    std::optional<tcp::acceptor> acceptor;
    std::vector<std::thread> threads;

    void accept();
};

namespace {

// Pending socket operations hold the relay by shared_ptr, while the timer and the connection table
// hold it weakly. Once close() has made those operations fail, the last handler lets go and the
// destructor does the final bookkeeping.
class Relay : public std::enable_shared_from_this<Relay> {
public:
    Relay(tcp::socket socket, TlsRelay::Impl* relay, std::string peer)
        : m_relay(relay), m_strand(socket.get_executor()), m_client(std::move(socket), relay->context),
          m_upstream(m_strand), m_timer(m_strand), m_started(std::chrono::steady_clock::now()), m_peer(std::move(peer)),
          m_table(relay->table) {}
    // Also runs for a connection that was refused; its byte counts are then zero, so nothing is
    // logged.
    ~Relay() {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_started).count();
        if (m_fromClient > 0)
            VLM_LOGI(summary("client->upstream", m_fromClient, seconds));
        if (m_fromUpstream > 0)
            VLM_LOGI(summary("upstream->client", m_fromUpstream, seconds));
        if (m_relayedFrom)
            http::relayedPeers::remove(*m_relayedFrom);
        m_table->release(m_entry);
    }

    asio::strand<asio::any_io_executor> executor() const { return m_strand; }

    // Files the connection; false when there is no room for it even after idle ones gave way.
    bool admit() {
        // weak_from_this works only once a shared_ptr owns the relay, so this cannot move into the
        // constructor. The callback may be called from another thread, so it posts close() to the
        // strand instead of touching the sockets directly.
        m_entry = m_table->admit(m_peer, [weak = weak_from_this(), strand = m_strand] {
            asio::post(strand, [weak] {
                if (const auto self = weak.lock())
                    self->close();
            });
        });
        return m_entry != nullptr;
    }

    void run() {
        armTimer(m_relay->limits.connectTimeout);
        // The media server counts and rate-limits the peer, not the relay: the upstream port is filed under the
        // peer's address before the connection can reach the server.
        boost::system::error_code ec;
        http::openNoInherit(m_upstream, tcp::v4(), ec);
        // Port 0 lets the system choose a free port. Binding explicitly, rather than leaving it to
        // connect, makes that port known before the server can see the connection.
        if (!ec)
            m_upstream.bind({asio::ip::address_v4::loopback(), 0}, ec);
        if (!ec)
            m_relayedFrom = m_upstream.local_endpoint(ec).port();
        if (ec)
            return close();
        http::relayedPeers::add(*m_relayedFrom, m_peer);
        m_upstream.async_connect({asio::ip::address_v4::loopback(), m_relay->targetPort},
                                 [self = shared_from_this()](boost::system::error_code ec) {
                                     if (ec)
                                         return self->close();
                                     boost::system::error_code ignored;
                                     // Small requests and answers then go out without waiting to
                                     // be merged. A failure only costs speed, so it is ignored.
                                     self->m_upstream.set_option(tcp::no_delay(true), ignored);
                                     self->m_client.next_layer().set_option(tcp::no_delay(true), ignored);
                                     self->handshake();
                                 });
    }

private:
    TlsRelay::Impl* m_relay;
    // Wraps the strand the socket was accepted on, so handlers of both sockets and the timer never
    // run at the same time and the fields need no lock. Declared before m_client because the
    // constructor reads the socket's executor here before it moves the socket away.
    asio::strand<asio::any_io_executor> m_strand;
    ssl::stream<tcp::socket> m_client;
    tcp::socket m_upstream;
    asio::steady_timer m_timer;
    std::chrono::steady_clock::time_point m_started;
    // One buffer for each direction, because both can be in use at once. A buffer is filled again
    // only after its write is done.
    std::array<char, 64 * 1024> m_clientBuffer{};
    std::array<char, 64 * 1024> m_upstreamBuffer{};
    // Decrypted bytes as read, not the size of the TLS records.
    std::int64_t m_fromClient = 0, m_fromUpstream = 0;
    bool m_closed = false;
    std::string m_peer;
    std::shared_ptr<http::ConnectionTable> m_table;
    std::shared_ptr<http::ConnectionTable::Entry> m_entry;
    std::optional<std::uint16_t> m_relayedFrom;
    int m_writing = 0; // writes in flight: while any, the connection is moving bytes and never gives way

    // Both directions can be writing, hence a count rather than a flag: 0 to 1 sets busy, 1 to 2
    // changes nothing, and only the return to 0 clears it.
    void startWrite() {
        if (m_writing++ == 0)
            m_entry->busy.store(true, std::memory_order_relaxed);
    }
    void endWrite() {
        if (--m_writing == 0)
            m_entry->busy.store(false, std::memory_order_relaxed);
    }

    void armTimer(std::chrono::seconds after) {
        // Setting a new expiry cancels the wait in progress, whose handler then gets an error and
        // does nothing. The same timer serves both directions, so traffic either way keeps the
        // connection open.
        m_timer.expires_after(after);
        m_timer.async_wait([weak = weak_from_this()](boost::system::error_code ec) {
            if (auto self = weak.lock(); self && !ec)
                self->close(); // idle, or the connect or handshake took too long
        });
    }

    void handshake() {
        // The handshake gets a full connectTimeout of its own, whatever the connect used up.
        armTimer(m_relay->limits.connectTimeout);
        m_client.async_handshake(ssl::stream_base::server, [self = shared_from_this()](boost::system::error_code ec) {
            if (ec)
                return self->close();
            self->armTimer(self->m_relay->limits.idleTimeout);
            self->readClient();
            self->readUpstream();
        });
    }

    // Each direction reads again only after its write finished: a slow side holds the other back.
    void readClient() {
        m_client.async_read_some(asio::buffer(m_clientBuffer), [self = shared_from_this()](boost::system::error_code ec, std::size_t n) {
            if (ec) {
                // The client finished sending: the HTTP server sees the end of the stream, answers still flow back.
                boost::system::error_code ignored;
                // stream_truncated is a TCP close without the TLS closing message, and is treated
                // like a proper end. No further client read starts; the relay lives on through
                // readUpstream until the server closes or the idle time runs out.
                if (ec == asio::error::eof || ec == ssl::error::stream_truncated)
                    self->m_upstream.shutdown(tcp::socket::shutdown_send, ignored);
                else
                    self->close();
                return;
            }
            self->m_fromClient += std::int64_t(n);
            self->armTimer(self->m_relay->limits.idleTimeout);
            self->startWrite();
            // Writes just the n bytes read, for example 1500 of the 65536 the buffer holds. The
            // captured `self` keeps that buffer alive during the write.
            asio::async_write(self->m_upstream, asio::buffer(self->m_clientBuffer.data(), n),
                              [self](boost::system::error_code ec, std::size_t) {
                                  // Comes before the error test so that a failed write is also
                                  // taken off the count.
                                  self->endWrite();
                                  if (ec)
                                      return self->close();
                                  self->readClient();
                              });
        });
    }

    void readUpstream() {
        m_upstream.async_read_some(asio::buffer(m_upstreamBuffer), [self = shared_from_this()](boost::system::error_code ec, std::size_t n) {
            // The server's normal end of stream arrives here as an error too. Its last bytes have
            // already been written to the client, because this read began only after that write
            // finished.
            if (ec)
                return self->close();
            self->m_fromUpstream += std::int64_t(n);
            self->armTimer(self->m_relay->limits.idleTimeout);
            self->startWrite();
            asio::async_write(self->m_client, asio::buffer(self->m_upstreamBuffer.data(), n),
                              [self](boost::system::error_code ec, std::size_t) {
                                  self->endWrite();
                                  if (ec)
                                      return self->close();
                                  self->readUpstream();
                              });
        });
    }

    // Runs more than once for most connections: closing the sockets makes the pending reads and
    // writes fail, and their handlers call close() again.
    void close() {
        if (m_closed)
            return;
        m_closed = true;
        boost::system::error_code ignored;
        m_timer.cancel();
        m_upstream.close(ignored);
        m_client.next_layer().close(ignored);
    }
};

} // namespace

void TlsRelay::Impl::accept() {
    http::acceptNoInherit(*acceptor, asio::make_strand(io), [this](boost::system::error_code ec, tcp::socket socket) {
        // Ends the chain of accepts when the acceptor is closed. After other errors the next
        // accept still starts, so one failed connection does not stop the listening.
        if (ec == asio::error::operation_aborted || !acceptor->is_open())
            return;
        boost::system::error_code endpointError;
        // A peer that has already left makes remote_endpoint fail; its connection is dropped, as
        // there is no address to file it under.
        const auto remote = ec ? tcp::endpoint() : socket.remote_endpoint(endpointError);
        if (!ec && !endpointError) {
            auto relay = std::make_shared<Relay>(std::move(socket), this, http::peerAddressText(remote.address().to_string()));
            // Without room the relay and its socket go at once.
            if (relay->admit())
                asio::post(relay->executor(), [relay] { relay->run(); });
        }
        accept();
    });
}

void TlsRelay::checkBundle(const std::vector<std::uint8_t>& p12, const std::string& passphrase) {
    openBundle(p12, passphrase);
}

std::unique_ptr<TlsRelay> TlsRelay::start(const std::vector<std::uint8_t>& p12, const std::string& passphrase,
                                          std::uint16_t basePort, int tries, std::uint16_t targetPort, Limits limits) {
    const auto identity = openBundle(p12, passphrase);
    auto impl = std::make_unique<Impl>();
    impl->limits = limits;
    impl->targetPort = targetPort;
    // Each relay uses two sockets, so the total is held to an eighth of the open file limit. With
    // a limit of 1024, a maximum of 200 becomes 128 and one of 64 stays. A very low limit still
    // leaves room for one.
    impl->table = std::make_shared<http::ConnectionTable>(http::ConnectionTable::Limits{
        std::max<std::size_t>(1, std::min(limits.maxConnections, openFileLimit() / 8)),
        std::max<std::size_t>(1, limits.maxConnectionsPerAddress)});
    SSL_CTX* ctx = impl->context.native_handle();
    bool ok = SSL_CTX_use_certificate(ctx, identity->cert) == 1 && SSL_CTX_use_PrivateKey(ctx, identity->key) == 1 &&
              SSL_CTX_check_private_key(ctx) == 1;
    // add1 takes a reference of its own, so the identity can free its chain when start returns.
    for (int i = 0; ok && identity->chain && i < sk_X509_num(identity->chain); ++i)
        ok = SSL_CTX_add1_chain_cert(ctx, sk_X509_value(identity->chain, i)) == 1;
    if (!ok) {
        VLM_LOGE("TLSTerminatingProxy: could not build TLS context: " + opensslError());
        throw Fail(Fail::Case::identityUnusable);
    }
    impl->context.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                              ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
    SSL_CTX_set_alpn_select_cb(ctx, selectAlpn, nullptr);
    // Without this test the loop would be skipped and the throw at the end would carry an error
    // code that says success.
    if (tries <= 0)
        throw Fail(Fail::Case::bindFailed);
    boost::system::error_code ec;
    for (int i = 0; i < tries; ++i) {
        const auto port = static_cast<std::uint16_t>(basePort + i);
        tcp::acceptor acceptor(impl->io);
        ec = {};
        http::openNoInherit(acceptor, tcp::v4(), ec);
        // Has to come before bind to have an effect: it lets a new relay take a port on which old
        // connections are still winding down.
        if (!ec)
            acceptor.set_option(asio::socket_base::reuse_address(true), ec);
        if (!ec)
            acceptor.bind({asio::ip::address_v4::any(), port}, ec);
        if (!ec)
            acceptor.listen(asio::socket_base::max_listen_connections, ec);
        if (ec)
            continue;
        impl->port = port;
        impl->acceptor.emplace(std::move(acceptor));
        VLM_LOGI("TLSTerminatingProxy: listening on " + std::to_string(port) + ", relaying to " +
                 std::to_string(targetPort));
        // The first accept is queued before the threads start; with no work waiting, io.run()
        // would return at once and the threads would end.
        impl->accept();
        auto* raw = impl.get();
        for (int t = 0; t < 2; ++t)
            impl->threads.emplace_back([raw] { raw->io.run(); });
        return std::unique_ptr<TlsRelay>(new TlsRelay(std::move(impl)));
    }
    // Carries the error of the last port tried.
    throw std::system_error(ec);
}

TlsRelay::TlsRelay(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

TlsRelay::~TlsRelay() { stop(); }

std::uint16_t TlsRelay::port() const { return m_impl->port; }

void TlsRelay::stop() {
    auto& impl = *m_impl;
    if (impl.stopped)
        return;
    impl.stopped = true;
    asio::post(impl.io, [&impl] {
        boost::system::error_code ignored;
        impl.acceptor->close(ignored);
    });
    // May take effect before the posted close has run; the reset below closes the acceptor in that
    // case. Handlers not yet run stay in io, and the relays they own are destroyed with it.
    impl.io.stop();
    for (auto& t : impl.threads)
        t.join();
    impl.threads.clear();
    // Only after the join, because the threads use the acceptor until then.
    impl.acceptor.reset();
}

// MARK: - LanTLSServer

LanTLSServer::LanTLSServer(std::uint16_t targetPort, std::function<void(std::uint16_t)> onPortChange,
                           std::filesystem::path certificateFile, std::string passphrase, std::uint16_t firstPort)
    : m_targetPort(targetPort), m_onPortChange(std::move(onPortChange)), m_file(std::move(certificateFile)),
      m_passphrase(std::move(passphrase)), m_firstPort(firstPort) {}

LanTLSServer::~LanTLSServer() { stop(); }

std::optional<std::vector<std::uint8_t>> LanTLSServer::usableBundle(const LanCertificate& certificate) const {
    // The abort option matters: by default Qt skips characters that are not base64, and damaged
    // text would decode to wrong bytes.
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(certificate.p12),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        VLM_LOGE("LanTLSServer: certificate p12 is not valid base64");
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes(decoded.decoded.begin(), decoded.decoded.end());
    try {
        // The same test TlsRelay::start makes, done early so that a bad certificate is found while
        // the old relay is still running.
        TlsRelay::checkBundle(bytes, m_passphrase);
    } catch (const TlsRelay::Fail& f) {
        VLM_LOGE(std::string("LanTLSServer: certificate refused: ") + f.what());
        return std::nullopt;
    }
    return bytes;
}

void LanTLSServer::start() {
    std::lock_guard lock(m_mutex);
    m_stored = LanCertificate::load(m_file);
    if (!m_stored) {
        VLM_LOGI("LanTLSServer: no stored certificate - will request via registration heartbeat");
        return;
    }
    VLM_LOGI("LanTLSServer: found stored certificate (expires " + dateText(m_stored->expiresAt) + ")");
    // A stored certificate that cannot be used, such as an expired one, starts nothing but stays
    // in m_stored; update can still bring a replacement.
    if (auto bundle = usableBundle(*m_stored))
        activate(*m_stored, std::move(*bundle));
}

void LanTLSServer::update(const LanCertificate& certificate) {
    std::lock_guard lock(m_mutex);
    // m_currentFingerprint is set only after a relay has started, so a new certificate whose start
    // failed is tried again when it is sent once more.
    if (m_currentFingerprint == certificate.fingerprint && m_stored && m_stored->fingerprint == certificate.fingerprint)
        return;
    // A bundle that cannot serve is neither saved nor allowed to replace the running relay.
    auto bundle = usableBundle(certificate);
    if (!bundle)
        return;
    if (!m_stored || m_stored->fingerprint != certificate.fingerprint) {
        try {
            certificate.save(m_file);
        } catch (const std::exception& e) {
            // Not being able to save is no reason to refuse the certificate: it is still served,
            // but may have to be fetched again after a restart.
            VLM_LOGW(std::string("LanTLSServer: failed to persist certificate: ") + e.what());
        }
    }
    m_stored = certificate;
    if (m_currentFingerprint != certificate.fingerprint)
        activate(certificate, std::move(*bundle));
}

void LanTLSServer::activate(const LanCertificate& certificate, std::vector<std::uint8_t> bundle) {
    // The caller holds m_mutex. The old relay goes first so that its port is free and the new one
    // can take the same one. If the start then fails, no relay runs and port() gives none.
    if (m_relay)
        m_relay->stop();
    m_relay.reset();
    try {
        m_relay = TlsRelay::start(bundle, m_passphrase, m_firstPort, tries, m_targetPort);
    } catch (const std::system_error& e) {
        // Caught before std::exception, its base, so that the log gets the plain text of the
        // system error.
        VLM_LOGE(std::string("LanTLSServer: failed to start TLS proxy: ") + e.code().message());
        return;
    } catch (const std::exception& e) {
        VLM_LOGE(std::string("LanTLSServer: failed to start TLS proxy: ") + e.what());
        return;
    }
    m_currentFingerprint = certificate.fingerprint;
    VLM_LOGI("LanTLSServer: serving HTTPS on " + std::to_string(m_relay->port()) + " -> " + std::to_string(m_targetPort));
    // m_mutex is still held here, so the callback should not call port(), update() or stop() on
    // this object.
    if (m_onPortChange)
        m_onPortChange(m_relay->port());
}

void LanTLSServer::stop() {
    std::lock_guard lock(m_mutex);
    if (m_relay)
        m_relay->stop();
    m_relay.reset();
    // Clearing this lets the same certificate be activated again after a stop.
    m_currentFingerprint.reset();
}

std::optional<std::uint16_t> LanTLSServer::port() const {
    std::lock_guard lock(m_mutex);
    if (!m_relay)
        return std::nullopt;
    return m_relay->port();
}

} // namespace vlm
