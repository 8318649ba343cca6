// A stand-in for the business's web service (and later its object storage) for tests: an HTTP/1.1 server on
// 127.0.0.1 with a random port, run on threads of its own. Tests script replies per route, read the journal of
// every request it received, and stop it at the end (the destructor stops it too).
//
// Routes: "METHOD /path" with ":name" segments matching any one segment and a trailing "*" matching the rest.
// Routes that later features need are installed by functions in files of their own beside StandInRoutes.h.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vlm::test {

struct WebRequest {
    std::string method;
    std::string target; // path and query as sent
    std::string path;   // percent-decoded path
    std::string query;  // raw query, without "?"
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::map<std::string, std::string> params; // from ":name" route segments

    // First header of that name (case-insensitive), or absent.
    std::optional<std::string> header(const std::string& name) const;
    // Headers of that name, in the order received.
    std::vector<std::string> headerValues(const std::string& name) const;
    // Percent-decoded query item, or absent.
    std::optional<std::string> queryItem(const std::string& name) const;
    nlohmann::json json() const { return nlohmann::json::parse(body); }
};

struct WebReply {
    enum class Kind {
        normal,
        resetMidBody, // sends the head and the first `resetAfter` body bytes, then resets the connection
        notHttp,      // writes `body` as raw bytes and closes
        hold,         // waits until release() (or stop), then answers normally
        silent,       // reads the request and never answers (until stop)
        endless,      // a chunked body of `body` repeated until the client goes (or `length` bytes, then a reset)
        huge,         // declares `length` bytes and streams them (made on the fly) until done or the client goes
        drip,         // declares `length` bytes and sends one byte per WebService::drip() call
    };
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    Kind kind = Kind::normal;
    std::size_t resetAfter = 0;
    std::uint64_t length = 0; // endless: safety stop; huge and drip: the declared Content-Length

    static WebReply json(int status, const nlohmann::json& body);
    static WebReply text(int status, std::string body, std::string contentType = "text/plain");
    static WebReply empty(int status);
    static WebReply redirect(int status, std::string location);
    static WebReply resetMidBody(std::size_t declaredLength, std::size_t sentBytes);
    static WebReply notHttp(std::string bytes);
    static WebReply held(WebReply reply);
    static WebReply silent();
    // Hostile answers: a body without end, a huge declared body, a body that trickles in on command.
    static WebReply endless(int status, std::string chunk, std::uint64_t safetyStop = std::uint64_t(1) << 30);
    static WebReply huge(int status, std::uint64_t declaredLength);
    static WebReply drip(int status, std::uint64_t declaredLength);
    // Echoes the request's head back as the body: "Field: value" lines, or a JSON object {"headers": {...}}.
    static WebReply echoHeaders(const WebRequest& request, int status, bool asJson = false);
};

using WebHandler = std::function<WebReply(const WebRequest&)>;

class WebService {
public:
    WebService();
    ~WebService();
    WebService(const WebService&) = delete;
    WebService& operator=(const WebService&) = delete;

    // Binds the loopback address (127.0.0.1 unless another of 127/8 is given, a second host for redirect
    // tests) on a free port and starts serving. Throws when it cannot bind.
    void start(const std::string& address = "127.0.0.1");
    // Closes the listener and every connection, releases held replies without answering, joins the threads.
    void stop();

    std::uint16_t port() const;
    // "http://<address>:<port>"
    std::string baseUrl() const;

    // A handler for a route; a later call for the same route replaces it.
    void route(const std::string& method, const std::string& pattern, WebHandler handler);
    // Answers the route with these replies in turn; the last one repeats.
    void script(const std::string& method, const std::string& pattern, std::vector<WebReply> replies);

    // Requests whose path starts with `pathPrefix` must carry "Authorization" equal to `token`; others get 401.
    void requireAuthorization(std::string token, std::string pathPrefix = "/api/");

    // Lets every held reply go out (and those held later while released stays true).
    void release();

    // Lets one more byte of every dripping reply go out; dripped() counts the bytes written so far.
    void drip();
    std::uint64_t dripped() const;
    // Body bytes written by endless and huge replies so far.
    std::uint64_t streamed() const;

    std::vector<WebRequest> journal() const;
    std::vector<WebRequest> journal(const std::string& method, const std::string& path) const;
    std::size_t count(const std::string& method, const std::string& path) const;
    void clearJournal();
    // Whether the journal keeps request bodies (the default); benchmarks sending gigabytes turn it off.
    void setJournalBodies(bool keep);

private:
    struct Route {
        std::string method;
        std::vector<std::string> segments;
        bool rest = false;
        WebHandler handler;
    };
    struct Impl;
    friend struct Impl;

    std::optional<WebReply> dispatch(WebRequest& request);

    std::unique_ptr<Impl> d;
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_releaseAll = false;
    std::uint64_t m_dripTickets = 0;
    std::uint64_t m_dripped = 0;
    std::uint64_t m_streamed = 0;
    bool m_stopping = false;
    std::vector<Route> m_routes;
    std::vector<WebRequest> m_journal;
    std::optional<std::string> m_token;
    std::string m_authPrefix;
    bool m_journalBodies = true;
};

} // namespace vlm::test
