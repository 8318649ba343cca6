#include "LocalMediaServer/HttpServer.h"

#include "LocalMediaServer/ConnectionTable.h"
#include "LocalMediaServer/NoInheritSockets.h"
#include "TYHelpers/HexDigit.h"
#include "TYHelpers/OpenFiles.h"
#include "TYHelpers/Processors.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <future>
#include <csignal>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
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
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            if (i + 2 >= text.size())
                return std::nullopt;
            const int h = hexDigitValue(text[i + 1]), l = hexDigitValue(text[i + 2]);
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
    Handler handler;           // answers at once, or
    AsyncHandler asyncHandler; // answers later
};

// The first call of a reply is passed on; later ones are dropped.
Reply once(Reply reply) {
    auto called = std::make_shared<std::atomic<bool>>(false);
    return [called, reply = std::move(reply)](Response r) {
        if (!called->exchange(true))
            reply(std::move(r));
    };
}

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

// The connections whose request an asynchronous handler answers later, held here until it does. The stopping
// thread drops them while their contexts still live, and an answer that comes after finds none.
struct Awaiting {
    std::mutex mutex;
    std::map<const void*, std::shared_ptr<void>> sessions;
};

struct Server::Impl {
    Options options;
    std::vector<Route> routes;
    std::shared_ptr<Awaiting> awaiting = std::make_shared<Awaiting>();
    // One context per thread: a connection stays on the thread that accepted it, no locks between them.
    std::vector<std::unique_ptr<asio::io_context>> contexts;
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::optional<tcp::acceptor> acceptor;
    std::optional<asio::steady_timer> acceptPause;
    std::size_t nextContext = 0; // the accept handler's own
    std::vector<std::thread> threads;
    std::atomic<std::uint16_t> boundPort{0};
    std::shared_ptr<ConnectionTable> table; // made at listen(), from the options and the open-file limit
    std::atomic<bool> isRunning{false};
    std::mutex stopMutex;

    // The answer of a route that answers at once, or none when an asynchronous one took the reply `later` makes.
    std::optional<Response> dispatch(const Request& request, const std::function<Reply()>& later) const {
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
            if (match && route.handler) {
                try {
                    return route.handler(request, params);
                } catch (...) {
                    return Response::empty(500);
                }
            }
            if (match) {
                const auto reply = once(later());
                try {
                    route.asyncHandler(request, params, reply);
                } catch (...) {
                    reply(Response::empty(500));
                }
                return std::nullopt;
            }
        }
        return Response::empty(404);
    }

    void accept();
};

namespace {

// The thread count when the options leave it open: one per core this process may run on, two to four.
unsigned poolSize(unsigned asked) {
    if (asked > 0)
        return asked;
    return unsigned(std::clamp(usableCpus(), 2, 4));
}

// Header values come from handlers that may echo request text: a line break would start a header of its own.
void appendFieldText(std::string& out, std::string_view text) {
    for (const char c : text)
        out.push_back(c == '\r' || c == '\n' || c == '\0' ? ' ' : c);
}

void appendNumber(std::string& out, std::uint64_t value) {
    std::array<char, 24> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    out.append(digits.data(), end);
}

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, Server::Impl* server, std::string remoteAddress)
        : m_socket(std::move(socket)), m_timer(m_socket.get_executor()), m_server(server),
          m_remoteAddress(std::move(remoteAddress)), m_table(server->table) {}
    ~Session() { m_table->release(m_entry); }

    tcp::socket::executor_type executor() { return m_socket.get_executor(); }

    // Files the connection; false when the table has no room for it.
    bool admit() {
        m_entry = m_table->admit(m_remoteAddress, [weak = weak_from_this(), executor = executor()] {
            // Shed to make room: closed on its own thread.
            asio::post(executor, [weak] {
                if (const auto self = weak.lock())
                    self->close();
            });
        });
        return m_entry != nullptr;
    }

    void run() {
        beast::error_code ec;
        // Answers go out whole (the head with MSG_MORE ahead of a file): nothing is gained by holding segments back.
        m_socket.set_option(tcp::no_delay(true), ec);
        m_socket.native_non_blocking(true, ec);
        touch();
        armTimer(m_server->options.idleTimeout);
        read();
    }

