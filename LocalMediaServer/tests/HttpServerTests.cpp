#include "LocalMediaServer/HttpServer.h"
#include "LocalMediaServer/tests/IdlePeers.h"
#include "LocalMediaServer/tests/ServerHarness.h"
#include "tests/support/KillChild.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <map>
#include <mutex>
#include <numeric>
#include <set>
#include <string>
#include <sstream>
#include <thread>

namespace vlm::test {
namespace {

// The inodes of the sockets a process holds.
std::set<std::string> socketsOf(pid_t pid) {
    std::set<std::string> inodes;
    std::error_code error;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        const auto target = std::filesystem::read_symlink(fd.path(), error).string();
        if (!error && target.rfind("socket:[", 0) == 0)
            inodes.insert(target.substr(8, target.size() - 9));
    }
    return inodes;
}

// The TCP sockets of the machine on a local port, from the kernel's tables: inode by state (0A listening).
std::multimap<std::string, std::string> socketsOnPort(unsigned short port) {
    char local[8];
    std::snprintf(local, sizeof local, ":%04X", port);
    std::multimap<std::string, std::string> found;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line); // the heading
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, localAddress, remoteAddress, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> localAddress >> remoteAddress >> state >> queues >> timer >> retransmits >> uid >>
                timeout >> inode;
            if (localAddress.size() > 5 && localAddress.compare(localAddress.size() - 5, 5, local) == 0 && inode != "0")
                found.emplace(state, inode);
        }
    }
    return found;
}

class HttpServerTest : public ::testing::Test {
protected:
    http::Server server{http::Server::Options{3}};

    void listen() {
        server.listen(0);
        ASSERT_NE(server.port(), 0);
    }
};

TEST_F(HttpServerTest, LineBreaksInHeaderValuesCannotStartFieldsOfTheirOwn) {
    server.addRoute("GET", "/echo", [](const http::Request& request, const auto&) {
        return http::Response{200,
                              {{"Content-Disposition", "attachment; filename=\"" + request.queryItem("name").value_or("") + "\""}},
                              "ok",
                              std::nullopt};
    });
    listen();
    const auto a = get(server.port(), "/echo?name=a%0D%0ASet-Cookie:%20x=1%0A%0D%0Aevil");
    EXPECT_EQ(a.status, 200u);
    EXPECT_EQ(a.headers.count("set-cookie"), 0u);
    EXPECT_EQ(a.body, "ok");
    EXPECT_EQ(a.headers.at("content-disposition"), "attachment; filename=\"a  Set-Cookie: x=1   evil\"");
}

