/*
 * Runs a small HTTP/1.1 server with blocking Boost.Asio calls: one thread accepts, and each
 * connection gets a thread of its own. That thread reads a request, has dispatch() journal it,
 * check authorization and pick a route, then sends the reply in the way its kind asks for,
 * including broken and unending ones. m_mutex guards routes, journal, counters and release flags,
 * and m_released wakes connections that wait on those flags; a second mutex in Impl guards the
 * sockets and threads. start() must come before clients connect, and stop() ends the waits so that
 * the threads can be joined.
 */
#include "tests/support/WebService/WebService.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <list>
#include <sys/socket.h>

namespace vlm::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Malformed escapes stay as they are: "%4" or "%zz" is copied through, while "%41" becomes "A".
// plusIsSpace is true for query text and false for paths, where "+" is an ordinary character.
std::string percentDecode(const std::string& text, bool plusIsSpace) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// Starts after the leading slash and keeps empty parts, so "/a/b" gives {"a", "b"}, "/a/" gives
// {"a", ""} and "/" gives one empty part. Patterns and request paths both go through here, so they
// compare part by part.
std::vector<std::string> splitPath(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 1;
    while (start <= path.size()) {
        auto slash = path.find('/', start);
        if (slash == std::string::npos)
            slash = path.size();
        parts.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return parts;
}

std::string hexSize(std::size_t n) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%zx", n);
    return buf;
}

void shutdownSocket(tcp::socket& socket) {
    boost::system::error_code ec;
    socket.shutdown(tcp::socket::shutdown_both, ec);
    socket.close(ec);
}

} // namespace

std::optional<std::string> WebRequest::header(const std::string& name) const {
    for (const auto& [field, value] : headers)
        if (equalsIgnoringCase(field, name))
            return value;
    return std::nullopt;
}

std::vector<std::string> WebRequest::headerValues(const std::string& name) const {
    std::vector<std::string> values;
    for (const auto& [field, value] : headers)
        if (equalsIgnoringCase(field, name))
            values.push_back(value);
    return values;
}

// An empty query gives absent at once. For "a=1&b&a=2", "a" gives "1" because the first match
// wins, and "b" gives an empty string, which differs from absent.
std::optional<std::string> WebRequest::queryItem(const std::string& name) const {
    std::size_t start = 0;
    while (start <= query.size() && !query.empty()) {
        auto amp = query.find('&', start);
        if (amp == std::string::npos)
            amp = query.size();
        std::string item = query.substr(start, amp - start);
        auto eq = item.find('=');
        std::string key = percentDecode(item.substr(0, eq), true);
        if (key == name)
            return eq == std::string::npos ? std::string() : percentDecode(item.substr(eq + 1), true);
        start = amp + 1;
    }
    return std::nullopt;
}

WebReply WebReply::json(int status, const nlohmann::json& body) {
    WebReply r;
    r.status = status;
    r.headers = {{"Content-Type", "application/json; charset=utf-8"}};
    r.body = body.dump();
    return r;
}

WebReply WebReply::text(int status, std::string body, std::string contentType) {
    WebReply r;
    r.status = status;
    r.headers = {{"Content-Type", std::move(contentType)}};
    r.body = std::move(body);
    return r;
}

WebReply WebReply::empty(int status) {
    WebReply r;
    r.status = status;
    return r;
}

WebReply WebReply::redirect(int status, std::string location) {
    WebReply r;
    r.status = status;
    r.headers = {{"Location", std::move(location)}};
    return r;
}

// Keeps the whole declared body, because serve() takes Content-Length from its size and then sends
// only resetAfter bytes. The cap keeps that read inside the body: 100 declared and 250 to send
// gives 100.
WebReply WebReply::resetMidBody(std::size_t declaredLength, std::size_t sentBytes) {
    WebReply r;
    r.kind = Kind::resetMidBody;
    r.body = std::string(declaredLength, 'x');
    r.resetAfter = std::min(sentBytes, declaredLength);
    return r;
}

WebReply WebReply::notHttp(std::string bytes) {
    WebReply r;
    r.kind = Kind::notHttp;
    r.body = std::move(bytes);
    return r;
}

WebReply WebReply::held(WebReply reply) {
    reply.kind = Kind::hold;
    return reply;
}

WebReply WebReply::silent() {
    WebReply r;
    r.kind = Kind::silent;
    return r;
}

