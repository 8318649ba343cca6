// The application's client of the vision service (mirelet): analyse a video or an image into a cache file, read
// the QR code of a video or an image. Every call carries a fresh token; a call that fails or is cancelled here is
// logged and its token cancelled in the service, so abandoned work stops there. Time-outs, stall polls,
// interruption (the next call starts a new process) are the transport's. Use on the main thread.
#pragma once

#include "TYHelpers/Cancellation.h"
#include "VIDORA/XPCClient.h"
#include "VIDORA/XPCProtocols.h"

#include <QCoroTask>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace vlm {

class XPCVisionClient {
public:
    static constexpr double stallPollInterval = 5;
    static constexpr double qrTimeout = 30;

    explicit XPCVisionClient(XPCClientOptions options = XPCClientOptions());
    // The process-wide connection, made on first use.
    static std::shared_ptr<XPCVisionClient> shared();

    // Runs as long as the reported progress rises within each `stallTimeout`; the service writes the analysis
    // to `savingTo` before it replies.
    QCoro::Task<void> analyseVideo(std::filesystem::path video, std::filesystem::path savingTo, double stallTimeout,
                                   CancellationToken cancellation = {});
    QCoro::Task<void> analyseImage(std::filesystem::path image, std::filesystem::path savingTo, double timeout,
                                   CancellationToken cancellation = {});
    // The code's text, none when the file shows none.
    QCoro::Task<std::optional<std::string>> fetchQRCodeFromVideo(std::filesystem::path video,
                                                                 CancellationToken cancellation = {});
    QCoro::Task<std::optional<std::string>> fetchQRCodeFromImage(std::filesystem::path image,
                                                                 CancellationToken cancellation = {});

    XPCClient<XPCVisionProtocol>& client() { return m_client; }
    // The token of the latest call, the calls made so far and the most video analyses in flight at once.
    const std::string& lastToken() const { return m_lastToken; }
    int callCount() const { return m_calls; }
    int peakVideoAnalyses() const { return m_peakVideoAnalyses; }

private:
    // Runs `call` with a new token; on failure logs, sends the token's cancel message and rethrows.
    template <class T>
    QCoro::Task<T> cancellingOnFailure(std::string label, std::function<QCoro::Task<T>(std::string token)> call);

    XPCClient<XPCVisionProtocol> m_client;
    std::string m_lastToken;
    int m_calls = 0;
    int m_videoAnalyses = 0;
    int m_peakVideoAnalyses = 0;
};

} // namespace vlm
