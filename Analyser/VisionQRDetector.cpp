/*
 * Finds the text of a QR code for one media file, choosing the source by file type. fetchCode
 * wraps attemptCodeFetch in a retry loop, and each attempt starts again with the sidecar before it
 * asks the service. Only an exception makes an attempt fail; an empty result is a final answer.
 */
#include "Analyser/VisionQRDetector.h"

#include "Analyser/XPCVisionClient.h"
#include "Platform/Log/Log.h"
#include "TYHelpers/DataHelpers.h"
#include "TYHelpers/DomainError.h"
#include "TYHelpers/Retry.h"
#include "VLMHelpers/FilePath.h"
#include "Velmora/Models/Importer/ImportPaths.h"

#include <fmt/format.h>

namespace vlm {

VisionQRDetector::VisionQRDetector(std::filesystem::path path, std::shared_ptr<XPCVisionClient> client)
    : m_path(std::move(path)), m_client(client ? std::move(client) : XPCVisionClient::shared()) {}

std::filesystem::path VisionQRDetector::qrCodeFile(const std::filesystem::path& media) {
    return importpaths::qrCodeFile(media);
}

std::optional<std::string> VisionQRDetector::cachedQRCode() const {
    const auto sidecar = qrCodeFile(m_path);
    std::error_code error;
    // The overload with an error code reports a missing or unreachable file as false instead of
    // throwing, which would otherwise use up an attempt.
    if (!std::filesystem::is_regular_file(sidecar, error))
        return std::nullopt;
    return readTextFile(sidecar);
}

QCoro::Task<std::optional<std::string>> VisionQRDetector::attemptCodeFetch() {
    if (isVideoFileType(m_path)) {
        // Tests whether there is a text, not whether it has content: an empty sidecar answers with
        // an empty string and spares the service call.
        if (auto text = cachedQRCode())
            co_return text;
        auto call = m_client->fetchQRCodeFromVideo(m_path);
        co_return co_await std::move(call);
    }
    if (isImageFileType(m_path)) {
        auto call = m_client->fetchQRCodeFromImage(m_path);
        co_return co_await std::move(call);
    }
    // Returns instead of throwing, so a file of another type is logged once and not retried.
    VLM_LOGE("Unexpected filetype in QRDetector");
    co_return std::nullopt;
}

QCoro::Task<std::optional<std::string>> VisionQRDetector::fetchCode() {
    const std::string name = m_path.filename().string();
    RetryOptions options;
    options.onFailure = [name](int attempt, int attempts, std::exception_ptr error) {
        VLM_LOGE(fmt::format("Failed to fetch QR for {}. Attempt {}/{}, error: {}", name, attempt, attempts,
                             errorDescription(error)));
    };
    options.onGivingUp = [name] { VLM_LOGE("All attempts failed to fetch QR for " + name + ". Giving up"); };
    // Captures the detector itself, so the detector must outlive the task that fetchCode returns.
    std::function<QCoro::Task<std::optional<std::string>>()> attempt = [this] { return attemptCodeFetch(); };
    auto task = retry<std::optional<std::string>>(maxAttempts, retryDelay, std::move(attempt), std::move(options));
    co_return co_await std::move(task);
}

QRDetectorFactoryKey::Value makeLiveQRDetectorFactory() {
    return [](const std::filesystem::path& path) -> std::unique_ptr<QRDetector> {
        return std::make_unique<VisionQRDetector>(path);
    };
}

} // namespace vlm