WebReply WebReply::endless(int status, std::string chunk, std::uint64_t safetyStop) {
    WebReply r;
    r.status = status;
    r.kind = Kind::endless;
    // stream() repeats this text until it fills a chunk, a loop that would never end with an empty
    // one.
    r.body = chunk.empty() ? std::string("x") : std::move(chunk);
    r.length = safetyStop;
    return r;
}

WebReply WebReply::huge(int status, std::uint64_t declaredLength) {
    WebReply r = empty(status);
    r.kind = Kind::huge;
    r.length = declaredLength;
    return r;
}

WebReply WebReply::drip(int status, std::uint64_t declaredLength) {
    WebReply r = huge(status, declaredLength);
    r.kind = Kind::drip;
    return r;
}

WebReply WebReply::echoHeaders(const WebRequest& request, int status, bool asJson) {
    if (asJson) {
        nlohmann::json headers = nlohmann::json::object();
        for (const auto& [field, value] : request.headers)
            headers[field] = value;
        return json(status, {{"headers", headers}});
    }
    std::string text;
    for (const auto& [field, value] : request.headers)
        text += field + ": " + value + "\r\n";
    return WebReply::text(status, std::move(text));
}

struct WebService::Impl {
    asio::io_context io;
    std::unique_ptr<tcp::acceptor> acceptor;
    std::uint16_t port = 0;
    std::string address = "127.0.0.1";
    std::thread acceptThread;
    // Guards sockets and threads, and also a close made while stop() may be using the same
    // socket's handle.
    std::mutex connectionsMutex;
    std::list<std::shared_ptr<tcp::socket>> sockets;
    std::list<std::thread> threads;
    std::atomic<bool> running{false};

    static void serve(WebService& self, std::shared_ptr<tcp::socket> socket);
    static void stream(WebService& self, tcp::socket& socket, const WebReply& reply, std::uint64_t dripBase);
};

WebService::WebService() : d(std::make_unique<Impl>()) {}

WebService::~WebService() { stop(); }

void WebService::start(const std::string& address) {
    if (d->running)
        return;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = false;
    }
    d->address = address;
    // Port 0 lets the system choose a free port, which is then read back for baseUrl(). The
    // acceptor throws here on failure, before running is set or a thread exists.
    d->acceptor = std::make_unique<tcp::acceptor>(d->io, tcp::endpoint(asio::ip::make_address(address), 0));
    d->port = d->acceptor->local_endpoint().port();
    d->running = true;
    d->acceptThread = std::thread([this] {
        for (;;) {
            auto socket = std::make_shared<tcp::socket>(d->io);
            boost::system::error_code ec;
            d->acceptor->accept(*socket, ec);
            // Either stop() has woken the accept, and the connection it made is dropped, or
            // accepting failed; while the service runs, a failure only leads to the next try.
            if (!d->running || ec) {
                if (!ec)
                    shutdownSocket(*socket);
                if (!d->running)
                    return;
                continue;
            }
            std::lock_guard lock(d->connectionsMutex);
            d->sockets.push_back(socket);
            d->threads.emplace_back([this, socket] { Impl::serve(*this, socket); });
        }
    });
}

void WebService::stop() {
    if (!d->running)
        return;
    d->running = false;
    {
        std::lock_guard lock(m_mutex);
        // Set under the mutex that the waiting connections hold while testing it, so none can test
        // the old value and then miss the notification.
        m_stopping = true;
    }
    m_released.notify_all();
    // Wake the blocking accept with a connection of our own.
    {
        boost::system::error_code ec;
        tcp::socket poke(d->io);
        poke.connect(tcp::endpoint(asio::ip::make_address(d->address), d->port), ec);
    }
    if (d->acceptThread.joinable())
        d->acceptThread.join();
    boost::system::error_code ec;
    d->acceptor->close(ec);
    std::list<std::thread> threads;
    {
        std::lock_guard lock(d->connectionsMutex);
        // Shutting down the descriptor, without closing it, wakes a thread blocked in a read or
        // write while the socket object stays valid for that thread.
        for (auto& s : d->sockets)
            if (s->is_open())
                ::shutdown(s->native_handle(), SHUT_RDWR);
        // Moved out so that the joins run without the lock, which serve() needs for its abortive
        // close; joining under it could deadlock.
        threads.swap(d->threads);
    }
    for (auto& t : threads)
        if (t.joinable())
            t.join();
    std::lock_guard lock(d->connectionsMutex);
    d->sockets.clear();
}

