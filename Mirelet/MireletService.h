// The vision service's exported object: serves the five operations of XPCVisionProtocol for one connection.
// Each request (QR from a video or an image, video or image analysis) runs on a worker thread of its own,
// filed in the task registry under the caller's token until it has replied exactly once; a cancel message
// cancels the token's work. Video analyses report progress through a VisionProgressPump, once a second.
// Paths are checked before any work: sources must be regular files and destinations must lie inside the
// application's data folder. Operations are called on the main thread; replies go out from the workers.
#pragma once

#include "Mirelet/QRLoader.h"
#include "Platform/Vision/Vision.h"
#include "TYHelpers/Clock.h"
#include "VIDORA/XPCProtocols.h"
#include "VIDORA/XPCRequestWorkers.h"
#include "VIDORA/XPCTaskRegistry.h"

#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace vlm {

class MireletService final : public XPCVisionProtocol, public std::enable_shared_from_this<MireletService> {
public:
    static constexpr const char* domain = "Mirelet";
    // The service's own errors (domain "Mirelet").
    enum Code : long long {
        listenerProxyFailed = 1,
        sourceNotAFile = 2,
        destinationNotAllowed = 3,
        modelsUnusable = 4,
    };

    struct Environment {
        std::filesystem::path modelFolder;
        std::filesystem::path dataFolder;
        std::shared_ptr<VisionBackend> vision;
        std::shared_ptr<Clock> clock; // the progress pump's
        double progressInterval = 1.0;
    };

    explicit MireletService(Environment environment);
    // Cancels every running request and waits for its worker.
    ~MireletService() override;

    void fetchQRCodeFromVideo(const SecurePath& path, const std::string& cancellationToken, XPCTextReply with) override;
    void fetchQRCodeFromImage(const SecurePath& path, const std::string& cancellationToken, XPCTextReply with) override;
    void analyseVideo(const SecurePath& path, const SecurePath& savingTo, const std::string& cancellationToken,
                      const XPCListenerEndpoint& progressListenerEndpoint, XPCErrorReply with) override;
    void analyseImage(const SecurePath& path, const SecurePath& savingTo, const std::string& cancellationToken,
                      XPCErrorReply with) override;
    void cancelVisionWork(const std::string& cancellationToken) override;

    // Whether `destination` lies inside `folder` once both are resolved (symbolic links, "..").
    static bool isInside(const std::filesystem::path& destination, const std::filesystem::path& folder);
    // The error in the form it crosses to the application.
    static XPCRemoteError transportForm(std::exception_ptr error);

    std::size_t runningRequests() const;

private:
    // Files the task under the token and runs work on a worker thread; work replies itself.
    void start(const std::string& token, std::function<void(const CancellationToken&)> work);
    using QRFetch = std::optional<std::string> (QRLoader::*)(const std::filesystem::path&, const CancellationToken&);
    void fetchQRCode(const std::filesystem::path& source, const std::string& token, XPCTextReply with, QRFetch fetch);
    std::optional<XPCRemoteError> checkPaths(const std::filesystem::path& source,
                                             const std::optional<std::filesystem::path>& destination) const;

    Environment m_environment;
    XPCTaskRegistry m_tasks;
    // Last: its destruction cancels and joins the workers while the rest is still there.
    XPCRequestWorkers m_workers;
};

} // namespace vlm
