#include "Corrabin/Corrabin.h"

#include "Platform/Log/Log.h"
#include "Platform/Media/FinishedFrames.h"
#include "Platform/Media/SharedVideoDecodes.h"
#include "RenderComposition/Composition.h"
#include "RenderTypes/RenderPlanCheck.h"
#include "Rendering/Portraitiser.h"
#include "Rendering/RenderJob.h"
#include "Rendering/RendererFail.h"
#include "TYHelpers/DomainError.h"
#include "TYHelpers/MainThread.h"
#include "TYHelpers/PathContainment.h"
#include "TYHelpers/ShownText.h"
#include "VIDORA/XPCInterfaces.h"

#include <QCoreApplication>

#include <chrono>
#include <thread>

namespace vlm {

namespace fs = std::filesystem;

Corrabin::Corrabin(Environment environment) : m_environment(std::move(environment)), m_renderTasks(m_environment.clock) {
    SharedVideoDecodes::setProcessWide(m_environment.shareDecodes);
    FinishedFrames::setProcessWide(m_environment.shareDecodes);
}

Corrabin::~Corrabin() {
    // A worker waiting for its export and this thread waiting for the worker would wait for each other: the
    // export's last steps need the main thread's events.
    m_workers.cancelAll();
    if (!isMainThread())
        return;
    while (m_workers.running() > 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::size_t Corrabin::runningRequests() const { return m_workers.running(); }

XPCRemoteError Corrabin::transportForm(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const XPCRemoteError& e) {
        return e;
    } catch (const RendererFail& e) {
        return XPCRemoteError(domain, renderFailed, e.what());
    } catch (const Renderer::OutputRefused& e) {
        return XPCRemoteError(domain, destinationNotAllowed, e.what());
    } catch (...) {
        auto domainError = asDomainError(std::current_exception());
        return XPCRemoteError(domainError.domain(), domainError.code(), domainError.description());
    }
}

namespace {

// An error's text names the clips it is about, and a clip's file name may hold a line feed or an escape: the log
// gets it on one line, without control characters.
std::string loggedError(const std::string& text) {
    return text::shownText(text, "Render error", text::maxShownErrorBytes);
}

// One render request on its worker: capture, composition, renderer, export; the reply is the caller's.
void render(const std::string& name, const fs::path& path, const RenderPlan& plan, const RenderFormat& format,
            const ImageRenderConfig& config, const std::shared_ptr<ProgressListener>& listener, const Corrabin::Environment& environment,
            const CancellationToken& token) {
    // Before any source is opened: a pipe as a clip would hold this worker in open() until the service ends, and an
    // empty or endless plan would "succeed" with a movie without streams or run for hours.
    if (const auto problem = renderPlanCheck::sourceProblem(plan)) {
        VLM_LOGE("Refused render plan for " + name + ": " + loggedError(*problem));
        throw XPCRemoteError(Corrabin::domain, Corrabin::planRefused, *problem);
    }
    // A music file that cannot be played would fail the composition anyway: refused as the music, so that the
    // application sets the track aside and plans again without it.
    if (const auto problem = renderPlanCheck::musicProblem(plan)) {
        VLM_LOGE("Refused the music of " + name + ": " + *problem);
        throw XPCRemoteError(Corrabin::domain, Corrabin::musicRefused, *problem);
    }
    RenderJob job{name, plan, format, config};
    job.captureIfRequested();
    auto composition = std::make_shared<Composition>(plan, format, config, true);
    Renderer renderer(name, composition, environment.exporter);
    renderer.confineOutputTo(environment.dataFolder);
    token.throwIfCancelled();
    VLM_LOGI("Do render: " + name);
    const auto onCancel = token.onCancel([&renderer] {
        VLM_LOGI("Cancelled render");
        renderer.cancel();
    });
    try {
        renderer.render(path, [listener](float progress) {
            // The listener's connection lives on the main thread, where the renderer reports.
            if (isMainThread())
                listener->reportProgress(progress);
            else
                postToMain([listener, progress] { listener->reportProgress(progress); });
        });
    } catch (const CancellationError&) {
        VLM_LOGI("Render Cancelled for " + name);
        throw;
    } catch (...) {
        VLM_LOGE("Render Failed for " + name + " with error: " + loggedError(errorDescription(std::current_exception())));
        throw;
    }
}

} // namespace

void Corrabin::exportRender(const std::string& name, const std::string& cancellationToken, const SecurePath& path,
                            const SecureRenderPlan& renderPlan, const SecureRenderFormat& renderFormat,
                            const SecureImageRenderConfig& renderConfig, const XPCListenerEndpoint& progressListenerEndpoint,
                            XPCErrorReply completion) {
    VLM_LOGI("Starting render export with token: " + cancellationToken);
    std::shared_ptr<ProgressListener> listener;
    if (progressListenerEndpoint.isValid())
        listener = XPCInterfaceOf<ProgressListener>::makeProxy(progressListenerEndpoint.connect());
    if (!listener)
        return completion(XPCRemoteError(domain, listenerProxyFailed, "Failed to create progress listener proxy"));
    // Filed before the worker starts: a cancel that follows the request at once finds it.
    auto task = std::make_shared<CancellationSource>();
    m_renderTasks.add(cancellationToken, task);
    const fs::path output = path.wrappedObject();
    RenderPlan plan = renderPlan.wrappedObject();
    const RenderFormat format = renderFormat.wrappedObject();
    const ImageRenderConfig config = renderConfig.wrappedObject();
    auto environment = m_environment;
    m_workers.start(task, [this, name, token = cancellationToken, output, plan = std::move(plan), format, config, listener,
                       environment, task, completion = std::move(completion)] {
        VLM_LOGI("Starting render to: " + output.string());
        std::optional<XPCRemoteError> reply;
        try {
            render(name, output, plan, format, config, listener, environment, task->token());
            VLM_LOGI("Render completed successfully: " + token);
        } catch (...) {
            const auto error = std::current_exception();
            if (isCancellation(error)) {
                VLM_LOGI("Render cancelled: " + token);
                reply = transportForm(std::make_exception_ptr(CancellationError()));
            } else {
                VLM_LOGE("Render failed: " + loggedError(errorDescription(error)));
                reply = transportForm(error);
            }
        }
        m_renderTasks.remove(token, task);
        completion(std::move(reply));
    });
}

void Corrabin::cancelRender(const std::string& cancellationToken) {
    VLM_LOGI("Cancelling render with token: " + cancellationToken);
    m_renderTasks.cancel(cancellationToken);
}

void Corrabin::portratitise(const SecurePath& from, const SecurePath& to, XPCErrorReply completion) {
    const fs::path input = from.wrappedObject();
    const fs::path output = to.wrappedObject();
    if (!isInsideFolder(output, m_environment.dataFolder))
        return completion(XPCRemoteError(domain, destinationNotAllowed,
                                         "Portrait videos may only be written inside the data folder: " + output.string()));
    std::error_code error;
    if (fs::is_directory(fs::symlink_status(output, error)))
        return completion(XPCRemoteError(domain, destinationNotAllowed, "A folder is in the way of the portrait video: " + output.string()));
    if (const auto problem = renderPlanCheck::sourceFileProblem(input))
        return completion(XPCRemoteError(domain, planRefused, *problem));
    auto task = std::make_shared<CancellationSource>();
    m_workers.start(task, [input, output, task, completion = std::move(completion)] {
        try {
            Portraitiser(input, output).portraitise(task->token());
            completion(std::nullopt);
        } catch (...) {
            const auto error = std::current_exception();
            VLM_LOGE("Failed to portraitise video: " + loggedError(errorDescription(error)));
            completion(transportForm(error));
        }
    });
}

} // namespace vlm