private:
    tcp::socket m_socket;
    // One timer per connection, armed once per idle period: activity only moves a time stamp.
    asio::steady_timer m_timer;
    std::chrono::steady_clock::time_point m_lastActivity;
    Server::Impl* m_server; // outlives every session: sessions die with its contexts
    std::string m_remoteAddress;
    std::shared_ptr<ConnectionTable> m_table;
    std::shared_ptr<ConnectionTable::Entry> m_entry;
    beast::flat_buffer m_buffer;
    std::optional<bhttp::request_parser<bhttp::string_body>> m_parser;
    // The answer being written: its head, a text body or a span of a file, and how much of each went out.
    std::string m_head;
    std::string m_body;
    std::optional<FileSpan> m_file;
    std::size_t m_headSent = 0, m_bodySent = 0;
    std::uint64_t m_fileSent = 0;
    bool m_keepAlive = false;
    bool m_answering = false; // an asynchronous handler has the request

    void touch() { m_lastActivity = std::chrono::steady_clock::now(); }

    void armTimer(std::chrono::steady_clock::duration after) {
        m_timer.expires_after(after);
        m_timer.async_wait([weak = weak_from_this()](beast::error_code ec) {
            const auto self = weak.lock();
            if (ec || !self || !self->m_socket.is_open())
                return;
            // A request whose answer is being made is not idle, however long the making takes.
            if (self->m_answering)
                return self->armTimer(self->m_server->options.idleTimeout);
            const auto idle = std::chrono::steady_clock::now() - self->m_lastActivity;
            if (idle >= self->m_server->options.idleTimeout)
                return self->close();
            self->armTimer(self->m_server->options.idleTimeout - idle);
        });
    }

    void read() {
        // Waiting for the next request: this connection may give way to a new viewer when the server is full.
        m_entry->busy.store(false, std::memory_order_relaxed);
        m_parser.emplace();
        m_parser->header_limit(static_cast<std::uint32_t>(m_server->options.headerLimit));
        m_parser->body_limit(m_server->options.bodyLimit);
        touch();
        bhttp::async_read(m_socket, m_buffer, *m_parser,
                          [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onRead(ec); });
    }

    void onRead(beast::error_code ec) {
        if (!m_socket.is_open() || ec == bhttp::error::end_of_stream || ec == asio::error::operation_aborted ||
            ec == asio::error::connection_reset || ec == asio::error::eof)
            return close();
        touch();
        m_entry->busy.store(true, std::memory_order_relaxed);
        if (ec) {
            unsigned status = 400;
            if (ec == bhttp::error::header_limit)
                status = 431;
            else if (ec == bhttp::error::body_limit)
                status = 413;
            m_keepAlive = false;
            return respond(Response::empty(status), false, 11);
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
        request.remoteAddress = m_remoteAddress;
        m_keepAlive = msg.keep_alive();
        const bool head = msg.method() == bhttp::verb::head;
        const unsigned version = msg.version();
        auto answer = m_server->dispatch(request, [&] { return awaitReply(head, version); });
        if (answer)
            respond(std::move(*answer), head, version);
    }

    // Held by the server's list until the answer comes, then handed back to this connection's thread.
    Reply awaitReply(bool head, unsigned version) {
        m_answering = true;
        const auto awaiting = m_server->awaiting;
        {
            std::lock_guard lock(awaiting->mutex);
            awaiting->sessions[this] = shared_from_this();
        }
        return [awaiting, key = static_cast<const void*>(this), head, version](Response r) {
            std::lock_guard lock(awaiting->mutex);
            const auto it = awaiting->sessions.find(key);
            if (it == awaiting->sessions.end())
                return;
            // Moved, never copied: the last reference is dropped on the connection's thread, not this one.
            auto session = std::static_pointer_cast<Session>(std::move(it->second));
            awaiting->sessions.erase(it);
            auto executor = session->executor();
            asio::post(executor, [session = std::move(session), r = std::move(r), head, version]() mutable {
                session->respond(std::move(r), head, version);
            });
        };
    }

    // The status line and fields written straight into one reused buffer; a file body follows with sendfile.
    void respond(Response r, bool head, unsigned version) {
        m_answering = false;
        touch();
        m_head.clear();
        m_head += version == 10 ? "HTTP/1.0 " : "HTTP/1.1 ";
        appendNumber(m_head, r.status);
        m_head += ' ';
        const auto reason = bhttp::obsolete_reason(bhttp::int_to_status(r.status));
        m_head.append(reason.data(), reason.size());
        m_head += "\r\n";
        for (const auto& [name, value] : r.headers) {
            appendFieldText(m_head, name);
            m_head += ": ";
            appendFieldText(m_head, value);
            m_head += "\r\n";
        }
        // No length and no body with 1xx, 204 and 304.
        const bool bodiless = r.status < 200 || r.status == 204 || r.status == 304;
        if (!bodiless) {
            m_head += "Content-Length: ";
            appendNumber(m_head, r.file ? r.file->length : r.body.size());
            m_head += "\r\n";
        }
        if (version >= 11 && !m_keepAlive)
            m_head += "Connection: close\r\n";
        else if (version == 10 && m_keepAlive)
            m_head += "Connection: keep-alive\r\n";
        m_head += "\r\n";
        m_headSent = m_bodySent = 0;
        m_fileSent = 0;
        m_body.clear();
        m_file.reset();
        if (!head && !bodiless) {
            if (r.file)
                m_file = std::move(r.file);
            else
                m_body = std::move(r.body);
        }
        send();
    }

    // Writes what is left of the answer without blocking and waits for room when the socket is full. The body
    // of a file goes from the page cache to the socket with sendfile: no copy, no buffer per connection.
    void send() {
        const int socket = m_socket.native_handle();
        while (m_headSent < m_head.size() || m_bodySent < m_body.size()) {
            std::array<iovec, 2> parts{};
            std::size_t count = 0;
            if (m_headSent < m_head.size())
                parts[count++] = {m_head.data() + m_headSent, m_head.size() - m_headSent};
            if (m_bodySent < m_body.size())
                parts[count++] = {m_body.data() + m_bodySent, m_body.size() - m_bodySent};
            msghdr message{};
            message.msg_iov = parts.data();
            message.msg_iovlen = count;
            const auto n = ::sendmsg(socket, &message, MSG_NOSIGNAL | (m_file ? MSG_MORE : 0));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return waitWritable();
            if (n < 0)
                return close();
            touch();
            const auto fromHead = std::min(static_cast<std::size_t>(n), m_head.size() - m_headSent);
            m_headSent += fromHead;
            m_bodySent += static_cast<std::size_t>(n) - fromHead;
        }
        while (m_file && m_fileSent < m_file->length) {
            off_t offset = static_cast<off_t>(m_file->offset + m_fileSent);
            const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(m_file->length - m_fileSent, 1u << 30));
            const auto n = ::sendfile(socket, m_file->file->fd(), &offset, want);
            if (n > 0) {
                m_fileSent += static_cast<std::uint64_t>(n);
                touch();
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return waitWritable();
            return close(); // the file shrank or failed: the length promised cannot be kept
        }
        m_file.reset();
        m_body = std::string();
        if (!m_keepAlive)
            return close();
        read();
    }

    void waitWritable() {
        m_socket.async_wait(tcp::socket::wait_write, [self = shared_from_this()](beast::error_code ec) {
            if (ec || !self->m_socket.is_open())
                return self->close();
            self->send();
        });
    }

    void close() {
        beast::error_code ec;
        m_socket.shutdown(tcp::socket::shutdown_send, ec);
        m_socket.close(ec);
        m_timer.cancel();
    }
};

} // namespace

