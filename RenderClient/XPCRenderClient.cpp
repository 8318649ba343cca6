#include "RenderClient/XPCRenderClient.h"

#include "Platform/Log/Log.h"
#include "Platform/Media/CompleteMovie.h"
#include "RenderTypes/RenderPlanCheck.h"
#include "RenderTypes/RenderServiceErrors.h"
#include "TYHelpers/Dependencies.h"
#include "TYHelpers/DomainError.h"
#include "TYHelpers/MainThread.h"
#include "TYHelpers/RegularFile.h"
#include "TYHelpers/WriteTemporaries.h"
#include "VIDORA/SecurePath.h"
#include "VIDORA/ServiceNames.h"

#include <cmath>

namespace vlm {

namespace {

std::shared_ptr<Clock> clockOf(const XPCClientOptions& options) {
    return options.clock ? options.clock : Dependencies::get<ClockKey>();
}

bool isTimeout(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const XPCError& e) {
        return e.errorCase() == XPCError::timeout;
    } catch (...) {
        return false;
    }
}

// Success is the service's word and a movie that reads whole: every caller gets an error without one.
void requireMovie(const std::filesystem::path& to, const std::string& name) {
    if (isCompleteMovie(to))
        return;
    VLM_LOGE("Render reported success without a complete movie: " + name);
    throw XPCRemoteError(renderServiceError::domain, renderServiceError::renderFailed,
                         "The render service reported success but left no complete movie at " + to.string());
}

// A service killed while it wrote the movie left its temporary beside it (".<movie>.XXXXXX.part"); one render of
// a movie is under way at a time, so before the next and once it has finished, any other is a leftover.
void removeKilledRendersOf(const std::filesystem::path& to) {
    if (const int removed = removeMovieTemporariesOf(to))
        VLM_LOGI("Removed " + std::to_string(removed) + " partial movies of an earlier render of " + to.filename().string());
}

} // namespace

XPCRenderClient::XPCRenderClient(XPCClientOptions options)
    : m_client(bundle::renderIdentifier, options), m_clock(clockOf(options)) {}

std::shared_ptr<XPCRenderClient> XPCRenderClient::shared() {
    static const auto client = std::make_shared<XPCRenderClient>();
    return client;
}

// A render's cancel by its caller, on the main thread (named outside the anonymous namespace: the coroutine's
// frame holds it).
struct XPCRenderCancel {
    CancellationSource giveUp; // ends the call when the service does not answer the cancel in time
    std::shared_ptr<Clock::Timer> grace;
    bool asked = false;
    bool ended = false;
};

