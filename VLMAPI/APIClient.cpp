#include "VLMAPI/APIClient.h"

#include "Platform/Log/Log.h"
#include "TYHelpers/Dependencies.h"
#include "TYHelpers/MainThread.h"
#include "TYObserver/NotificationCenter.h"
#include "VLMAPI/AccountVM.h"
#include "VLMAPI/LogRedaction.h"

#include <QCoroNetworkReply>
#include <QNetworkReply>
#include <QSaveFile>
#include <QPointer>

namespace vlm::detail {

namespace {

constexpr int kMaxRedirects = 16;
// What Qt may hold of an answer before we take it.
constexpr qint64 kReadBufferBytes = 256 * 1024;
constexpr const char* kFetchFunction = "fetch(_:notFoundIsOK:failedAuthHandler:progress:)";
constexpr const char* kLoadDataFunction = "loadData(for:delegate:)";

void logLine(unsigned flag, const std::string& text, const char* function, int line) {
    vlm::log::write(flag, text, "APIClient.cpp", function, line);
}

class TransportFailure : public std::exception {
public:
    explicit TransportFailure(TransportError error) : m_error(std::move(error)) {}
    const TransportError& error() const { return m_error; }
    const char* what() const noexcept override { return m_error.description.c_str(); }

private:
    TransportError m_error;
};

TransportError transportError(QNetworkReply::NetworkError code, const QString& text) {
    switch (code) {
    case QNetworkReply::ConnectionRefusedError:
        return {TransportError::Code::cannotConnect, "Could not connect to the server."};
    case QNetworkReply::RemoteHostClosedError:
        return {TransportError::Code::connectionLost, "The network connection was lost."};
    case QNetworkReply::HostNotFoundError:
        return {TransportError::Code::cannotConnect, "A server with the specified hostname could not be found."};
    case QNetworkReply::TimeoutError:
        return {TransportError::Code::timedOut, "The request timed out."};
    case QNetworkReply::TooManyRedirectsError:
        return {TransportError::Code::tooManyRedirects, "too many HTTP redirects"};
    default:
        return {TransportError::Code::other, text.toStdString()};
    }
}

// Errors of the connection itself, as opposed to those Qt derives from the HTTP status.
bool isTransportLevel(QNetworkReply::NetworkError code) {
    int c = static_cast<int>(code);
    return (c >= 1 && c < 200) || code == QNetworkReply::ProtocolUnknownError || code == QNetworkReply::ProtocolFailure;
}

// A redirect the client follows: a 3xx other than 304 that names where to go.
bool isFollowedRedirect(const QNetworkReply& reply) {
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return status >= 300 && status < 400 && status != 304 && !reply.rawHeader("Location").isEmpty();
}

bool sameOrigin(const QUrl& a, const QUrl& b) {
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(a.scheme() == "https" ? 443 : 80) == b.port(b.scheme() == "https" ? 443 : 80);
}

} // namespace

std::shared_ptr<Session> ClientCore::externalSession() {
    std::call_once(m_sessionOnce, [this] { m_session = Dependencies::get<SessionProviderKey>().session(m_timeout); });
    return m_session;
}

QCoro::Task<HTTPResult> ClientCore::perform(const URLRequest& original, APIProgressDelegate* delegate,
                                            CancellationToken token, const BodyStream* stream) {
    auto session = externalSession();
    URLRequest request = original;
    // A server may echo the credential back in any form; whatever it sends, the credential stays out of logs.
    if (auto authorization = request.value("Authorization"))
        vlm::log::addSecret(*authorization);
    for (int redirects = 0;; ++redirects) {
        token.throwIfCancelled();
        QNetworkRequest qreq(request.url);
        for (const auto& h : request.headers)
            qreq.setRawHeader(QByteArray::fromStdString(h.field), QByteArray::fromStdString(h.value));
        qreq.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        qreq.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                          request.cachePolicy == URLRequest::CachePolicy::reloadIgnoringLocalCache
                              ? QNetworkRequest::AlwaysNetwork
                              : QNetworkRequest::PreferNetwork);
        QByteArray requestBody = request.body.value_or(QByteArray());
        QPointer<QNetworkReply> reply = session->manager().sendCustomRequest(
            qreq, QByteArray::fromStdString(request.method), requestBody);

        enum class Ended { no, timedOut, cancelled, tooLarge, cannotWrite };
        auto ended = std::make_shared<Ended>(Ended::no);
        // Set once the transfer is over: nothing may touch the reply or the delegate after that.
        auto over = std::make_shared<bool>(false);
        auto clock = session->clock();
        auto timeouts = session->timeouts();
        auto abortWith = [reply, ended, over](Ended why) {
            if (*over)
                return;
            if (*ended == Ended::no)
                *ended = why;
            if (reply)
                reply->abort();
        };
        // The request time-out restarts whenever bytes move; the resource time-out covers the whole transfer.
        auto idle = std::make_shared<std::shared_ptr<Clock::Timer>>();
        auto armIdle = [idle, clock, timeouts, abortWith, over] {
            if (*over)
                return;
            if (*idle)
                (*idle)->cancel();
            *idle = clock->schedule(timeouts.request, [abortWith] { abortWith(Ended::timedOut); });
        };
        armIdle();
        std::shared_ptr<Clock::Timer> whole;
        if (timeouts.resource)
            whole = clock->schedule(*timeouts.resource, [abortWith] { abortWith(Ended::timedOut); });
        // The reply keeps its session (and so the manager) until the reply itself is deleted, so a caller that
        // drops its client while the reply is still emitting cannot pull the manager from under it.
        auto keep = std::make_shared<std::shared_ptr<Session>>(session);
        QObject::connect(reply, &QObject::destroyed, [keep] {
            // Released from the event loop, never inside the reply's own destruction.
            postToMain([held = std::move(*keep)] {});
        });
        auto uploads = QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [armIdle, delegate, over](qint64 sent, qint64 total) {
            armIdle();
            if (delegate && !*over)
                delegate->didSendBodyData(sent, total);
        });
        auto downloads = QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [armIdle](qint64, qint64) { armIdle(); });
        // The body is taken from the reply as it comes, so neither Qt's buffer nor ours grows past the cap.
        auto body = std::make_shared<QByteArray>();
        reply->setReadBufferSize(kReadBufferBytes);
        // Qt starts the transfer from its event loop and only hands the limit to its network thread's socket
        // reader when the limit changes after that start; without it the thread reads the socket unbounded.
        QMetaObject::invokeMethod(
            reply, [reply] { reply->setReadBufferSize(kReadBufferBytes + 1); reply->setReadBufferSize(kReadBufferBytes); },
            Qt::QueuedConnection);
        // At once, from inside the reply's signal: Qt's network thread goes on reading the socket into memory
        // until the abort reaches it, so a deferred abort lets hundreds of megabytes in. The awaiting
        // coroutine resumes here; the reply itself is only deleted later.
        auto refuse = [abortWith] { abortWith(Ended::tooLarge); };
        const std::int64_t cap = stream ? stream->maxBytes : session->maxBodyBytes();
        auto received = std::make_shared<std::int64_t>(0);
        // Qt spaces out its progress signals, so bytes read also count as movement.
        auto takeBody = [reply, body, ended, session, cap, refuse, armIdle, abortWith, received, stream] {
            if (*ended != Ended::no || !reply)
                return;
            const qint64 available = reply->bytesAvailable();
            if (available <= 0)
                return;
            if (*received + available > cap) {
                refuse();
                return;
            }
            QByteArray chunk = reply->read(available);
            *received += chunk.size();
            armIdle();
            if (!stream) {
                body->append(chunk);
                session->noteBody(std::uint64_t(chunk.size()), std::uint64_t(body->size()));
                return;
            }
            session->noteBody(std::uint64_t(chunk.size()), 0);
            // The body of a redirect is not the file.
            if (isFollowedRedirect(*reply))
                return;
            if (!stream->write(chunk))
                abortWith(Ended::cannotWrite);
        };
        auto reads = QObject::connect(reply, &QIODevice::readyRead, reply, takeBody);
        auto heads = QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, cap, refuse] {
            bool known = false;
            const qint64 declared = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
            if (known && declared > cap)
                refuse();
        });
        auto cancelRegistration = token.onCancel([abortWith] { postToMain([abortWith] { abortWith(Ended::cancelled); }); });

        if (!reply->isFinished())
            co_await reply.data();
        takeBody();

        *over = true;
        QObject::disconnect(uploads);
        QObject::disconnect(downloads);
        QObject::disconnect(reads);
        QObject::disconnect(heads);
        cancelRegistration.reset();
        if (*idle)
            (*idle)->cancel();
        if (whole)
            whole->cancel();
        std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owned(reply.data(), [](QNetworkReply* r) { r->deleteLater(); });

        if (*ended == Ended::timedOut)
            throw TransportFailure({TransportError::Code::timedOut, "The request timed out."});
        if (*ended == Ended::tooLarge)
            throw TransportFailure({TransportError::Code::tooLarge, "The response exceeds the maximum size."});
        if (*ended == Ended::cannotWrite)
            throw TransportFailure({TransportError::Code::cannotWriteFile, "The downloaded file could not be written."});
        if (*ended == Ended::cancelled || token.isCancelled())
            throw TransportFailure({TransportError::Code::cancelled, "cancelled"});

        QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!statusAttr.isValid()) {
            if (reply->error() != QNetworkReply::NoError)
                throw TransportFailure(transportError(reply->error(), reply->errorString()));
            co_return HTTPResult{-1, std::move(*body), reply->url()};
        }
        // A head that arrived before the connection failed still leaves a failed transfer.
        if (isTransportLevel(reply->error()))
            throw TransportFailure(transportError(reply->error(), reply->errorString()));
        int status = statusAttr.toInt();
        QByteArray location = reply->rawHeader("Location");
        if (isFollowedRedirect(*reply)) {
            if (redirects + 1 > kMaxRedirects)
                throw TransportFailure({TransportError::Code::tooManyRedirects, "too many HTTP redirects"});
            QUrl next = request.url.resolved(QUrl::fromEncoded(location));
            if (request.url.scheme() == "https" && next.scheme() != "https")
                throw TransportFailure({TransportError::Code::insecureRedirect, "The redirect leaves a secure connection."});
            if (request.redirectAllowed && !request.redirectAllowed(next))
                throw TransportFailure({TransportError::Code::insecureRedirect, "The redirect leads to an address this request may not use."});
            // Credentials stay with the host they were meant for.
            if (!sameOrigin(request.url, next))
                request.removeValue("Authorization");
            if (status == 303 || ((status == 301 || status == 302) && request.method == "POST")) {
                request.method = "GET";
                request.body.reset();
                request.removeValue("Content-Type");
            }
            request.url = next;
            continue;
        }
        co_return HTTPResult{status, std::move(*body), reply->url()};
    }
}