std::uint16_t WebService::port() const { return d->port; }

std::string WebService::baseUrl() const { return "http://" + d->address + ":" + std::to_string(d->port); }

void WebService::route(const std::string& method, const std::string& pattern, WebHandler handler) {
    Route r;
    r.method = method;
    r.segments = splitPath(pattern);
    if (!r.segments.empty() && r.segments.back() == "*") {
        r.segments.pop_back();
        r.rest = true;
    }
    r.handler = std::move(handler);
    std::lock_guard lock(m_mutex);
    // Segments are compared as written, so "/a/:id" and "/a/:name" are two routes and the later
    // one wins in dispatch(). A replaced route moves to the end and so gains precedence over the
    // rest.
    std::erase_if(m_routes, [&](const Route& old) {
        return old.method == r.method && old.segments == r.segments && old.rest == r.rest;
    });
    m_routes.push_back(std::move(r));
}

void WebService::script(const std::string& method, const std::string& pattern, std::vector<WebReply> replies) {
    // Held by shared pointers because dispatch() copies the routes for every request: the copies
    // of the handler must advance one common counter. The lock is needed as connections call it
    // from different threads.
    auto state = std::make_shared<std::pair<std::mutex, std::vector<WebReply>>>();
    state->second = std::move(replies);
    auto index = std::make_shared<std::size_t>(0);
    route(method, pattern, [state, index](const WebRequest&) {
        std::lock_guard lock(state->first);
        auto& list = state->second;
        if (list.empty())
            return WebReply::empty(500);
        // With replies A and B, requests get A, B, B and so on: the index is capped at 1. An empty
        // list has no last reply and is answered with 500 above.
        auto i = std::min(*index, list.size() - 1);
        ++*index;
        return list[i];
    });
}

void WebService::requireAuthorization(std::string token, std::string pathPrefix) {
    std::lock_guard lock(m_mutex);
    m_token = std::move(token);
    m_authPrefix = std::move(pathPrefix);
}

void WebService::release() {
    {
        std::lock_guard lock(m_mutex);
        m_releaseAll = true;
    }
    m_released.notify_all();
}

void WebService::drip() {
    {
        std::lock_guard lock(m_mutex);
        ++m_dripTickets;
    }
    m_released.notify_all();
}

std::uint64_t WebService::dripped() const {
    std::lock_guard lock(m_mutex);
    return m_dripped;
}

std::uint64_t WebService::streamed() const {
    std::lock_guard lock(m_mutex);
    return m_streamed;
}

std::vector<WebRequest> WebService::journal() const {
    std::lock_guard lock(m_mutex);
    return m_journal;
}

std::vector<WebRequest> WebService::journal(const std::string& method, const std::string& path) const {
    std::vector<WebRequest> found;
    std::lock_guard lock(m_mutex);
    for (const auto& r : m_journal)
        if (r.method == method && r.path == path)
            found.push_back(r);
    return found;
}

std::size_t WebService::count(const std::string& method, const std::string& path) const {
    return journal(method, path).size();
}

void WebService::clearJournal() {
    std::lock_guard lock(m_mutex);
    m_journal.clear();
}

void WebService::setJournalBodies(bool keep) {
    std::lock_guard lock(m_mutex);
    m_journalBodies = keep;
}

