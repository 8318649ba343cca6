#include "LocalMediaServer/HttpServer.h"
#include "LocalMediaServer/tests/ServerHarness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

namespace vlm::test {
namespace {

struct SocketFlags {
    int sockets = 0;
    int inheritable = 0;
};

// Every socket of this process bound to `port` (the listener and the connections it accepted).
SocketFlags socketsOn(std::uint16_t port) {
    SocketFlags found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        int fd = -1;
        try {
            fd = std::stoi(entry.path().filename().string());
        } catch (...) {
            continue;
        }
        struct stat st{};
        if (::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode))
            continue;
        sockaddr_storage address{};
        socklen_t length = sizeof(address);
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            continue;
        std::uint16_t local = 0;
        if (address.ss_family == AF_INET)
            local = ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
        else if (address.ss_family == AF_INET6)
            local = ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
        if (local != port)
            continue;
        ++found.sockets;
        if (!(::fcntl(fd, F_GETFD) & FD_CLOEXEC))
            ++found.inheritable;
    }
    return found;
}

// A program started while a request is served keeps neither the server's port nor the connection.
TEST(NoInheritSockets, TheListenerAndEachConnectionAreCloseOnExec) {
    http::Server server{http::Server::Options{2}};
    std::mutex mutex;
    SocketFlags seen;
    server.addRoute("GET", "/look", [&](const http::Request&, const auto&) {
        const auto flags = socketsOn(server.port());
        std::lock_guard lock(mutex);
        seen = flags;
        return http::Response{200, {}, "ok", std::nullopt};
    });
    server.listen(0);
    ASSERT_NE(server.port(), 0);
    EXPECT_EQ(get(server.port(), "/look").status, 200u);
    std::lock_guard lock(mutex);
    EXPECT_GE(seen.sockets, 2); // the listener and the connection being served
    EXPECT_EQ(seen.inheritable, 0);
}

} // namespace
} // namespace vlm::test