QCoro::Task<HTTPResult> ClientCore::loadData(URLRequest request, APIProgressDelegate* delegate, CancellationToken token,
                                             const BodyStream* stream) {
    std::optional<TransportFailure> loop;
    try {
        // Arguments are made outside the co_await expression: GCC 12 destroys such temporaries twice.
        auto first = perform(request, delegate, token, stream);
        co_return co_await std::move(first);
    } catch (const TransportFailure& failure) {
        if (failure.error().code != TransportError::Code::tooManyRedirects)
            throw;
        loop = failure;
    }
    logLine(vlm::log::Warning,
            // Without the query: presigned addresses carry their signature there.
            "Redirect loop for " +
                (request.url.isEmpty() ? std::string("-")
                                       : request.url.adjusted(QUrl::RemoveQuery | QUrl::RemoveUserInfo).toString().toStdString()) +
                " - flushing URL cache and retrying",
            kLoadDataFunction, __LINE__);
    externalSession()->clearCache();
    request.cachePolicy = URLRequest::CachePolicy::reloadIgnoringLocalCache;
    auto retry = perform(request, delegate, token, stream);
    co_return co_await std::move(retry);
}

QCoro::Task<HTTPResult> ClientCore::transfer(URLRequest request, CancellationToken token) {
    try {
        auto loading = loadData(std::move(request), nullptr, token);
        co_return co_await std::move(loading);
    } catch (const TransportFailure& failure) {
        throw APIError::requestFailed(failure.error());
    }
}