std::optional<WebReply> WebService::dispatch(WebRequest& request) {
    std::vector<Route> routes;
    std::optional<std::string> token;
    std::string prefix;
    {
        std::lock_guard lock(m_mutex);
        // Recorded before the authorization check and the route search, so requests answered with
        // 401 or 404 are in the journal too.
        if (m_journalBodies) {
            m_journal.push_back(request);
        } else {
            // Without copying the body first: benchmarks send gigabytes through here.
            std::string body = std::move(request.body);
            m_journal.push_back(request);
            // Handed back because the handler still reads it, and serve() may reuse its storage
            // afterwards.
            request.body = std::move(body);
        }
        // Copied so that the handler runs without the lock: it may call back into the service,
        // even to install routes, and a slow one does not block other connections.
        routes = m_routes;
        token = m_token;
        prefix = m_authPrefix;
    }
    // rfind with position 0 finds the prefix only at the start of the path. The header must equal
    // the token in full, including any scheme word such as Bearer.
    if (token && request.path.rfind(prefix, 0) == 0) {
        auto given = request.header("Authorization");
        if (!given || *given != *token)
            return WebReply::json(401, {{"error", "Unauthorized"}});
    }
    auto segments = splitPath(request.path);
    // Later routes win, so a test can override an installed default.
    for (auto it = routes.rbegin(); it != routes.rend(); ++it) {
        const auto& r = *it;
        if (r.method != request.method)
            continue;
        if (r.rest ? segments.size() < r.segments.size() : segments.size() != r.segments.size())
            continue;
        // Fresh for each candidate, so names taken by a route that fails on a later segment do not
        // reach the handler. "/jumps/:id" against "/jumps/7" gives id = "7".
        std::map<std::string, std::string> params;
        bool match = true;
        for (std::size_t i = 0; i < r.segments.size() && match; ++i) {
            if (!r.segments[i].empty() && r.segments[i][0] == ':')
                params[r.segments[i].substr(1)] = segments[i];
            else
                match = r.segments[i] == segments[i];
        }
        if (!match)
            continue;
        request.params = std::move(params);
        return r.handler(request);
    }
    return WebReply::text(404, "No route for " + request.method + " " + request.path);
}

void WebService::Impl::stream(WebService& self, tcp::socket& socket, const WebReply& reply, std::uint64_t dripBase) {
    boost::system::error_code ec;
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " Stand-in\r\n";
    for (const auto& [field, value] : reply.headers)
        head += field + ": " + value + "\r\n";
    if (reply.kind == WebReply::Kind::endless)
        head += "Transfer-Encoding: chunked\r\n";
    else
        head += "Content-Length: " + std::to_string(reply.length) + "\r\n";
    head += "Connection: close\r\n\r\n";
    asio::write(socket, asio::buffer(head), ec);
    auto count = [&self](std::uint64_t n) {
        std::lock_guard lock(self.m_mutex);
        self.m_streamed += n;
    };
    if (reply.kind == WebReply::Kind::endless) {
        std::string chunk;
        // Short texts are repeated to at least 64 KiB per chunk: "abc" is added 21846 times and
        // gives 65538 bytes, framed with the size 10002 in hex. The safety stop counts these whole
        // chunks, so the last one may go past it.
        while (chunk.size() < 64 * 1024)
            chunk += reply.body;
        std::string framed = hexSize(chunk.size()) + "\r\n" + chunk + "\r\n";
        for (std::uint64_t sent = 0; !ec && self.d->running && sent < reply.length; sent += chunk.size()) {
            asio::write(socket, asio::buffer(framed), ec);
            if (!ec)
                count(chunk.size());
        }
        // Past the safety stop the peer sees a reset, never a finished body.
        socket.set_option(asio::socket_base::linger(true, 0), ec);
        return;
    }
    if (reply.kind == WebReply::Kind::huge) {
        const std::string block(64 * 1024, 'x');
        // One block is reused for the whole body, so a huge length takes no more memory than a
        // small one. 100000 bytes go out as 65536 and then 34464.
        for (std::uint64_t left = reply.length; left > 0 && !ec && self.d->running;) {
            std::size_t n = std::size_t(std::min<std::uint64_t>(left, block.size()));
            asio::write(socket, asio::buffer(block.data(), n), ec);
            if (!ec) {
                count(n);
                left -= n;
            }
        }
        return;
    }
    // Every dripping answer lets one byte go per drip() made after its request was taken in.
    std::uint64_t seen = dripBase;
    for (std::uint64_t i = 0; i < reply.length && !ec; ++i) {
        {
            std::unique_lock lock(self.m_mutex);
            // A dripBase of 2 means two drip() calls came before this request; the third makes the
            // tickets 3 and lets one byte go, after which seen is 3. Calls made in quick
            // succession add up, so none is lost.
            self.m_released.wait(lock, [&] { return self.m_stopping || self.m_dripTickets > seen; });
            if (self.m_stopping)
                return;
            ++seen;
        }
        // Written outside the lock, since a peer that does not read would otherwise stop every
        // other user of m_mutex.
        asio::write(socket, asio::buffer("x", 1), ec);
        if (!ec) {
            std::lock_guard lock(self.m_mutex);
            ++self.m_dripped;
        }
    }
}

