// The application's one front of the render service (corrabin): renders a plan into a movie file with a
// time-out and a progress handler, and converts videos to portrait. A render call that fails is cancelled on
// the service by its token; one the caller cancels reports what the service did (made, or cancelled), or, when
// the service gives no word, what is on disk. A render's time-out counts the time without progress (the transport's render call),
// so a long but healthy render never times out; render time-outs in a row kill the service and rebuild the
// connection as the restart policy decides; renders in flight together that time out through one stall count
// once. Use on the main thread: the state is touched only there.
#pragma once

#include "RenderClient/ServiceRestartPolicy.h"
#include "TYHelpers/Cancellation.h"
#include "VIDORA/XPCClient.h"
#include "VIDORA/XPCProtocols.h"

#include <QCoroTask>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vlm {

class XPCRenderClient {
public:
    // The processing pipeline's render and the download-clip cache's portrait conversion.
    static constexpr double renderTimeout = 240;
    static constexpr double portraitTimeout = 60;
    // How long a cancelled render waits for the service to say whether it stopped before its movie was made.
    static constexpr double cancelGrace = 30;

    explicit XPCRenderClient(XPCClientOptions options = XPCClientOptions());
    // The process-wide client, made on first use.
    static std::shared_ptr<XPCRenderClient> shared();

    // Returns once the service has written the movie, also when the caller's cancel reached the service after the
    // movie was renamed into place (what a cancel reports is what is on disk). A cancel is sent to the service and
    // the call waits at most cancelGrace for its answer; without one (the service stopped, or never answered), a
    // complete movie at `to` other than the one there before the call is the movie made. Not made, it fails with
    // CancellationError. Otherwise it
    // fails with the error that ended the call, unchanged: XPCError (timeout, connection), or the service's
    // XPCRemoteError; and, without sending,
    // with the service's planRefused error for a plan renderPlanCheck refuses; and with its renderFailed error when
    // a success leaves no complete movie (portrait conversions too).
    QCoro::Task<void> exportRender(std::string name, std::string cancellationToken, std::filesystem::path to, RenderPlan renderPlan,
                                   RenderFormat renderFormat, ImageRenderConfig renderConfig, double timeout,
                                   std::function<void(float)> progressHandler, CancellationToken cancellation = {});
    QCoro::Task<void> portratitise(std::filesystem::path from, std::filesystem::path to, double timeout,
                                   CancellationToken cancellation = {});
    void cancelRender(const std::string& cancellationToken);
    // Kills the service process and rebuilds the connection; the id that was killed.
    std::optional<pid_t> terminateService();

    // Counts one render time-out and acts on the policy's decision.
    void noteRenderTimeout();
    // The time-out of the render the policy numbered `render` as it was sent.
    void noteRenderTimeout(std::uint64_t render);

    const ServiceRestartPolicy& restartPolicy() const { return m_restartPolicy; }
    XPCClient<XPCRenderProtocol>& client() { return m_client; }

private:
    void act(ServiceRestartPolicy::Decision decision);

    XPCClient<XPCRenderProtocol> m_client;
    std::shared_ptr<Clock> m_clock;
    ServiceRestartPolicy m_restartPolicy;
};

} // namespace vlm
