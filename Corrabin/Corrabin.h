// The render service's exported object, one per connection: serves XPCRenderProtocol. A render runs on a
// worker thread of its own, filed under its cancellation token before the worker starts (so a cancel that
// arrives at once is never lost), and replies exactly once; progress goes to the caller's listener. Portrait
// conversions run on workers too and are not filed. Outputs must lie inside the data folder; plans and their
// sources are checked (renderPlanCheck) before any source is opened. Operations are
// called on the main thread; replies go out from the workers. A render's worker waits for its export, whose
// steps run on the main thread's event loop (Renderer).
#pragma once

#include "RenderTypes/RenderServiceErrors.h"
#include "Rendering/Renderer.h"
#include "TYHelpers/Clock.h"
#include "VIDORA/XPCProtocols.h"
#include "VIDORA/XPCRequestWorkers.h"
#include "VIDORA/XPCTaskRegistry.h"

#include <filesystem>
#include <functional>
#include <memory>

namespace vlm {

class Corrabin final : public XPCRenderProtocol {
public:
    static constexpr const char* domain = renderServiceError::domain;
    // The service's own errors (domain "Corrabin").
    enum Code : long long {
        listenerProxyFailed = renderServiceError::listenerProxyFailed,
        destinationNotAllowed = renderServiceError::destinationNotAllowed,
        renderFailed = renderServiceError::renderFailed,
        planRefused = renderServiceError::planRefused,
        musicRefused = renderServiceError::musicRefused,
    };

    struct Environment {
        std::filesystem::path dataFolder;
        std::shared_ptr<Clock> clock; // the task registry's
        // The renders' exporter; empty: the mixing export.
        Renderer::MakeExporter exporter;
        // Renders running at the same time over the same files decode each file once between them (a setting
        // of the whole process: the last service made decides).
        bool shareDecodes = true;
    };

    explicit Corrabin(Environment environment);
    // Cancels every running request and waits for its worker, running the main thread's events meanwhile (a
    // render's export ends on the main thread).
    ~Corrabin() override;

    void exportRender(const std::string& name, const std::string& cancellationToken, const SecurePath& path,
                      const SecureRenderPlan& renderPlan, const SecureRenderFormat& renderFormat,
                      const SecureImageRenderConfig& renderConfig, const XPCListenerEndpoint& progressListenerEndpoint,
                      XPCErrorReply completion) override;
    void cancelRender(const std::string& cancellationToken) override;
    void portratitise(const SecurePath& from, const SecurePath& to, XPCErrorReply completion) override;

    // The error in the form it crosses to the application.
    static XPCRemoteError transportForm(std::exception_ptr error);
    std::size_t runningRequests() const;

private:
    Environment m_environment;
    XPCTaskRegistry m_renderTasks;
    // Last: its destruction cancels and joins the workers while the rest is still there.
    XPCRequestWorkers m_workers;
};

} // namespace vlm