QCoro::Task<HTTPResult> ClientCore::send(URLRequest request, bool notFoundIsOK, std::function<void()> failedAuthHandler,
                                         std::function<void(float)> progress, CancellationToken token) {
    std::unique_ptr<APIProgressDelegate> delegate;
    if (progress)
        delegate = std::make_unique<APIProgressDelegate>(std::move(progress));
    HTTPResult result;
    const bool carriedKey = request.value("Authorization").has_value();
    try {
        auto transfer = loadData(std::move(request), delegate.get(), token);
        result = co_await std::move(transfer);
    } catch (const TransportFailure& failure) {
        throw APIError::requestFailed(failure.error());
    }
    delegate.reset();
    if (result.status < 0)
        throw APIError::noHTTPResponse();
    int s = result.status;
    if (s == 200 || s == 201 || s == 204)
        co_return result;
    // A refused key is told once in the window (KeyRefusalNotice), not only in this log line.
    if ((s == 401 || s == 403) && carriedKey)
        postNotification(AccountVM::apiKeyRefused, nullptr, QVariantMap{{QStringLiteral("status"), s}});
    if (s == 401 && failedAuthHandler)
        failedAuthHandler();
    if (s == 422) {
        try {
            auto json = nlohmann::json::parse(result.body.constData(), result.body.constData() + result.body.size());
            throw APIError::errorResponse(ErrorResponse::fromJson(json, JsonCoding::webResponse()));
        } catch (const nlohmann::json::exception&) {
        } catch (const DecodingError&) {
        }
    }
    if (s == 404 && notFoundIsOK)
        throw APIError::statusNotOK(404);
    logLine(vlm::log::Error, "Request Failed: " + std::to_string(s) + ", " + bodyTextForLog(result.body), kFetchFunction,
            __LINE__);
    throw APIError::statusNotOK(s);
}

