// Reads the filmer's card of one media file: for a video first the QR sidecar beside it ("<name>.qr.txt", kept
// by the imported-file model), otherwise the vision service, up to three attempts one second apart while the
// calls fail. Holds nothing but the path; may be asked more than once. Use on the main thread.
#pragma once

#include "Velmora/Models/Importer/AnalysisProvider.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace vlm {

class XPCVisionClient;

class VisionQRDetector final : public QRDetector {
public:
    static constexpr int maxAttempts = 3;
    static constexpr double retryDelay = 1.0;

    // client: empty for XPCVisionClient::shared().
    explicit VisionQRDetector(std::filesystem::path path, std::shared_ptr<XPCVisionClient> client = nullptr);

    QCoro::Task<std::optional<std::string>> fetchCode() override;
    // One attempt: sidecar (videos only) or one service call.
    QCoro::Task<std::optional<std::string>> attemptCodeFetch();

    // The sidecar's path: the file's folder, its name without extension, ".qr.txt".
    static std::filesystem::path qrCodeFile(const std::filesystem::path& media);
    // The sidecar's text when it exists and reads as text.
    std::optional<std::string> cachedQRCode() const;

private:
    std::filesystem::path m_path;
    std::shared_ptr<XPCVisionClient> m_client;
};

// The container's live QR detector factory over the shared vision client.
QRDetectorFactoryKey::Value makeLiveQRDetectorFactory();

} // namespace vlm