// Bodies larger than the socket's buffers go out in several writes; a pipelined request behind one is
// answered after it, in order, on the same connection.
TEST_F(HttpServerTest, LargeBodiesArriveWholeAndPipelinedRequestsInOrder) {
    const std::string big = patternBytes(24 << 20);
    server.addRoute("GET", "/big", [&](const http::Request&, const auto&) {
        return http::Response{200, {{"Content-Type", "application/octet-stream"}}, big, std::nullopt};
    });
    server.addRoute("GET", "/small", [](const http::Request&, const auto&) {
        return http::Response{200, {}, "second", std::nullopt};
    });
    listen();
    const auto a = rawRequest(server.port(), "GET /big HTTP/1.1\r\nHost: x\r\n\r\n"
                                             "GET /small HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(a.status, 200u);
    EXPECT_EQ(a.headers.at("content-length"), std::to_string(big.size()));
    ASSERT_GE(a.body.size(), big.size());
    EXPECT_TRUE(a.body.compare(0, big.size(), big) == 0);
    const std::string second = a.body.substr(big.size());
    EXPECT_EQ(second.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << second.substr(0, 80);
    EXPECT_NE(second.find("Connection: close\r\n"), std::string::npos);
    EXPECT_EQ(second.substr(second.size() - 6), "second");
}

// No length with 204; HEAD gets the length of what GET would send and no body; HTTP/1.0 keeps the
// connection only when asked to.
TEST_F(HttpServerTest, LengthsAndConnectionFieldsFollowTheStatusMethodAndVersion) {
    server.addRoute("OPTIONS", "/x", [](const http::Request&, const auto&) { return http::Response::empty(204); });
    server.addRoute("HEAD", "/x", [](const http::Request&, const auto&) {
        return http::Response{200, {}, std::string(1234, 'h'), std::nullopt};
    });
    server.addRoute("GET", "/x", [](const http::Request&, const auto&) {
        return http::Response{200, {}, "ten bytes!", std::nullopt};
    });
    listen();
    const auto options = rawRequest(server.port(), "OPTIONS /x HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(options.status, 204u);
    EXPECT_EQ(options.headers.count("content-length"), 0u);
    EXPECT_EQ(options.body, "");
    const auto head = rawRequest(server.port(), "HEAD /x HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(head.status, 200u);
    EXPECT_EQ(head.headers.at("content-length"), "1234");
    EXPECT_EQ(head.body, "");
    const auto old = rawRequest(server.port(), "GET /x HTTP/1.0\r\n\r\n");
    EXPECT_EQ(old.headers.count("connection"), 0u);
    EXPECT_EQ(old.body, "ten bytes!");
    const auto kept = rawRequest(server.port(), "GET /x HTTP/1.0\r\nConnection: keep-alive\r\n\r\n"
                                                "GET /x HTTP/1.0\r\n\r\n");
    EXPECT_EQ(kept.headers.at("connection"), "keep-alive");
    EXPECT_NE(kept.body.find("HTTP/1.0 200 OK\r\n"), std::string::npos);
    EXPECT_EQ(kept.body.substr(kept.body.size() - 10), "ten bytes!");
}

TEST_F(HttpServerTest, ConnectionsAreSharedOutOverEveryThreadOfThePool) {
    std::mutex mutex;
    std::set<std::thread::id> threads;
    server.addRoute("GET", "/who", [&](const http::Request&, const auto&) {
        std::lock_guard lock(mutex);
        threads.insert(std::this_thread::get_id());
        return http::Response::empty(200);
    });
    listen();
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(get(server.port(), "/who").status, 200u);
    EXPECT_EQ(threads.size(), 3u);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

// Viewers that stop watching close the connection in the middle of a file: the server drops that connection
// and nothing else (no SIGPIPE ends the process).
TEST_F(HttpServerTest, ClientsLeavingInTheMiddleOfAFileDoNotEndTheProcess) {
    TempDir dir;
    writeFile(dir / "big.bin", patternBytes(16 << 20));
    server.addRoute("GET", "/file", [&](const http::Request& request, const auto&) {
        auto file = openRegularFileBeneath(dir.path(), "big.bin");
        return fileResponse(request, std::move(*file), {});
    });
    server.addRoute("GET", "/alive", [](const http::Request&, const auto&) {
        return http::Response{200, {}, "yes", std::nullopt};
    });
    listen();
    namespace asio = boost::asio;
    asio::io_context io;
    for (int i = 0; i < 40; ++i) {
        asio::ip::tcp::socket client(io);
        client.connect({asio::ip::make_address("127.0.0.1"), server.port()});
        asio::write(client, asio::buffer(std::string("GET /file HTTP/1.1\r\nHost: x\r\n\r\n")));
        std::array<char, 4096> some{};
        EXPECT_GT(client.read_some(asio::buffer(some)), 0u);
        if (i % 2)
            client.set_option(asio::socket_base::linger(true, 0)); // a reset instead of an orderly close
        client.close();
    }
    EXPECT_EQ(get(server.port(), "/alive").body, "yes");
}

// A program started while the server runs (the render service, a tool) must not keep its port: once the
// server stops, the port can be bound again at once.
TEST_F(HttpServerTest, ProgramsStartedMeanwhileDoNotKeepThePortAfterAStop) {
    server.addRoute("GET", "/x", [](const http::Request&, const auto&) { return http::Response::empty(200); });
    listen();
    const auto port = server.port();
    namespace asio = boost::asio;
    asio::io_context io;
    asio::ip::tcp::socket client(io);
    client.connect({asio::ip::make_address("127.0.0.1"), port});
    asio::write(client, asio::buffer(std::string("GET /x HTTP/1.1\r\nHost: x\r\n\r\n")));
    std::array<char, 256> answer{};
    EXPECT_GT(client.read_some(asio::buffer(answer)), 0u);
    const pid_t child = startQuietChild("/bin/sleep", {"60"}); // returns once the child runs the program
    // The server's listening and accepted sockets (the test's own client may be inherited: it is not the server's).
    const auto serverSockets = socketsOnPort(port);
    ASSERT_EQ(serverSockets.count("0A"), 1u);
    const auto held = socketsOf(child);
    for (const auto& [state, inode] : serverSockets)
        EXPECT_EQ(held.count(inode), 0u) << "the child holds the server's socket " << inode << " (state " << state << ")";
    server.stop();
    asio::ip::tcp::acceptor again(io);
    boost::system::error_code ec;
    again.open(asio::ip::tcp::v6(), ec);
    again.set_option(asio::ip::v6_only(false), ec);
    again.set_option(asio::socket_base::reuse_address(true), ec);
    again.bind({asio::ip::address_v6::any(), port}, ec);
    // The freed port may go at once to a connection another program on the machine opens (the tests run side by
    // side): only a socket still listening on it is this server's fault.
    if (ec) {
        EXPECT_EQ(socketsOnPort(port).count("0A"), 0u) << ec.message();
    }
    ::kill(child, SIGKILL);
    waitForChild(child);
}

// Idle connections from many peers under Debian's default limit of 1,024 open files: the server holds a
// quarter of the limit, the newest, and the rest of the process still opens files and serves a new viewer.
TEST(HttpServerLimits, IdlePeersCannotUseUpTheProcesssFiles) {
    OpenFileLimit limit(1024);
    http::Server server{http::Server::Options{2, std::chrono::seconds(600)}};
    server.addRoute("GET", "/hello", [](const http::Request&, const auto&) {
        return http::Response{200, {}, "hi", std::nullopt};
    });
    server.listen(0);
    std::vector<IdlePeers::Peer> peers;
    for (int i = 0; i < 20; ++i)
        peers.push_back({"127.0.0." + std::to_string(10 + i), 55});
    IdlePeers idle(server.port(), peers);
    const auto total = [](const std::vector<int>& counts) { return std::accumulate(counts.begin(), counts.end(), 0); };
    const auto held = idle.waitFor([&](const auto& counts) { return total(counts) <= 256; });
    EXPECT_LE(total(held), 256);
    std::vector<int> files;
    for (int i = 0; i < 200; ++i)
        files.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    EXPECT_EQ(std::count(files.begin(), files.end(), -1), 0) << "open() failed: " << std::strerror(errno);
    for (const int fd : files)
        if (fd >= 0)
            ::close(fd);
    const auto answer = rawRequest(server.port(), "GET /hello HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
                                   "127.0.0.200");
    EXPECT_EQ(answer.status, 200u);
    EXPECT_EQ(answer.body, "hi");
}

// One peer gets at most its share: when it asks for more, its own idle connections give way, and a second
// peer is served although the first tried to take every place.
TEST(HttpServerLimits, OnePeerHoldsItsShareAndASecondPeerIsServed) {
    http::Server::Options options{2, std::chrono::seconds(600)};
    options.maxConnections = 80;
    http::Server server{options};
    server.addRoute("GET", "/hello", [](const http::Request&, const auto&) {
        return http::Response{200, {}, "hi", std::nullopt};
    });
    server.listen(0);
    IdlePeers idle(server.port(), {{"127.0.0.2", 100}});
    const auto held = idle.waitFor([](const auto& counts) { return counts[0] <= 64; });
    EXPECT_EQ(held[0], 64);
    const auto answer = rawRequest(server.port(), "GET /hello HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
                                   "127.0.0.3");
    EXPECT_EQ(answer.status, 200u);
    EXPECT_EQ(answer.body, "hi");
    // The second peer took none of the first peer's places.
    EXPECT_EQ(idle.openCounts()[0], 64);
}

} // namespace
} // namespace vlm::test