void WebService::Impl::serve(WebService& self, std::shared_ptr<tcp::socket> socket) {
    beast::flat_buffer buffer;
    // Beast reads as much as the buffer has room for, at least 512 bytes: from an empty buffer every read of
    // a body was a system call for 512 bytes.
    buffer.reserve(64 * 1024);
    // The storage of the last request's body, for the next one on the connection: parts of a multipart upload
    // come one after another on each connection, and a new buffer for each is megabytes of first touches.
    std::string spare;
    constexpr std::size_t keptBodyBytes = 16u << 20;
    for (;;) {
        // A Beast parser handles one message, so each request gets a new one. Its default body
        // limit for requests is 1 MiB, too little for large uploads.
        http::request_parser<http::string_body> parser;
        parser.body_limit(512u * 1024u * 1024u);
        spare.clear();
        parser.get().body() = std::move(spare);
        boost::system::error_code ec;
        http::read(*socket, buffer, parser, ec);
        if (ec)
            break;
        auto& req = parser.get();
        WebRequest request;
        request.method = std::string(req.method_string());
        request.target = std::string(req.target());
        auto q = request.target.find('?');
        request.path = percentDecode(request.target.substr(0, q), false);
        request.query = q == std::string::npos ? std::string() : request.target.substr(q + 1);
        for (const auto& field : req)
            request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        request.body = std::move(req.body());
        bool keepAlive = req.keep_alive();
        int version = static_cast<int>(req.version());

        std::uint64_t dripBase;
        {
            std::lock_guard lock(self.m_mutex);
            // Taken before the request is journaled, so a test that sees the request in the
            // journal and then calls drip() has that call counted.
            dripBase = self.m_dripTickets;
        }
        std::optional<WebReply> reply;
        // A handler that throws, for example on a body that is not JSON, gives a 500 with the
        // reason; an exception leaving the thread would end the whole program.
        try {
            reply = self.dispatch(request);
        } catch (const std::exception& e) {
            reply = WebReply::text(500, std::string("Handler failed: ") + e.what());
        }
        if (request.body.capacity() <= keptBodyBytes)
            spare = std::move(request.body);
        if (!reply)
            break;
        if (reply->kind == WebReply::Kind::silent || reply->kind == WebReply::Kind::hold) {
            std::unique_lock lock(self.m_mutex);
            bool silent = reply->kind == WebReply::Kind::silent;
            // Silent replies ignore release() and end only with stop(), which closes without an
            // answer. A held one goes on to the normal answer below.
            self.m_released.wait(lock, [&] { return self.m_stopping || (!silent && self.m_releaseAll); });
            if (self.m_stopping)
                break;
        }
        if (reply->kind == WebReply::Kind::endless || reply->kind == WebReply::Kind::huge ||
            reply->kind == WebReply::Kind::drip) {
            Impl::stream(self, *socket, *reply, dripBase);
            break;
        }
        if (reply->kind == WebReply::Kind::notHttp) {
            asio::write(*socket, asio::buffer(reply->body), ec);
            break;
        }
        http::response<http::string_body> res{static_cast<http::status>(reply->status), version};
        for (const auto& [field, value] : reply->headers)
            res.insert(field, value);
        // These statuses carry no body on the wire.
        bool bodiless = reply->status == 204 || reply->status == 304 || reply->status < 200;
        // prepare_payload() throws when such a status has a body, and this part is outside the try
        // block.
        res.body() = bodiless ? std::string() : reply->body;
        res.keep_alive(keepAlive);
        res.prepare_payload();
        if (reply->kind == WebReply::Kind::resetMidBody) {
            http::response_serializer<http::string_body> sr{res};
            http::write_header(*socket, sr, ec);
            asio::write(*socket, asio::buffer(reply->body.data(), reply->resetAfter), ec);
            // An abortive close: the peer sees a reset, not an orderly end.
            socket->set_option(asio::socket_base::linger(true, 0), ec);
            // stop() tests and uses the descriptor under this mutex, so the close must not happen
            // in between.
            std::lock_guard lock(self.d->connectionsMutex);
            socket->close(ec);
            break;
        }
        http::write(*socket, res, ec);
        if (ec || !keepAlive)
            break;
    }
    boost::system::error_code ec;
    socket->shutdown(tcp::socket::shutdown_both, ec);
}

} // namespace vlm::test
