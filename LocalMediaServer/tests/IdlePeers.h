// Idle LAN peers in a child process: connections that never send a byte (or send one request and never read
// the answer: slow readers), from loopback addresses of their own (127.0.0.x), held while the test looks at the
// server. The connections live in another process so that they do not count against the test process's
// open-file limit (nor their buffers against its memory). The child reports how many of each peer's
// connections the server still holds open, or how many have an answer waiting.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vlm::test {

class IdlePeers {
public:
    struct Peer {
        std::string address;
        int connections = 0;
        std::string request = {}; // sent on each connection once all are connected; none: idle
    };

    // Connects every peer's connections to 127.0.0.1:port; returns once all are connected.
    IdlePeers(std::uint16_t port, std::vector<Peer> peers) : m_peers(std::move(peers)) {
        std::vector<in_addr> sources(m_peers.size());
        for (std::size_t i = 0; i < m_peers.size(); ++i)
            ::inet_pton(AF_INET, m_peers[i].address.c_str(), &sources[i]);
        std::vector<int> counts;
        for (const auto& p : m_peers)
            counts.push_back(p.connections);
        std::vector<int> sockets;
        for (const auto c : counts)
            sockets.reserve(sockets.capacity() + std::size_t(c));
        std::vector<int> open(m_peers.size());
        int toChild[2], fromChild[2];
        if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0)
            throw std::runtime_error("pipe");
        m_pid = ::fork();
        if (m_pid == 0) {
            // Only system calls from here on: buffers were made before the fork.
            ::close(toChild[1]);
            ::close(fromChild[0]);
            rlimit limit{};
            ::getrlimit(RLIMIT_NOFILE, &limit);
            limit.rlim_cur = limit.rlim_max;
            ::setrlimit(RLIMIT_NOFILE, &limit);
            for (std::size_t i = 0; i < counts.size(); ++i)
                for (int n = 0; n < counts[i]; ++n) {
                    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
                    sockaddr_in from{};
                    from.sin_family = AF_INET;
                    from.sin_addr = sources[i];
                    sockaddr_in to{};
                    to.sin_family = AF_INET;
                    to.sin_port = htons(port);
                    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
                        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
                        ::_exit(3);
                    sockets.push_back(fd);
                }
            for (std::size_t i = 0, at = 0; i < counts.size(); ++i)
                for (int n = 0; n < counts[i]; ++n, ++at)
                    if (!m_peers[i].request.empty() &&
                        ::send(sockets[at], m_peers[i].request.data(), m_peers[i].request.size(), MSG_NOSIGNAL) !=
                            ssize_t(m_peers[i].request.size()))
                        ::_exit(6);
            char command = 0;
            if (::write(fromChild[1], "r", 1) != 1)
                ::_exit(4);
            while (::read(toChild[0], &command, 1) == 1 && (command == 'c' || command == 'a' || command == 'h')) {
                std::size_t at = 0;
                if (command == 'h') {
                    // Each peer's first connection: the start of its answer, unread (its length, then the bytes).
                    for (std::size_t i = 0; i < counts.size(); at += std::size_t(counts[i]), ++i) {
                        char head[kHeadBytes];
                        int length = 0;
                        if (counts[i] > 0) {
                            const auto n = ::recv(sockets[at], head, sizeof head, MSG_PEEK | MSG_DONTWAIT);
                            length = n > 0 ? int(n) : 0;
                        }
                        if (::write(fromChild[1], &length, sizeof length) != ssize_t(sizeof length) ||
                            (length > 0 && ::write(fromChild[1], head, std::size_t(length)) != length))
                            ::_exit(5);
                    }
                    continue;
                }
                for (std::size_t i = 0; i < counts.size(); ++i) {
                    open[i] = 0;
                    for (int n = 0; n < counts[i]; ++n, ++at) {
                        if (command == 'a') {
                            int waiting = 0;
                            if (::ioctl(sockets[at], FIONREAD, &waiting) == 0 && waiting > 0)
                                ++open[i];
                            continue;
                        }
                        pollfd p{sockets[at], POLLIN | POLLRDHUP, 0};
                        // Closed by the server: readable at its end or reset.
                        if (::poll(&p, 1, 0) == 0)
                            ++open[i];
                    }
                }
                if (::write(fromChild[1], open.data(), open.size() * sizeof(int)) < 0)
                    ::_exit(5);
            }
            ::_exit(0);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        m_to = toChild[1];
        m_from = fromChild[0];
        char ready = 0;
        if (::read(m_from, &ready, 1) != 1)
            ADD_FAILURE() << "the peers could not connect";
    }

    ~IdlePeers() {
        ::close(m_to);
        ::close(m_from);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }

    // How many connections of each peer the server holds open now.
    std::vector<int> openCounts() { return counts('c'); }
    // How many connections of each peer have the start of an answer waiting, unread.
    std::vector<int> answeredCounts() { return counts('a'); }
    // The start of the answer waiting on each peer's first connection (up to kHeadBytes; empty while none).
    std::vector<std::string> answerHeads() {
        std::vector<std::string> heads(m_peers.size());
        const char command = 'h';
        if (::write(m_to, &command, 1) != 1)
            return heads;
        const auto readAll = [&](char* into, std::size_t length) {
            for (std::size_t got = 0; got < length;) {
                const auto n = ::read(m_from, into + got, length - got);
                if (n <= 0)
                    return false;
                got += std::size_t(n);
            }
            return true;
        };
        for (auto& head : heads) {
            int length = 0;
            if (!readAll(reinterpret_cast<char*>(&length), sizeof length) || length < 0 || length > kHeadBytes)
                return heads;
            head.resize(std::size_t(length));
            if (!readAll(head.data(), head.size()))
                return heads;
        }
        return heads;
    }
    static constexpr int kHeadBytes = 1024;

    // Waits (60 s at most) until the counts satisfy the check; the last counts.
    template <class Check>
    std::vector<int> waitFor(Check check, bool answered = false) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        auto now = [&] { return answered ? answeredCounts() : openCounts(); };
        auto counts = now();
        while (!check(counts) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            counts = now();
        }
        return counts;
    }

private:
    std::vector<int> counts(char command) {
        std::vector<int> open(m_peers.size(), -1);
        if (::write(m_to, &command, 1) != 1)
            return open;
        auto* bytes = reinterpret_cast<char*>(open.data());
        std::size_t got = 0;
        while (got < open.size() * sizeof(int)) {
            const auto n = ::read(m_from, bytes + got, open.size() * sizeof(int) - got);
            if (n <= 0)
                return std::vector<int>(m_peers.size(), -1);
            got += std::size_t(n);
        }
        return open;
    }

    std::vector<Peer> m_peers;
    pid_t m_pid = -1;
    int m_to = -1;
    int m_from = -1;
};

// Sets the soft limit on open files for the test's lifetime.
class OpenFileLimit {
public:
    explicit OpenFileLimit(rlim_t soft) {
        ::getrlimit(RLIMIT_NOFILE, &m_old);
        rlimit limit = m_old;
        limit.rlim_cur = soft;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    ~OpenFileLimit() { ::setrlimit(RLIMIT_NOFILE, &m_old); }

private:
    rlimit m_old{};
};

} // namespace vlm::test
