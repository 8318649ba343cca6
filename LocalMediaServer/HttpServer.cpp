#include "LocalMediaServer/HttpServer.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <thread>

#include <sys/sendfile.h>
#include <unistd.h>

namespace vlm::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

FileHandle::~FileHandle() {
    if (m_fd >= 0)
        ::close(m_fd);
}

std::optional<std::string> Request::header(const std::string& lowerName) const {
    if (auto it = headers.find(lowerName); it != headers.end())
        return it->second;
    return std::nullopt;
}

std::optional<std::string> Request::queryItem(const std::string& name) const {
    if (auto it = query.find(name); it != query.end())
        return it->second;
    return std::nullopt;
}

std::optional<std::string> percentDecoded(std::string_view text, bool plusIsBlank) {
    std::string out;
    out.reserve(text.size());
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            if (i + 2 >= text.size())
                return std::nullopt;
            const int h = hex(text[i + 1]), l = hex(text[i + 2]);
            if (h < 0 || l < 0)
                return std::nullopt;
            out.push_back(static_cast<char>(h * 16 + l));
            i += 2;
        } else if (c == '+' && plusIsBlank) {
            out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::optional<std::vector<std::string>> decodedSegments(const std::string& path) {
    std::vector<std::string> out;
    if (path.empty() || path.front() != '/')
        return std::nullopt;
    std::size_t start = 1;
    while (true) {
        const auto end = path.find('/', start);
        const auto raw = std::string_view(path).substr(start, end == std::string::npos ? std::string::npos : end - start);
        auto seg = percentDecoded(raw, false);
        if (!seg)
            return std::nullopt;
        out.push_back(std::move(*seg));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return out;
}

namespace {

struct Route {
    std::string method;
    std::vector<std::string> pattern;
    Handler handler;
};

std::map<std::string, std::string> parseQuery(std::string_view q) {
    std::map<std::string, std::string> out;
    std::size_t start = 0;
    while (start <= q.size() && !q.empty()) {
        const auto end = q.find('&', start);
        const auto item = q.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!item.empty()) {
            const auto eq = item.find('=');
            auto name = percentDecoded(item.substr(0, eq), false);
            auto value = eq == std::string_view::npos ? std::optional<std::string>("")
                                                      : percentDecoded(item.substr(eq + 1), false);
            if (name && value && !out.count(*name))
                out.emplace(std::move(*name), std::move(*value));
        }
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return out;
}

} // namespace

struct Server::Impl {
    Options options;
    std::vector<Route> routes;
    std::unique_ptr<asio::io_context> ioContext;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::optional<tcp::acceptor> acceptor;
    asio::io_context& io() { return *ioContext; }
    std::vector<std::thread> threads;
    std::atomic<std::uint16_t> boundPort{0};
    std::atomic<std::size_t> connections{0};
    std::atomic<bool> isRunning{false};
    std::mutex stopMutex;

    Response dispatch(const Request& request) const {
        const auto segments = decodedSegments(request.path);
        if (!segments)
            return Response::empty(400);
        for (const auto& route : routes) {
            if (route.method != request.method || route.pattern.size() != segments->size())
                continue;
            std::vector<std::string> params;
            bool match = true;
            for (std::size_t i = 0; i < route.pattern.size() && match; ++i) {
                const auto& p = route.pattern[i];
                if (!p.empty() && p.front() == ':')
                    params.push_back((*segments)[i]);
                else
                    match = p == (*segments)[i];
            }
            if (match) {
                try {
                    return route.handler(request, params);
                } catch (...) {
                    return Response::empty(500);
                }
            }
        }
        return Response::empty(404);
    }

    void accept();
};

namespace {

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, Server::Impl* server)
        : m_stream(std::move(socket)), m_server(server) {}
    ~Session() { --m_server->connections; }

    void run() { read(); }

private:
    beast::tcp_stream m_stream;
    Server::Impl* m_server; // outlives every session: sessions die with its io_context
    beast::flat_buffer m_buffer;
    std::optional<bhttp::request_parser<bhttp::string_body>> m_parser;
    std::shared_ptr<void> m_message; // the response being written
    std::optional<bhttp::response_serializer<bhttp::empty_body>> m_headerWriter;
    std::optional<FileSpan> m_file;
    std::uint64_t m_sent = 0;
    bool m_keepAlive = false;

    void read() {
        m_parser.emplace();
        m_parser->header_limit(static_cast<std::uint32_t>(m_server->options.headerLimit));
        m_parser->body_limit(m_server->options.bodyLimit);
        m_stream.expires_after(m_server->options.idleTimeout);
        bhttp::async_read(m_stream, m_buffer, *m_parser,
                          [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onRead(ec); });
    }

    void onRead(beast::error_code ec) {
        if (ec == bhttp::error::end_of_stream || ec == beast::error::timeout || ec == asio::error::operation_aborted ||
            ec == asio::error::connection_reset || ec == asio::error::eof)
            return close();
        if (ec) {
            unsigned status = 400;
            if (ec == bhttp::error::header_limit)
                status = 431;
            else if (ec == bhttp::error::body_limit)
                status = 413;
            m_keepAlive = false;
            return writeSimple(Response::empty(status), false, 11);
        }
        auto& msg = m_parser->get();
        Request request;
        request.method = std::string(msg.method_string());
        request.target = std::string(msg.target());
        const auto q = request.target.find('?');
        request.path = request.target.substr(0, q);
        if (q != std::string::npos)
            request.query = parseQuery(std::string_view(request.target).substr(q + 1));
        for (const auto& field : msg) {
            std::string name(field.name_string());
            std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
            request.headers.emplace(std::move(name), std::string(field.value()));
        }
        request.body = std::move(msg.body());
        beast::error_code addrEc;
        const auto remote = m_stream.socket().remote_endpoint(addrEc);
        if (!addrEc)
            request.remoteAddress = remote.address().to_string();
        m_keepAlive = msg.keep_alive();
        const bool head = msg.method() == bhttp::verb::head;
        const unsigned version = msg.version();
        Response response = m_server->dispatch(request);
        if (response.file && !head)
            writeFile(std::move(response), version);
        else
            writeSimple(std::move(response), head, version);
    }

    template <class Message>
    void fill(Message& res, const Response& r, unsigned version) {
        res.version(version);
        res.result(r.status);
        res.keep_alive(m_keepAlive);
        for (const auto& [name, value] : r.headers)
            res.set(name, value);
    }

    void writeSimple(Response r, bool head, unsigned version) {
        auto res = std::make_shared<bhttp::response<bhttp::string_body>>();
        fill(*res, r, version);
        const std::uint64_t length = r.file ? r.file->length : r.body.size();
        if (head) {
            res->content_length(length);
        } else {
            res->body() = std::move(r.body);
            res->prepare_payload();
        }
        m_message = res;
        m_stream.expires_after(m_server->options.idleTimeout);
        if (head) {
            auto sr = std::make_shared<bhttp::response_serializer<bhttp::string_body>>(*res);
            bhttp::async_write_header(m_stream, *sr, [self = shared_from_this(), sr](beast::error_code ec, std::size_t) {
                self->afterWrite(ec);
            });
        } else {
            bhttp::async_write(m_stream, *res,
                               [self = shared_from_this()](beast::error_code ec, std::size_t) { self->afterWrite(ec); });
        }
    }

    void writeFile(Response r, unsigned version) {
        auto res = std::make_shared<bhttp::response<bhttp::empty_body>>();
        fill(*res, r, version);
        res->content_length(r.file->length);
        m_message = res;
        m_file = std::move(r.file);
        m_sent = 0;
        m_headerWriter.emplace(*res);
        m_stream.expires_after(m_server->options.idleTimeout);
        bhttp::async_write_header(m_stream, *m_headerWriter, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec)
                return self->close();
            beast::error_code ignored;
            self->m_stream.socket().native_non_blocking(true, ignored);
            self->sendChunk();
        });
    }

    // The body goes from the page cache to the socket with sendfile: no copy, no buffer per connection.
    void sendChunk() {
        auto& socket = m_stream.socket();
        while (m_sent < m_file->length) {
            off_t offset = static_cast<off_t>(m_file->offset + m_sent);
            const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(m_file->length - m_sent, 1u << 30));
            const auto n = ::sendfile(socket.native_handle(), m_file->file->fd(), &offset, want);
            if (n > 0) {
                m_sent += static_cast<std::uint64_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                m_stream.expires_after(m_server->options.idleTimeout);
                socket.async_wait(tcp::socket::wait_write, [self = shared_from_this()](beast::error_code ec) {
                    if (ec)
                        return self->close();
                    self->sendChunk();
                });
                return;
            }
            return close(); // the file shrank or failed: the length promised cannot be kept
        }
        m_file.reset();
        m_headerWriter.reset();
        afterWrite({});
    }

    void afterWrite(beast::error_code ec) {
        m_message.reset();
        if (ec || !m_keepAlive)
            return close();
        read();
    }

    void close() {
        beast::error_code ec;
        m_stream.socket().shutdown(tcp::socket::shutdown_send, ec);
        m_stream.socket().close(ec);
    }
};

} // namespace

