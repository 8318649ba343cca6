#include "LocalMediaServer/TlsRelay.h"
#include "LocalMediaServer/tests/IdlePeers.h"
#include "LocalMediaServer/tests/ServerHarness.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <boost/asio/ssl.hpp>

#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

namespace vlm::test {
namespace {

// A self-signed bundle for "localhost", valid from validFrom to validUntil seconds around now.
std::vector<std::uint8_t> testBundle(const std::string& passphrase, long validFrom = -3600, long validUntil = 86400) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), long(QUuid::createUuid().data1 & 0x7fffffff));
    X509_gmtime_adj(X509_getm_notBefore(cert), validFrom);
    X509_gmtime_adj(X509_getm_notAfter(cert), validUntil);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509_sign(cert, key, EVP_sha256());
    PKCS12* p12 = PKCS12_create(passphrase.c_str(), "lan", key, cert, nullptr, 0, 0, 0, 0, 0);
    unsigned char* der = nullptr;
    const int len = i2d_PKCS12(p12, &der);
    std::vector<std::uint8_t> out(der, der + len);
    OPENSSL_free(der);
    PKCS12_free(p12);
    X509_free(cert);
    EVP_PKEY_free(key);
    return out;
}

LanCertificate certificate(const std::string& fingerprint, const std::vector<std::uint8_t>& bundle) {
    const QByteArray bytes(reinterpret_cast<const char*>(bundle.data()), qsizetype(bundle.size()));
    return {fingerprint, std::chrono::system_clock::now() + std::chrono::hours(24), bytes.toBase64().toStdString()};
}

