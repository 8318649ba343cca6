/*
 * Receives vision requests, refuses bad ones at once and runs the others on workers, turning each
 * outcome into a reply. The analysis and QR operations check their paths first and then go through
 * start, which files a cancellation source under the caller's token, runs the work and removes the
 * entry afterwards. Workers get their own copies of the paths and environment and build their
 * loader themselves, so model loading does not hold up the calling thread. cancelVisionWork
 * reaches running work only through the task registry.
 */
#include "Mirelet/MireletService.h"

#include "Mirelet/AnalysisError.h"
#include "Mirelet/AnalysisLoader.h"
#include "Mirelet/QRLoader.h"
#include "Mirelet/VisionProgressPump.h"
#include "Platform/Log/Log.h"
#include "TYHelpers/DomainError.h"
#include "TYHelpers/MainThread.h"
#include "TYHelpers/PathContainment.h"
#include "VIDORA/XPCInterfaces.h"

namespace vlm {

// The clock is taken from m_environment because the parameter has already been moved from; this
// relies on m_environment being declared before m_tasks.
MireletService::MireletService(Environment environment)
    : m_environment(std::move(environment)), m_tasks(m_environment.clock) {}

MireletService::~MireletService() = default;

std::size_t MireletService::runningRequests() const { return m_workers.running(); }

bool MireletService::isInside(const std::filesystem::path& destination, const std::filesystem::path& folder) {
    return isInsideFolder(destination, folder);
}

// Needs a non-null exception pointer, as rethrowing a null one is undefined. The specific types
// come first because they carry their own domain and code; in the catch-all they would go through
// the general conversion instead.
XPCRemoteError MireletService::transportForm(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const AnalysisError& e) {
        return e.nsError();
    } catch (const AnalysisLoader::Fail& e) {
        return XPCRemoteError(domain, modelsUnusable, e.what());
    } catch (const XPCRemoteError& e) {
        return e;
    } catch (...) {
        auto domainError = asDomainError(std::current_exception());
        return XPCRemoteError(domainError.domain(), domainError.code(), domainError.description());
    }
}

std::optional<XPCRemoteError> MireletService::checkPaths(const std::filesystem::path& source,
                                                         const std::optional<std::filesystem::path>& destination) const {
    std::error_code error;
    // The error_code form returns false for a missing or unreadable path, so that is refused here
    // rather than thrown. The source is tested first, so when both paths are bad the reply names
    // the source.
    if (!std::filesystem::is_regular_file(source, error))
        return XPCRemoteError(domain, sourceNotAFile, "Not a file that can be analysed: " + source.string());
    if (destination && !isInside(*destination, m_environment.dataFolder))
        return XPCRemoteError(domain, destinationNotAllowed,
                              "The analysis may only be saved inside the data folder: " + destination->string());
    return std::nullopt;
}

void MireletService::start(const std::string& token, std::function<void(const CancellationToken&)> work) {
    auto task = std::make_shared<CancellationSource>();
    // Filed before the worker starts, so a cancel finds the task from the first moment and a very
    // quick worker cannot remove the entry before it was added.
    m_tasks.add(token, task);
    // The worker uses a bare this, which relies on m_workers being destroyed first and joining it.
    m_workers.start(task, [this, token, task, work = std::move(work)] {
        // The entry is removed only when work returns, so work has to deal with its own
        // exceptions.
        work(task->token());
        m_tasks.remove(token, task);
    });
}

void MireletService::fetchQRCodeFromVideo(const SecurePath& path, const std::string& cancellationToken, XPCTextReply with) {
    fetchQRCode(path.wrappedObject(), cancellationToken, std::move(with), &QRLoader::fetchCodeFromVideo);
}

void MireletService::fetchQRCodeFromImage(const SecurePath& path, const std::string& cancellationToken, XPCTextReply with) {
    fetchQRCode(path.wrappedObject(), cancellationToken, std::move(with), &QRLoader::fetchCodeFromImage);
}

void MireletService::fetchQRCode(const std::filesystem::path& source, const std::string& token, XPCTextReply with, QRFetch fetch) {
    // A refused path gives an empty reply without a reason, unlike the analyses, which send the
    // error.
    if (checkPaths(source, std::nullopt))
        return with(std::nullopt);
    auto vision = m_environment.vision;
    start(token, [source, vision, with, fetch](const CancellationToken& cancellation) {
        QRLoader loader(vision);
        // The member pointer selects the video or image reader; everything else is common to both.
        with((loader.*fetch)(source, cancellation));
    });
}

void MireletService::analyseVideo(const SecurePath& path, const SecurePath& savingTo, const std::string& cancellationToken,
                                  const XPCListenerEndpoint& progressListenerEndpoint, XPCErrorReply with) {
    // All refusals come before the pump is started and the task is filed, so an early return has
    // nothing to undo.
    if (!progressListenerEndpoint.isValid())
        return with(XPCRemoteError(domain, listenerProxyFailed, "Failed to create progress listener proxy"));
    auto listener = XPCInterfaceOf<MonitoredProgressListener>::makeProxy(progressListenerEndpoint.connect());
    if (!listener)
        return with(XPCRemoteError(domain, listenerProxyFailed, "Failed to create progress listener proxy"));
    const auto source = path.wrappedObject();
    const auto destination = savingTo.wrappedObject();
    if (auto refused = checkPaths(source, destination))
        return with(*refused);
    auto pump = std::make_shared<VisionProgressPump>(listener, m_environment.progressInterval, m_environment.clock);
    // Started on the calling thread, not in the worker, because the pump's timer belongs to the
    // main thread.
    pump->start();
    auto environment = m_environment;
    start(cancellationToken, [source, destination, environment, pump, with](const CancellationToken& token) {
        try {
            // Built inside the try so that an unusable model folder is answered with
            // modelsUnusable instead of ending the worker.
            AnalysisLoader loader(environment.modelFolder, environment.vision);
            // Progress comes from the loader's frame queue, so record is called on neither the
            // main thread nor this worker.
            loader.analyseVideo(source, destination, [pump](float v) { pump->record(v); }, token);
            with(std::nullopt);
        } catch (...) {
            with(transportForm(std::current_exception()));
        }
        // The timer lives on the main thread; stop it there.
        postToMain([pump] { pump->stop(); });
    });
}

void MireletService::analyseImage(const SecurePath& path, const SecurePath& savingTo, const std::string& cancellationToken,
                                  XPCErrorReply with) {
    const auto source = path.wrappedObject();
    const auto destination = savingTo.wrappedObject();
    if (auto refused = checkPaths(source, destination))
        return with(*refused);
    auto environment = m_environment;
    // Same course as analyseVideo, but without a listener or pump, as a single frame has no
    // progress to report.
    start(cancellationToken, [source, destination, environment, with](const CancellationToken& token) {
        try {
            AnalysisLoader loader(environment.modelFolder, environment.vision);
            loader.analyseImage(source, destination, token);
            with(std::nullopt);
        } catch (...) {
            with(transportForm(std::current_exception()));
        }
    });
}

void MireletService::cancelVisionWork(const std::string& cancellationToken) {
    VLM_LOGI("Cancelling vision work with token: " + cancellationToken);
    // Only signals the work and sends no reply itself; the request still answers through its own
    // reply and then leaves the registry.
    m_tasks.cancel(cancellationToken);
}

} // namespace vlm