QCoro::Task<HTTPResult> ClientCore::download(URLRequest request, std::filesystem::path destination, std::int64_t maxBytes,
                                              CancellationToken token) {
    // The temporary file replaces the destination only on commit(); dropped unwritten otherwise.
    auto file = std::make_shared<QSaveFile>(QString::fromStdString(destination.string()));
    if (!file->open(QIODevice::WriteOnly))
        throw APIError::requestFailed(TransportError{TransportError::Code::cannotWriteFile,
                                                     file->errorString().toStdString()});
    // What the log may show of a failure's body.
    auto head = std::make_shared<QByteArray>();
    BodyStream stream{[file, head](const QByteArray& chunk) {
                          if (head->size() < qsizetype(kMaxLoggedBodyBytes))
                              head->append(chunk.left(qsizetype(kMaxLoggedBodyBytes) - head->size()));
                          return file->write(chunk) == chunk.size();
                      },
                      maxBytes};
    HTTPResult result;
    try {
        auto loading = loadData(std::move(request), nullptr, token, &stream);
        result = co_await std::move(loading);
    } catch (const TransportFailure& failure) {
        throw APIError::requestFailed(failure.error());
    }
    const int s = result.status;
    if (s == 200 || s == 201 || s == 204) {
        if (!file->commit())
            throw APIError::requestFailed(TransportError{TransportError::Code::cannotWriteFile,
                                                         file->errorString().toStdString()});
        co_return result;
    }
    file->cancelWriting();
    result.body = *head;
    co_return result;
}

void ClientCore::logDecodingFailure(const char* typeName, const HTTPResult& result, const std::string& what) {
    logLine(vlm::log::Error,
            std::string("Decoding failure ") + typeName + " - " + result.url.path().toStdString() + " " + what,
            kFetchFunction, __LINE__);
    logLine(vlm::log::Error, "Response was: \n" + bodyTextForLog(result.body), kFetchFunction, __LINE__);
}

} // namespace vlm::detail
