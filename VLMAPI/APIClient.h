// The one road to the web service's JSON API: sends a request object over the session of its time-out class,
// applies the status rules, reads the answer into `Response` and reports every failure as an APIError.
// Callers make a fresh client per call (or short run of calls). Use it on the main thread: the transfer is
// awaited on the Qt event loop, and the 401 handler and progress callback run there too.
//
// Response types provide `static constexpr const char* typeName` and
// `static Response fromJson(const nlohmann::json&, const JsonCoding&)`.
#pragma once

#include "TYHelpers/Cancellation.h"
#include "VLMAPI/APIError.h"
#include "VLMAPI/APIProgressDelegate.h"
#include "VLMAPI/NoContent.h"
#include "VLMAPI/Session.h"
#include "VLMAPI/URLRequest.h"

#include <QCoroTask>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>

namespace vlm {

namespace detail {

struct HTTPResult {
    int status = 0;
    QByteArray body;
    QUrl url; // after redirects
};

// Where a transfer's body goes when it is not held in memory: `write` takes each chunk as it arrives (false:
// it could not be written), and a body declared or grown past `maxBytes` ends the transfer as tooLarge.
struct BodyStream {
    std::function<bool(const QByteArray&)> write;
    std::int64_t maxBytes = 0;
};

// The largest file download() takes unless told otherwise.
inline constexpr std::int64_t kMaxDownloadBytes = std::int64_t(1) << 30;

// The part of the client that does not depend on the response type.
class ClientCore {
public:
    explicit ClientCore(RequestTimeout timeout) : m_timeout(timeout) {}

    RequestTimeout timeout() const { return m_timeout; }
    // Obtained from the sessionProvider dependency on first use, then kept.
    std::shared_ptr<Session> externalSession();

    // The only place that touches the network; retries once, ignoring the cache, after a redirect loop. With a
    // stream, the body goes there instead of into the result (redirect bodies are dropped).
    QCoro::Task<HTTPResult> loadData(URLRequest request, APIProgressDelegate* delegate, CancellationToken token,
                                     const BodyStream* stream = nullptr);
    // The transfer alone, any status: throws APIError::requestFailed when no answer came.
    QCoro::Task<HTTPResult> transfer(URLRequest request, CancellationToken token);
    // Transfer plus the status rules: returns the answer of a success status, throws APIError otherwise.
    QCoro::Task<HTTPResult> send(URLRequest request, bool notFoundIsOK, std::function<void()> failedAuthHandler,
                                 std::function<void(float)> progress, CancellationToken token);

    // Streams the answer's body into `destination`, holding no more of it in memory than Qt's read buffer: the
    // bytes go to a temporary file beside it, which replaces `destination` only when the status is a success
    // (200, 201, 204) and the whole body arrived. Any other status leaves no file and returns the first
    // kMaxLoggedBodyBytes of its body, for the log. Throws APIError::requestFailed like transfer(): tooLarge
    // past `maxBytes`, cannotWriteFile when the file cannot be written.
    QCoro::Task<HTTPResult> download(URLRequest request, std::filesystem::path destination,
                                     std::int64_t maxBytes = kMaxDownloadBytes, CancellationToken token = {});

    static void logDecodingFailure(const char* typeName, const HTTPResult& result, const std::string& what);

private:
    QCoro::Task<HTTPResult> perform(const URLRequest& request, APIProgressDelegate* delegate, CancellationToken token,
                                    const BodyStream* stream);

    RequestTimeout m_timeout;
    std::once_flag m_sessionOnce;
    std::shared_ptr<Session> m_session;
};

} // namespace detail

template <class Response>
class APIClient {
public:
    explicit APIClient(RequestTimeout timeout) : m_core(std::make_shared<detail::ClientCore>(timeout)) {}

    // Fails with APIError. The request's urlRequest() is read once, before the first suspension, so the
    // request object only has to live until this call returns its task.
    QCoro::Task<Response> fetch(APIRequestBuilder& request, bool notFoundIsOK = false,
                                std::function<void()> failedAuthHandler = {},
                                std::function<void(float)> progress = {}, CancellationToken token = {}) {
        return run(m_core, request.urlRequest(), notFoundIsOK, std::move(failedAuthHandler), std::move(progress),
                   std::move(token));
    }

private:
    static QCoro::Task<Response> run(std::shared_ptr<detail::ClientCore> core, URLRequest request, bool notFoundIsOK,
                                     std::function<void()> failedAuthHandler, std::function<void(float)> progress,
                                     CancellationToken token) {
        // Arguments are made outside the co_await expression: GCC 12 destroys such temporaries twice.
        auto sending = core->send(std::move(request), notFoundIsOK, std::move(failedAuthHandler), std::move(progress),
                                  std::move(token));
        auto result = co_await std::move(sending);
        if constexpr (std::is_same_v<Response, NoContent>) {
            // An empty 201 is a success too: calling it a decoding failure makes callers retry and duplicate.
            if (result.status == 204 || ((result.status == 200 || result.status == 201) && result.body.isEmpty()))
                co_return NoContent{};
        }
        std::string what;
        try {
            auto json = nlohmann::json::parse(result.body.constData(), result.body.constData() + result.body.size());
            co_return Response::fromJson(json, JsonCoding::webResponse());
        } catch (const nlohmann::json::exception& e) {
            what = e.what();
        } catch (const DecodingError& e) {
            what = e.what();
        }
        detail::ClientCore::logDecodingFailure(Response::typeName, result, what);
        throw APIError::decodingFailure();
    }

    std::shared_ptr<detail::ClientCore> m_core;
};

} // namespace vlm
