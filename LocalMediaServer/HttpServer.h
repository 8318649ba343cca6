// A small HTTP/1.1 server on Boost.Beast: routes by method and path pattern (":name" segments capture one
// decoded segment), a fixed pool of threads (one event loop each; a connection stays on one thread), keep-alive
// with an idle time-out, and answers whose body is text or a span of an open file sent from disk with sendfile
// (never read whole). Handlers run on the pool's threads and must not throw, or answer later from elsewhere;
// a request that matches no route gets 404 with an empty body.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vlm::http {

struct Request {
    std::string method;
    std::string target; // as received
    std::string path;   // without the query
    std::map<std::string, std::string> query; // first value of each item, decoded
    std::map<std::string, std::string> headers; // lower-case names
    std::string body;
    std::string remoteAddress;

    std::optional<std::string> header(const std::string& lowerName) const;
    std::optional<std::string> queryItem(const std::string& name) const;
};

// An open file descriptor, closed with its last owner.
class FileHandle {
public:
    explicit FileHandle(int fd) : m_fd(fd) {}
    ~FileHandle();
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

struct FileSpan {
    std::shared_ptr<FileHandle> file;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

struct Response {
    unsigned status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::optional<FileSpan> file; // when set, the body is this span of the file

    static Response empty(unsigned status) { return Response{status, {}, {}, std::nullopt}; }
};

using Handler = std::function<Response(const Request&, const std::vector<std::string>& params)>;
// Sends the answer to a request; callable from any thread, and only the first call counts.
using Reply = std::function<void(Response)>;
// A handler whose answer comes later (long work off the pool's threads): it calls reply once, from any thread.
// An answer that comes after the server stopped is dropped.
using AsyncHandler = std::function<void(const Request&, const std::vector<std::string>& params, Reply reply)>;

// Splits a path into segments and percent-decodes each once; absent when an escape is malformed.
std::optional<std::vector<std::string>> decodedSegments(const std::string& path);
// Percent-decoding, "+" a blank only when asked (query items keep it: "+0800" is a width); absent when malformed.
std::optional<std::string> percentDecoded(std::string_view text, bool plusIsBlank);

class Server {
public:
    struct Options {
        unsigned threads = 0; // 0: one per core the process may use, two to four
        std::chrono::seconds idleTimeout{15};
        // At most this many, and never more than a quarter of the open-file limit at listen().
        std::size_t maxConnections = 4096;
        // A peer (its address, or the viewer behind the TLS relay) holds at most this many.
        std::size_t maxConnectionsPerAddress = 64;
        std::size_t headerLimit = 8 * 1024;
        std::size_t bodyLimit = 64 * 1024;
    };
    Server();
    explicit Server(Options options);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    void addRoute(std::string method, const std::string& pattern, Handler handler);
    void addAsyncRoute(std::string method, const std::string& pattern, AsyncHandler handler);
    // Binds every interface (IPv6 with IPv4 mapped where the host allows, else IPv4) and starts serving;
    // throws std::system_error when the port cannot be bound. Port 0 takes any free port.
    void listen(std::uint16_t port);
    // Closes the listener and every connection and joins the threads; safe to call twice.
    void stop();
    std::uint16_t port() const;
    bool running() const;

    // Routing without the network, for the handlers' own checks; waits for an asynchronous handler's answer.
    Response dispatch(const Request& request) const;

    struct Impl;

private:
    std::shared_ptr<Impl> m_impl;
};

} // namespace vlm::http