// Runs openssl s_client through the relay with one request; its whole output.
std::string sClient(std::uint16_t port, const std::string& request) {
    const auto command = "printf '" + request + "' | timeout 20 openssl s_client -connect 127.0.0.1:" +
                         std::to_string(port) + " -alpn http/1.1 -ign_eof 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    std::array<char, 4096> buf{};
    std::size_t n = 0;
    while (pipe && (n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0)
        out.append(buf.data(), n);
    if (pipe)
        ::pclose(pipe);
    return out;
}

class TlsRelayTest : public ::testing::Test {
protected:
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    Dependencies::Override<ClockKey> clockOverride{clock};
    ServedFolder folder;
    std::uint16_t httpBase = freePortRun(LocalMediaServer::portAttempts);
    std::uint16_t tlsBase = freePortRun(LanTLSServer::tries);
    LocalMediaServer server{[this] { return folder.list(); }, folder.folders(), httpBase};
    std::string passphrase = "abcde-fghijk";
    std::filesystem::path file = folder.dir / "lanCertificate.json";
    std::vector<std::uint16_t> reported;
    void SetUp() override {
        ASSERT_TRUE(server.start());
        if (tlsBase == httpBase)
            tlsBase = freePortRun(20) + 10;
    }
    std::unique_ptr<LanTLSServer> lan() {
        return std::make_unique<LanTLSServer>(*server.port(), [this](std::uint16_t p) { reported.push_back(p); }, file,
                                              passphrase, tlsBase);
    }
};

TEST_F(TlsRelayTest, OpensslClientFetchesTheJumpListAndARangeThroughTheRelay) {
    if (std::system("openssl version > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "openssl is not installed";
    LogCapture log;
    auto tls = lan();
    tls->start();
    EXPECT_EQ(log.count("LanTLSServer: no stored certificate - will request via registration heartbeat"), 1u);
    EXPECT_FALSE(std::filesystem::exists(file));
    tls->update(certificate("fp1", testBundle(passphrase)));
    ASSERT_TRUE(tls->port());
    EXPECT_EQ(reported, (std::vector<std::uint16_t>{*tls->port()}));
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    auto out = sClient(*tls->port(), "GET /2/jumps HTTP/1.1\\r\\nHost: x\\r\\nConnection: close\\r\\n\\r\\n");
    EXPECT_NE(out.find("ALPN protocol: http/1.1"), std::string::npos) << out;
    EXPECT_NE(out.find("HTTP/1.1 200 OK"), std::string::npos);
    EXPECT_NE(out.find("\"name\": \"Ana Example\""), std::string::npos);
    const std::string video = "/2/vid/" + ServedFolder::upper(folder.project) + "/main/videographer/" +
                              ServedFolder::upper(folder.renderId);
    out = sClient(*tls->port(), "GET " + video + " HTTP/1.1\\r\\nHost: x\\r\\nRange: bytes=10-19\\r\\nConnection: close\\r\\n\\r\\n");
    EXPECT_NE(out.find("HTTP/1.1 206 Partial Content"), std::string::npos);
    EXPECT_NE(out.find("Content-Range: bytes 10-19/1000003"), std::string::npos);
    // The same certificate again: nothing is rewritten or restarted.
    const auto written = std::filesystem::last_write_time(file);
    tls->update(certificate("fp1", testBundle(passphrase)));
    EXPECT_EQ(reported.size(), 1u);
    EXPECT_EQ(std::filesystem::last_write_time(file), written);
    tls->stop();
    EXPECT_FALSE(tls->port());
}

TEST_F(TlsRelayTest, BadBundlesAreRefusedBeforeTheyAreSavedOrTouchTheRelay) {
    LogCapture log;
    auto tls = lan();
    tls->update(certificate("good", testBundle(passphrase)));
    ASSERT_TRUE(tls->port());
    const auto port = *tls->port();
    const auto saved = readText(file);
    struct Case {
        const char* what;
        LanCertificate cert;
        const char* line;
    };
    std::vector<Case> cases{
        {"not Base64", {"b1", std::chrono::system_clock::now(), "!!not base64!!"}, "LanTLSServer: certificate p12 is not valid base64"},
        {"wrong pass phrase", certificate("b2", testBundle("other-phrase")), "LanTLSServer: certificate refused: identityUnusable"},
        {"expired", certificate("b3", testBundle(passphrase, -7200, -3600)), "LanTLSServer: certificate refused: certificateExpired"},
        {"damaged", certificate("b4", std::vector<std::uint8_t>(300, 7)), "LanTLSServer: certificate refused: identityUnusable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        tls->update(c.cert);
        EXPECT_EQ(log.count(c.line), 1u);
        EXPECT_EQ(tls->port(), port);
        EXPECT_EQ(readText(file), saved);
    }
    EXPECT_EQ(reported.size(), 1u);
    // A new good certificate replaces the relay and is saved.
    tls->update(certificate("next", testBundle(passphrase)));
    EXPECT_EQ(reported.size(), 2u);
    EXPECT_NE(readText(file), saved);
    // A new object reads the stored certificate and serves it.
    tls->stop();
    auto again = lan();
    again->start();
    EXPECT_TRUE(again->port());
}

TEST_F(TlsRelayTest, TakenPortsMoveTheRelayOnAndAllTakenGivesNone) {
    namespace asio = boost::asio;
    asio::io_context io;
    std::vector<std::unique_ptr<asio::ip::tcp::acceptor>> taken;
    const auto take = [&](std::uint16_t p) {
        auto a = std::make_unique<asio::ip::tcp::acceptor>(io, asio::ip::tcp::endpoint(asio::ip::tcp::v4(), p));
        taken.push_back(std::move(a));
    };
    take(tlsBase);
    LogCapture log;
    auto tls = lan();
    tls->update(certificate("fp", testBundle(passphrase)));
    EXPECT_EQ(tls->port(), tlsBase + 1);
    EXPECT_EQ(log.count("TLSTerminatingProxy: listening on " + std::to_string(tlsBase + 1) + ", relaying to " +
                        std::to_string(*server.port())),
              1u);
    tls->stop();
    for (int i = 1; i < LanTLSServer::tries; ++i)
        take(std::uint16_t(tlsBase + i));
    auto blocked = lan();
    blocked->update(certificate("fp2", testBundle(passphrase)));
    EXPECT_FALSE(blocked->port());
    EXPECT_EQ(log.texts(log::Error).back().rfind("LanTLSServer: failed to start TLS proxy: ", 0), 0u);
}

TEST_F(TlsRelayTest, ConnectionsOverTheLimitMakeTheOldestIdleOneGiveWay) {
    auto relay = TlsRelay::start(testBundle(passphrase), passphrase, tlsBase, 10, *server.port(),
                                 TlsRelay::Limits{2, std::chrono::seconds(60), std::chrono::seconds(10)});
    namespace asio = boost::asio;
    asio::io_context io;
    std::vector<asio::ip::tcp::socket> open;
    for (int i = 0; i < 3; ++i) {
        open.emplace_back(io);
        open.back().connect({asio::ip::make_address("127.0.0.1"), relay->port()});
    }
    // None of them has begun a handshake: the first is closed for the third (reading gives the end of the stream).
    std::array<char, 16> buf{};
    boost::system::error_code ec;
    open[0].read_some(asio::buffer(buf), ec);
    EXPECT_EQ(ec, asio::error::eof);
    relay->stop();
}

// One request over TLS from a loopback address of its own; the whole answer, empty when the relay refused.
std::string tlsRequest(std::uint16_t port, const std::string& from, const std::string& request) {
    namespace asio = boost::asio;
    namespace ssl = boost::asio::ssl;
    asio::io_context io;
    ssl::context context(ssl::context::tls_client);
    context.set_verify_mode(ssl::verify_none);
    ssl::stream<asio::ip::tcp::socket> stream(io, context);
    boost::system::error_code ec;
    auto& socket = stream.next_layer();
    socket.open(asio::ip::tcp::v4());
    socket.bind({asio::ip::make_address(from), 0});
    const timeval wait{20, 0}; // a relay that never answers fails the test instead of holding it
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    socket.connect({asio::ip::make_address("127.0.0.1"), port}, ec);
    if (!ec)
        stream.handshake(ssl::stream_base::client, ec);
    if (ec)
        return {};
    asio::write(stream, asio::buffer(request), ec);
    std::string all;
    std::array<char, 4096> buf{};
    while (!ec) {
        const auto n = stream.read_some(asio::buffer(buf), ec);
        all.append(buf.data(), n);
    }
    return all;
}

// Behind the relay every connection comes from 127.0.0.1: the server must still see, count and rate-limit
// each viewer by the viewer's own address.
TEST_F(TlsRelayTest, TheServerSeesThePeersOwnAddressThroughTheRelay) {
    http::Server echo{http::Server::Options{2}};
    echo.addRoute("GET", "/who", [](const http::Request& request, const auto&) {
        return http::Response{200, {}, "[" + request.remoteAddress + "]", std::nullopt};
    });
    echo.listen(0);
    auto relay = TlsRelay::start(testBundle(passphrase), passphrase, tlsBase, 10, echo.port());
    const std::string request = "GET /who HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    for (const std::string from : {"127.0.0.5", "127.0.0.6"}) {
        SCOPED_TRACE(from);
        const auto answer = tlsRequest(relay->port(), from, request);
        EXPECT_NE(answer.find("HTTP/1.1 200 OK"), std::string::npos) << answer;
        EXPECT_NE(answer.find("[" + from + "]"), std::string::npos) << answer;
    }
    relay->stop();
}

// One peer filling the relay with connections that never shake hands holds its share; a second peer is served.
TEST_F(TlsRelayTest, OnePeerHoldsItsShareOfTheRelayAndASecondPeerIsServed) {
    TlsRelay::Limits limits;
    limits.maxConnections = 40;
    limits.connectTimeout = std::chrono::seconds(600);
    auto relay = TlsRelay::start(testBundle(passphrase), passphrase, tlsBase, 10, *server.port(), limits);
    IdlePeers idle(relay->port(), {{"127.0.0.2", 60}});
    const auto held = idle.waitFor([](const auto& counts) { return counts[0] <= 32; });
    EXPECT_EQ(held[0], 32);
    const auto answer = tlsRequest(relay->port(), "127.0.0.3", "GET /2/jumps HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_NE(answer.find("HTTP/1.1 200 OK"), std::string::npos) << answer;
    EXPECT_EQ(idle.openCounts()[0], 32);
    relay->stop();
}

} // namespace
} // namespace vlm::test
