/*
 * Wraps the calls of the vision service so that each one has its own token and leaves no abandoned
 * work behind. A public method builds a closure that takes a token, cancellingOnFailure runs it,
 * and the transport in m_client supplies the proxy and the reply handler for the actual message.
 * On an exception the same token goes out once more in a cancel message before the error reaches
 * the caller. The counters and the last token are plain members without a lock, so calls belong on
 * one thread.
 */
#include "Analyser/XPCVisionClient.h"

#include "Platform/Log/Log.h"
#include "TYHelpers/DomainError.h"
#include "VIDORA/SecurePath.h"
#include "VIDORA/ServiceNames.h"

#include <QUuid>

namespace vlm {

namespace {

// A UUID without braces in upper case: 32 hexadecimal digits and 4 hyphens, 36 characters.
std::string newToken() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
}

std::string fileName(const std::filesystem::path& path) {
    return path.filename().string();
}

} // namespace

XPCVisionClient::XPCVisionClient(XPCClientOptions options) : m_client(bundle::visionIdentifier, std::move(options)) {}

std::shared_ptr<XPCVisionClient> XPCVisionClient::shared() {
    // A local static is built once, on the first call, and keeps its own reference, so the
    // connection outlasts any user that lets go of it.
    static const auto client = std::make_shared<XPCVisionClient>();
    return client;
}

template <class T>
QCoro::Task<T> XPCVisionClient::cancellingOnFailure(std::string label, std::function<QCoro::Task<T>(std::string token)> call) {
    // The token is fixed before the call is made, because the failure path below must name exactly
    // the work that was started with it.
    const std::string token = newToken();
    m_lastToken = token;
    // Counts attempts, not successes: a call that cannot even reach the service is included.
    ++m_calls;
    std::exception_ptr error;
    try {
        auto task = call(token);
        // Both branches return on success, so the code after the try block runs only with an error
        // in hand.
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            co_return;
        } else {
            co_return co_await std::move(task);
        }
    } catch (...) {
        error = std::current_exception();
    }
    // A cancellation was asked for and is logged as information; a time-out, a lost connection or
    // an error reply is a warning.
    if (isCancellation(error))
        VLM_LOGI("Cancelled vision work: " + label);
    else
        VLM_LOGW("Abandoned vision work, cancelling it remotely: " + label + " - " + errorDescription(error));
    // Sent for every kind of failure, since a call given up here, for example after a time-out,
    // may still be running in the service. It is not awaited, and the caller gets the original
    // exception either way.
    m_client.sendCancel(token, [](XPCVisionProtocol& proxy, const std::string& t) { proxy.cancelVisionWork(t); });
    std::rethrow_exception(error);
}

QCoro::Task<void> XPCVisionClient::analyseVideo(std::filesystem::path video, std::filesystem::path savingTo,
                                                double stallTimeout, CancellationToken cancellation) {
    const std::string label = "analyse " + fileName(video);
    // The closure copies all it needs, as it runs inside another coroutine. It works in two
    // stages: the token comes from cancellingOnFailure, the proxy, endpoint and reply from the
    // transport.
    std::function<QCoro::Task<void>(std::string)> call = [this, video, savingTo, stallTimeout, cancellation,
                                                          label](std::string token) -> QCoro::Task<void> {
        XPCClient<XPCVisionProtocol>::EndpointCall serviceCall =
            [video, savingTo, token](XPCVisionProtocol& proxy, const XPCListenerEndpoint& endpoint, XPCErrorReply reply) {
                proxy.analyseVideo(SecurePath(video), SecurePath(savingTo), token, endpoint, std::move(reply));
            };
        return m_client.performProgressiveCall(label, stallTimeout, stallPollInterval, std::move(serviceCall), cancellation);
    };
    // Calls in flight now. If two run, one ends and a third starts, the count goes 1, 2, 1, 2 and
    // the peak stays 2.
    ++m_videoAnalyses;
    m_peakVideoAnalyses = std::max(m_peakVideoAnalyses, m_videoAnalyses);
    std::exception_ptr error;
    try {
        auto task = cancellingOnFailure<void>(label, std::move(call));
        co_await std::move(task);
    } catch (...) {
        // Kept for later so that the decrement below happens on success and failure alike;
        // otherwise one failed call would raise all later peaks.
        error = std::current_exception();
    }
    --m_videoAnalyses;
    if (error)
        std::rethrow_exception(error);
}

QCoro::Task<void> XPCVisionClient::analyseImage(std::filesystem::path image, std::filesystem::path savingTo, double timeout,
                                                CancellationToken cancellation) {
    const std::string label = "analyse " + fileName(image);
    std::function<QCoro::Task<void>(std::string)> call = [this, image, savingTo, timeout,
                                                          cancellation](std::string token) -> QCoro::Task<void> {
        std::function<void(XPCVisionProtocol&, XPCErrorReply)> serviceCall = [image, savingTo, token](XPCVisionProtocol& proxy,
                                                                                                    XPCErrorReply reply) {
            proxy.analyseImage(SecurePath(image), SecurePath(savingTo), token, std::move(reply));
        };
        // Has no progress endpoint: the timeout bounds the complete call.
        return m_client.performVoidThrowingCall(timeout, std::move(serviceCall), cancellation);
    };
    auto task = cancellingOnFailure<void>(label, std::move(call));
    co_await std::move(task);
}

QCoro::Task<std::optional<std::string>> XPCVisionClient::fetchQRCodeFromVideo(std::filesystem::path video,
                                                                              CancellationToken cancellation) {
    using Reply = std::function<void(std::optional<std::string>)>;
    // An empty optional in the reply is an ordinary value meaning no code, so it passes through
    // cancellingOnFailure without a warning or a cancel message.
    std::function<QCoro::Task<std::optional<std::string>>(std::string)> call =
        [this, video, cancellation](std::string token) -> QCoro::Task<std::optional<std::string>> {
        std::function<void(XPCVisionProtocol&, Reply)> serviceCall = [video, token](XPCVisionProtocol& proxy, Reply reply) {
            proxy.fetchQRCodeFromVideo(SecurePath(video), token, std::move(reply));
        };
        return m_client.performReturningCall<std::optional<std::string>>(qrTimeout, std::move(serviceCall), cancellation);
    };
    auto task = cancellingOnFailure<std::optional<std::string>>("QR from " + fileName(video), std::move(call));
    co_return co_await std::move(task);
}

QCoro::Task<std::optional<std::string>> XPCVisionClient::fetchQRCodeFromImage(std::filesystem::path image,
                                                                              CancellationToken cancellation) {
    using Reply = std::function<void(std::optional<std::string>)>;
    std::function<QCoro::Task<std::optional<std::string>>(std::string)> call =
        [this, image, cancellation](std::string token) -> QCoro::Task<std::optional<std::string>> {
        std::function<void(XPCVisionProtocol&, Reply)> serviceCall = [image, token](XPCVisionProtocol& proxy, Reply reply) {
            proxy.fetchQRCodeFromImage(SecurePath(image), token, std::move(reply));
        };
        return m_client.performReturningCall<std::optional<std::string>>(qrTimeout, std::move(serviceCall), cancellation);
    };
    auto task = cancellingOnFailure<std::optional<std::string>>("QR from " + fileName(image), std::move(call));
    co_return co_await std::move(task);
}

} // namespace vlm