void Server::Impl::accept() {
    // Each connection goes to the next thread's context in turn.
    auto& context = *contexts[nextContext++ % contexts.size()];
    acceptNoInherit(*acceptor, context.get_executor(), [self = this](beast::error_code ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted || !self->acceptor || !self->acceptor->is_open())
            return;
        if (ec) {
            // Out of descriptors or memory: try again a little later instead of spinning on the error.
            self->acceptPause->expires_after(std::chrono::milliseconds(50));
            self->acceptPause->async_wait([self](beast::error_code waitEc) {
                if (!waitEc && self->acceptor && self->acceptor->is_open())
                    self->accept();
            });
            return;
        }
        beast::error_code endpointError;
        const auto remote = socket.remote_endpoint(endpointError);
        if (endpointError) {
            beast::error_code ignored;
            socket.close(ignored);
            return self->accept();
        }
        auto session = std::make_shared<Session>(
            std::move(socket), self, countedAddress(remote.address().to_string(), remote.port()));
        // No room even after shedding idle connections: the session and its socket go at once.
        if (session->admit())
            asio::post(session->executor(), [session] { session->run(); });
        self->accept();
    });
}

Server::Server() : Server(Options{}) {}

Server::Server(Options options) : m_impl(std::make_shared<Impl>()) { m_impl->options = options; }