QCoro::Task<void> XPCRenderClient::exportRender(std::string name, std::string cancellationToken, std::filesystem::path to,
                                                RenderPlan renderPlan, RenderFormat renderFormat, ImageRenderConfig renderConfig,
                                                double timeout, std::function<void(float)> progressHandler,
                                                CancellationToken cancellation) {
    // A plan the service would refuse is not sent.
    if (const auto problem = renderPlanCheck::problem(renderPlan)) {
        VLM_LOGE("Not sending render plan for " + name + ": " + *problem);
        throw XPCRemoteError(renderServiceError::domain, renderServiceError::planRefused, *problem);
    }
    XPCClient<XPCRenderProtocol>::EndpointCall serviceCall =
        [name, cancellationToken, to, plan = std::move(renderPlan), renderFormat, renderConfig](
            XPCRenderProtocol& proxy, const XPCListenerEndpoint& endpoint, XPCErrorReply completion) {
            proxy.exportRender(name, cancellationToken, SecurePath(to), SecureRenderPlan(plan), SecureRenderFormat(renderFormat),
                               SecureImageRenderConfig(renderConfig), endpoint, std::move(completion));
        };
    // The caller's cancel goes to the service, and the call waits for the service's word: a render whose movie
    // was renamed into place before the cancel reached it answers made, and the movie is there. A service that
    // does not answer within cancelGrace ends the call as cancelled.
    cancellation.throwIfCancelled();
    auto cancel = std::make_shared<XPCRenderCancel>();
    const auto onCancel = cancellation.onCancel([this, cancel, cancellationToken, name] {
        postToMain([this, cancel, cancellationToken, name] {
            if (cancel->ended || cancel->asked)
                return;
            cancel->asked = true;
            VLM_LOGI("Cancelling render, waiting for the service's word: " + name);
            cancelRender(cancellationToken);
            cancel->grace = m_clock->schedule(std::chrono::duration_cast<Clock::Duration>(
                                                  std::chrono::duration<double>(cancelGrace)),
                                              [weak = std::weak_ptr(cancel)] {
                                                  if (auto live = weak.lock())
                                                      live->giveUp.cancel();
                                              });
        });
    });
    removeKilledRendersOf(to);
    // What is at the movie's name before the service writes it: a cancel the service does not answer is told by
    // whether a new movie is there since.
    const auto before = fileIdentity(to);
    const auto number = m_restartPolicy.noteSent();
    std::exception_ptr error;
    try {
        auto call = m_client.performRenderCall(timeout, std::move(progressHandler), std::move(serviceCall),
                                               cancel->giveUp.token());
        co_await std::move(call);
    } catch (...) {
        error = std::current_exception();
    }
    cancel->ended = true;
    if (cancel->grace)
        cancel->grace->cancel();
    if (!error) {
        m_restartPolicy.consecutiveTimeouts = 0;
        requireMovie(to, name);
        removeKilledRendersOf(to);
        if (cancel->asked)
            VLM_LOGI("Render made before the cancel reached it: " + name);
        co_return;
    }
    if (cancel->asked || cancellation.isCancelled()) {
        // The service's word did not come (it stopped, or never answered the cancel): the disk says whether the
        // movie was renamed into place before it went silent.
        if (const auto now = fileIdentity(to); now && now != before && isCompleteMovie(to)) {
            VLM_LOGI("Render made before the cancel reached it, its movie found whole on disk after the service's "
                     "silence: " + name + " - " + errorDescription(error));
            if (!cancel->asked)
                cancelRender(cancellationToken);
            co_return;
        }
        // Not made: whatever ended the call after the caller's cancel, the caller hears of the cancel.
        VLM_LOGI("Cancelled render: " + name + " - " + errorDescription(error));
        if (!cancel->asked)
            cancelRender(cancellationToken);
        throw CancellationError();
    }
    if (isCancellation(error))
        VLM_LOGI("Cancelled render: " + name);
    else
        VLM_LOGW("Abandoned render, cancelling it remotely: " + name + " - " + errorDescription(error));
    cancelRender(cancellationToken);
    if (isTimeout(error))
        noteRenderTimeout(number);
    std::rethrow_exception(error);
}

QCoro::Task<void> XPCRenderClient::portratitise(std::filesystem::path from, std::filesystem::path to, double timeout,
                                                CancellationToken cancellation) {
    std::function<void(XPCRenderProtocol&, XPCErrorReply)> serviceCall = [from, to](XPCRenderProtocol& proxy, XPCErrorReply reply) {
        proxy.portratitise(SecurePath(from), SecurePath(to), std::move(reply));
    };
    auto call = m_client.performVoidThrowingCall(timeout, std::move(serviceCall), cancellation);
    co_await std::move(call);
    requireMovie(to, from.filename().string());
}

void XPCRenderClient::cancelRender(const std::string& cancellationToken) {
    m_client.sendCancel(cancellationToken, [](XPCRenderProtocol& proxy, const std::string& token) { proxy.cancelRender(token); });
}

std::optional<pid_t> XPCRenderClient::terminateService() { return m_client.terminateService(); }

void XPCRenderClient::noteRenderTimeout() { act(m_restartPolicy.recordTimeout(m_clock->monotonicNow())); }

void XPCRenderClient::noteRenderTimeout(std::uint64_t render) {
    act(m_restartPolicy.recordTimeoutOf(render, m_clock->monotonicNow()));
}

void XPCRenderClient::act(ServiceRestartPolicy::Decision decision) {
    using Kind = ServiceRestartPolicy::Decision::Kind;
    switch (decision.kind) {
    case Kind::sameStall:
        VLM_LOGI("Render timeout of a render in flight with the last one counted - the same stall, not counted again");
        break;
    case Kind::belowThreshold:
        VLM_LOGW("Render timeout " + std::to_string(decision.count) + " of " + std::to_string(decision.threshold) +
                 " before restarting the render service");
        break;
    case Kind::tooSoon:
        VLM_LOGE("Render timeouts again, but the render service was restarted " +
                 std::to_string(static_cast<long long>(std::trunc(decision.secondsSinceRestart))) +
                 "s ago - leaving it alone. Something other than a wedged service is wrong.");
        break;
    case Kind::restart:
        VLM_LOGE(std::to_string(m_restartPolicy.timeoutsBeforeRestart) +
                 " render timeouts in a row - the render service has stopped answering. Killing it.");
        terminateService();
        break;
    }
}

} // namespace vlm
