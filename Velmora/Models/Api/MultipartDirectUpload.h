// The resumable multipart upload of one video or archive: initiate at the web service (an upload id, a key and
// one presigned address per 8 MiB part), PUT the parts to object storage at most four at a time, complete, and
// return the blob signed id. The state lives in the progress file beside the source (UploadProgress), saved
// after the initiate answer and after every finished part, so a later attempt sends only the missing parts.
//
// One object serves one call of upload() and runs on the main thread (the file is read on a worker of its
// own); callers make a new object per file and attempt. Failures are sorted by classifyUploadError: an
// unrecoverable one aborts the upload at the web service and deletes the progress file, anything else keeps it.
// A completion that fails for a passing reason is retried and, failing still, kept for the next attempt: the
// parts are never thrown away because one answer did not arrive.
#pragma once

#include "Platform/Log/Log.h"
#include "TYHelpers/Cancellation.h"
#include "TYHelpers/Clock.h"
#include "TYHelpers/SerialQueue.h"
#include "Velmora/Models/Api/MimeType.h"
#include "Velmora/Models/Api/MultipartRecords.h"
#include "Velmora/Models/Api/MultipartUploadFail.h"
#include "Velmora/Models/Api/UploadProgress.h"
#include "Velmora/Models/Api/UploadSessionManager.h"
#include "VLMAPI/TokenProvider.h"

#include <QCoroTask>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vlm {

namespace detail {
// A factor drawn uniformly from [0.75, 1.25].
double retryJitter();
void logRetryStep(unsigned flag, const std::string& text, int line);
} // namespace detail

// Runs one network call, retrying recoverable failures after 2^a seconds times a factor in [0.75, 1.25] on the
// injected clock; unrecoverable and unknown failures end it at once. Fails with the last attempt's error
// unchanged, or CancellationError when the token fires (an attempt that fails after it fired included).
template <class T>
QCoro::Task<T> retryingNetworkCall(std::string label, int maxAttempts, std::function<QCoro::Task<T>()> operation,
                                   CancellationToken token, std::shared_ptr<UploadSessionManager> sessions,
                                   std::shared_ptr<Clock> clock) {
    for (int attempt = 1;; ++attempt) {
        std::exception_ptr error;
        try {
            auto running = operation();
            if constexpr (std::is_void_v<T>) {
                co_await std::move(running);
                co_return;
            } else {
                T value = co_await std::move(running);
                co_return value;
            }
        } catch (...) {
            error = std::current_exception();
        }
        if (token.isCancelled())
            throw CancellationError();
        const auto c = classifyUploadError(error);
        const std::string d = detailedDescription(error);
        const std::string of = std::to_string(attempt) + "/" + std::to_string(maxAttempts);
        detail::logRetryStep(log::Info, "[MPUpload] " + label + " caught error (attempt " + of + ", classified=" +
                                                  classificationName(c) + "): " + d + " " + sessions->http3Diag(error),
                             __LINE__);
        if (c == ErrorClassification::unrecoverable) {
            detail::logRetryStep(log::Error, "[MPUpload] " + label + " failed unrecoverably (attempt " + of + "): " + d,
                                 __LINE__);
            std::rethrow_exception(error);
        }
        if (c == ErrorClassification::unknown || attempt >= maxAttempts) {
            detail::logRetryStep(log::Error,
                                 "[MPUpload] " + label + " failed after " + std::to_string(attempt) + " attempt(s): " + d,
                                 __LINE__);
            std::rethrow_exception(error);
        }
        if (sessions->handleSuspectedHTTP3Failure(error))
            detail::logRetryStep(log::Warning,
                                 "[MPUpload] HTTP/3 fallback engaged after " + label + " failure: " + d +
                                     ". Cleared Alt-Svc cache; subsequent PUTs prefer TCP.",
                                 __LINE__);
        const double pause = double(1 << attempt) * detail::retryJitter();
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.2f", pause);
        detail::logRetryStep(log::Info, "[MPUpload] " + label + " failed (recoverable, attempt " + of + "): " + d +
                                                  ". Retrying in " + seconds + "s",
                             __LINE__);
        auto sleeping = clock->sleep(std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(pause)),
                                     token);
        co_await std::move(sleeping);
    }
}

class MultipartDirectUpload {
public:
    using Fail = MultipartUploadFail;
    using Service = MultipartService;

    static constexpr std::uint64_t kPartSize = 8'388'608;
    static constexpr int kMaxPartsInFlight = 4;
    static constexpr int kPartAttempts = 3;
    static constexpr int kCompleteAttempts = 3;

    MultipartDirectUpload(std::filesystem::path path, MimeType mimeType, std::uint64_t partSize, Service service);
    ~MultipartDirectUpload();
    MultipartDirectUpload(const MultipartDirectUpload&) = delete;
    MultipartDirectUpload& operator=(const MultipartDirectUpload&) = delete;

    // The blob signed id. `progress` gets the share of the file's bytes stored so far (at most 1), once per
    // finished part, on the main thread. With `reset`, an earlier upload of the file is aborted and a new one
    // begun.
    QCoro::Task<std::string> upload(bool reset, std::function<void(float)> progress = {}, CancellationToken token = {});

    const std::optional<UploadProgress>& uploadProgress() const { return m_uploadProgress; }

    static ErrorClassification classify(std::exception_ptr error) { return classifyUploadError(error); }

    // One PUT of a part's bytes, read from the file as they go, to its presigned address on the upload session;
    // the "ETag" header as received.
    static QCoro::Task<std::string> uploadPart(PartSource part, std::string url, int partNumber, CancellationToken token,
                                               std::shared_ptr<UploadSessionManager> sessions);

private:
    QCoro::Task<UploadProgress> initiateNewUpload(CancellationToken token);
    QCoro::Task<MultipartInitiateResponse> initiateUpload(std::uint64_t fileSize, std::string checksum,
                                                          CancellationToken token);
    QCoro::Task<void> uploadParts(std::vector<MultipartInitiateResponse::PartURL> parts, UploadProgress& record,
                                  std::function<void(float)> progress, CancellationToken token);
    QCoro::Task<UploadProgress::CompletedPart> readAndUploadPart(int partNumber, std::string url, std::uint64_t fileSize,
                                                                 std::uint64_t partSize, std::int64_t totalParts,
                                                                 class AsyncSemaphore* puts, CancellationToken token);
    QCoro::Task<MultipartCompleteResponse> completeUploadSafely(UploadProgress record, CancellationToken token);
    // Aborts the upload of `uploadProgress` (nothing when absent).
    QCoro::Task<void> abort();
    QCoro::Task<void> abortRecord(UploadProgress record);
    // Aborts an upload whose record is being thrown away; a failure is logged and dropped.
    QCoro::Task<void> abortQuietly(UploadProgress record);

    std::filesystem::path m_path;
    MimeType m_mimeType;
    std::uint64_t m_partSize;
    Service m_service;
    std::shared_ptr<TokenProvider> m_tokenProvider;
    std::shared_ptr<UploadSessionManager> m_sessions;
    std::shared_ptr<Clock> m_clock;
    std::optional<UploadProgress> m_uploadProgress;
    std::unique_ptr<SerialQueue> m_reader;
    // Progress records are flushed to disk here, one after another, off the main thread.
    std::unique_ptr<SerialQueue> m_saver;
};

} // namespace vlm