void Server::Impl::accept() {
    acceptor->async_accept(asio::make_strand(io()), [self = this](beast::error_code ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted || !self->acceptor || !self->acceptor->is_open())
            return;
        if (!ec) {
            if (self->connections.load() >= self->options.maxConnections) {
                beast::error_code ignored;
                socket.close(ignored);
            } else {
                ++self->connections;
                std::make_shared<Session>(std::move(socket), self)->run();
            }
        }
        self->accept();
    });
}

Server::Server() : Server(Options{}) {}

Server::Server(Options options) : m_impl(std::make_shared<Impl>()) { m_impl->options = options; }

Server::~Server() { stop(); }

void Server::addRoute(std::string method, const std::string& pattern, Handler handler) {
    Route route{std::move(method), {}, std::move(handler)};
    route.pattern = *decodedSegments(pattern);
    m_impl->routes.push_back(std::move(route));
}

void Server::listen(std::uint16_t port) {
    auto& impl = *m_impl;
    if (impl.isRunning)
        throw std::system_error(std::make_error_code(std::errc::already_connected));
    impl.ioContext = std::make_unique<asio::io_context>();
    tcp::acceptor acceptor(impl.io());
    beast::error_code ec;
    tcp::endpoint endpoint(asio::ip::address_v6::any(), port);
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) {
        acceptor.set_option(asio::ip::v6_only(false), ec);
        ec = {};
    } else {
        endpoint = tcp::endpoint(asio::ip::address_v4::any(), port);
        acceptor.open(endpoint.protocol(), ec);
    }
    if (ec)
        throw std::system_error(ec);
    acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    acceptor.bind(endpoint, ec);
    if (ec)
        throw std::system_error(ec);
    acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec)
        throw std::system_error(ec);
    impl.boundPort = acceptor.local_endpoint().port();
    impl.acceptor.emplace(std::move(acceptor));
    impl.work.emplace(impl.io().get_executor());
    impl.accept();
    impl.isRunning = true;
    for (unsigned i = 0; i < std::max(1u, impl.options.threads); ++i)
        impl.threads.emplace_back([&impl] { impl.io().run(); });
}

void Server::stop() {
    auto& impl = *m_impl;
    std::lock_guard lock(impl.stopMutex);
    if (!impl.isRunning)
        return;
    impl.work.reset();
    impl.io().stop();
    for (auto& t : impl.threads)
        t.join();
    impl.threads.clear();
    impl.acceptor.reset();
    // Destroying the context destroys the pending handlers, and with them every session and its socket.
    impl.ioContext.reset();
    impl.isRunning = false;
}

std::uint16_t Server::port() const { return m_impl->boundPort; }

bool Server::running() const { return m_impl->isRunning; }

Response Server::dispatch(const Request& request) const { return m_impl->dispatch(request); }

} // namespace vlm::http