Server::~Server() { stop(); }

void Server::addRoute(std::string method, const std::string& pattern, Handler handler) {
    Route route{std::move(method), *decodedSegments(pattern), std::move(handler), {}};
    m_impl->routes.push_back(std::move(route));
}

void Server::addAsyncRoute(std::string method, const std::string& pattern, AsyncHandler handler) {
    Route route{std::move(method), *decodedSegments(pattern), {}, std::move(handler)};
    m_impl->routes.push_back(std::move(route));
}

void Server::listen(std::uint16_t port) {
    auto& impl = *m_impl;
    if (impl.isRunning)
        throw std::system_error(std::make_error_code(std::errc::already_connected));
    const unsigned threads = poolSize(impl.options.threads);
    impl.contexts.clear();
    for (unsigned i = 0; i < threads; ++i)
        impl.contexts.push_back(std::make_unique<asio::io_context>(1));
    tcp::acceptor acceptor(*impl.contexts.front());
    beast::error_code ec;
    tcp::endpoint endpoint(asio::ip::address_v6::any(), port);
    openNoInherit(acceptor, endpoint.protocol(), ec);
    if (!ec) {
        acceptor.set_option(asio::ip::v6_only(false), ec);
        ec = {};
    } else {
        endpoint = tcp::endpoint(asio::ip::address_v4::any(), port);
        openNoInherit(acceptor, endpoint.protocol(), ec);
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
    // Each connection may hold a second descriptor (the file it sends): a quarter of the limit keeps the rest of
    // the process able to open files whatever the peers do.
    impl.table = std::make_shared<ConnectionTable>(ConnectionTable::Limits{
        std::max<std::size_t>(1, std::min(impl.options.maxConnections, openFileLimit() / 4)),
        std::max<std::size_t>(1, impl.options.maxConnectionsPerAddress)});
    impl.acceptor.emplace(std::move(acceptor));
    impl.acceptPause.emplace(*impl.contexts.front());
    for (auto& context : impl.contexts)
        impl.work.push_back(asio::make_work_guard(*context));
    impl.nextContext = 0;
    impl.accept();
    impl.isRunning = true;
    for (auto& context : impl.contexts)
        impl.threads.emplace_back([io = context.get()] {
            // sendfile has no MSG_NOSIGNAL: a viewer who leaves in the middle of a file would raise SIGPIPE,
            // which ends the whole application. Blocked here, it stays with this thread and the call fails
            // with EPIPE instead.
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            ::pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
            io->run();
        });
}

void Server::stop() {
    auto& impl = *m_impl;
    std::lock_guard lock(impl.stopMutex);
    if (!impl.isRunning)
        return;
    impl.work.clear();
    for (auto& context : impl.contexts)
        context->stop();
    for (auto& t : impl.threads)
        t.join();
    impl.threads.clear();
    // Connections still waiting for an answer go now, while their contexts live; a new list for the next start.
    std::map<const void*, std::shared_ptr<void>> dropped;
    {
        std::lock_guard awaitingLock(impl.awaiting->mutex);
        dropped.swap(impl.awaiting->sessions);
    }
    dropped.clear();
    impl.awaiting = std::make_shared<Awaiting>();
    impl.acceptPause.reset();
    impl.acceptor.reset();
    // Destroying a context destroys its pending handlers, and with them every session and its socket. The
    // acceptor's context goes first: a pending accept holds a socket made for one of the others.
    for (auto& context : impl.contexts)
        context.reset();
    impl.contexts.clear();
    impl.isRunning = false;
}

std::uint16_t Server::port() const { return m_impl->boundPort; }

bool Server::running() const { return m_impl->isRunning; }

Response Server::dispatch(const Request& request) const {
    auto promise = std::make_shared<std::promise<Response>>();
    auto answer = m_impl->dispatch(request, [&] {
        return Reply([promise](Response r) { promise->set_value(std::move(r)); });
    });
    return answer ? std::move(*answer) : promise->get_future().get();
}

} // namespace vlm::http
