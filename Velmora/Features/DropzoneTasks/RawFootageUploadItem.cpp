/*
 * Sends one packed raw-footage folder to the object store, attaches the archive to its raw-footage
 * record and deletes the folder. next() picks a complete folder and wraps it in an item; the
 * item's upload() runs uploadRawFootageFolder and turns its outcome into the folder's failure
 * bookkeeping. The two layers record failures separately: the uploader keeps finalisation counts
 * in the metadata, and the item hands errors to recordFailure or recordNonRecoverableFailure. The
 * metadata on disk carries those counts from one attempt to the next.
 */
#include "Velmora/Features/DropzoneTasks/RawFootageUploadItem.h"

#include "Platform/Log/Log.h"
#include "TYHelpers/Dependencies.h"
#include "TYHelpers/DomainError.h"
#include "VLMAPI/APIClient.h"
#include "VLMAPI/APIRequest.h"
#include "VLMAPI/Endpoints.h"
#include "VLMAPI/Jump.h"
#include "VLMAPI/TokenProvider.h"
#include "Velmora/Features/DropzoneTasks/TaskRequests.h"
#include "Velmora/Models/Api/MultipartDirectUpload.h"
#include "Velmora/Models/Api/RawFootage.h"
#include "Velmora/Models/Folders/FolderProvider.h"
#include "Velmora/Models/Uploads/ErrorDetail.h"

#include <algorithm>

namespace vlm {

namespace fs = std::filesystem;

namespace {

std::string failText(RawFootageUploadItemFail::Case c, std::exception_ptr underlying) {
    switch (c) {
    case RawFootageUploadItemFail::Case::finalisationFailedNonRecoverable:
        return "Finalisation failed for good: " + errorDescription(underlying);
    case RawFootageUploadItemFail::Case::notAuthed:
        return "Not signed in";
    case RawFootageUploadItemFail::Case::folderNotReady:
        return "The upload folder is not complete";
    case RawFootageUploadItemFail::Case::invalidMetadata:
        break;
    }
    return "The task record cannot be read";
}

// A refusal the web service will repeat (4xx but time-out and rate limit, or a 422 with its error body).
bool isRejection(std::exception_ptr error) {
    // Rethrowing is the way to learn the type behind an exception_ptr. A 404 or 403 gives true;
    // 408, 429, a 500 or an error that is no APIError gives false and may be tried again.
    try {
        std::rethrow_exception(error);
    } catch (const APIError& e) {
        if (e.kind() == APIError::Case::errorResponse)
            return true;
        if (e.kind() == APIError::Case::statusNotOK)
            return e.status() >= 400 && e.status() <= 499 && e.status() != 408 && e.status() != 429;
    } catch (...) {
    }
    return false;
}

} // namespace

RawFootageUploadItemFail::RawFootageUploadItemFail(Case c, std::exception_ptr underlying)
    : std::runtime_error(failText(c, underlying)), m_case(c), m_underlying(std::move(underlying)) {}

// The folder is taken by value because the coroutine's frame must own it across suspensions; a
// reference could outlive the caller's object.
QCoro::Task<void> uploadRawFootageFolder(RawFootageUploadFolder folder, CancellationToken token) {
    if (!folder.isComplete())
        throw RawFootageUploadItemFail(RawFootageUploadItemFail::Case::folderNotReady);
    auto metadata = folder.loadMetadata();
    if (!metadata)
        throw RawFootageUploadItemFail(RawFootageUploadItemFail::Case::invalidMetadata);
    // Set once and saved before any network work, so later attempts keep the time of the first one
    // even if this attempt is cut short.
    if (!metadata->firstUploadAttempt) {
        metadata->firstUploadAttempt = std::chrono::floor<std::chrono::seconds>(Dependencies::get<ClockKey>()->now());
        folder.saveMetadata(*metadata);
    }
    const std::string name = "Raw Footage - Booking " + std::to_string(metadata->bookingId) + " - Task " +
                             std::to_string(metadata->taskId);
    VLM_LOGI("Starting upload: " + name);
    // Read before the transfer, so a signed-out user costs no upload. The same key is used for the
    // attachment afterwards.
    const auto apiKey = Dependencies::get<TokenProviderKey>()->token();
    if (!apiKey)
        throw RawFootageUploadItemFail(RawFootageUploadItemFail::Case::notAuthed);
    // Without a record to attach it to, the archive would go up on every attempt for nothing.
    if (!metadata->rawFootageId) {
        VLM_LOGE("No raw footage ID in metadata for " + name);
        throw RawFootageUploadItemFail(RawFootageUploadItemFail::Case::invalidMetadata);
    }

    VLM_LOGI("Uploading zip for " + name);
    MultipartDirectUpload transfer(folder.zipPath(), MimeType::zip, MultipartDirectUpload::kPartSize,
                                   MultipartService::r2);
    auto uploading = transfer.upload(false, {}, token);
    const std::string signedId = co_await std::move(uploading);
    VLM_LOGI("File uploaded successfully, " + folder.zipPath().string());

    VLM_LOGI("Finalising: attaching zip to RawFootage " + std::to_string(*metadata->rawFootageId));
    RawFootageUpdate update;
    update.zipFile = signedId;
    std::vector<RawFootageFile> files;
    for (const auto& f : metadata->files)
        files.push_back({f->folderName, f->fileName});
    update.files = std::move(files);
    // From here failures are caught and counted. An error thrown by the transfer above leaves the
    // function directly and does not touch the finalisation counts.
    std::exception_ptr error;
    try {
        auto tokens = Dependencies::get<TokenProviderKey>();
        auto request = APIRequest::withBody(HTTPMethod::patch,
                                            Dependencies::get<EndpointsKey>()->manipulateRawFootage(*metadata->rawFootageId),
                                            *apiKey, RawFootageUpdateRequest{update});
        APIClient<RawFootageResponse> client(RequestTimeout::regular);
        auto attaching = client.fetch(request, false, [tokens] { tokens->signOut(); }, {}, token);
        co_await std::move(attaching);
    } catch (...) {
        error = std::current_exception();
    }
    if (!error) {
        VLM_LOGI("Finalised successfully: zip attached to RawFootage " + std::to_string(*metadata->rawFootageId));
        VLM_LOGI("Upload complete, deleting local files: " + folder.path().string());
        std::error_code ec;
        fs::remove_all(folder.path(), ec);
        co_return;
    }
    // Checked before the counters change, so cancelling during the attachment brings the folder no
    // nearer to being given up.
    if (token.isCancelled())
        throw CancellationError();
    const bool rejected = isRejection(error);
    metadata->finalisationFailureCount += 1;
    if (rejected)
        metadata->finalisationRejectionCount += 1;
    // A failed save must not replace the attachment error. The raised counts in memory still
    // decide the outcome below.
    try {
        folder.saveMetadata(*metadata);
    } catch (...) {
    }
    VLM_LOGE(std::string("Finalisation ") + (rejected ? "rejected" : "failed") + " for " + name + " (failures " +
             std::to_string(metadata->finalisationFailureCount) + "/5, rejections " +
             std::to_string(metadata->finalisationRejectionCount) + "/1): " + detailedDescription(error));
    // Four failures with a 503 leave the counts at 4 and 0, and the plain error is rethrown for
    // another attempt; the fifth makes 5 > 4 and ends it. A single 404 raises the rejections to 1
    // and ends it at once.
    if (metadata->finalisationFailureCount > 4 || metadata->finalisationRejectionCount > 0)
        throw RawFootageUploadItemFail(RawFootageUploadItemFail::Case::finalisationFailedNonRecoverable, error);
    std::rethrow_exception(error);
}

// An empty reporter is replaced by reportRawFootageFailure, so m_reporter can be passed on without
// a check.
RawFootageUploadItem::RawFootageUploadItem(RawFootageUploadFolder folder, TaskFailureReporter reporter)
    : m_folder(std::move(folder)), m_reporter(reporter ? std::move(reporter) : TaskFailureReporter(reportRawFootageFailure)) {}

QCoro::Task<void> RawFootageUploadItem::upload(UploadManager&, CancellationToken token) {
    // True means the folder was already given up; the item then ends without an error and nothing
    // is sent.
    auto doomed = m_folder.abandonIfDoomed(m_reporter);
    if (co_await std::move(doomed))
        co_return;
    // The error is kept and handled after the try block because C++ does not allow co_await inside
    // a catch handler.
    std::exception_ptr error;
    try {
        auto running = uploadRawFootageFolder(m_folder, token);
        co_await std::move(running);
    } catch (...) {
        error = std::current_exception();
    }
    if (!error)
        co_return;
    // Cancellation goes out before any bookkeeping, so neither record call sees it.
    if (token.isCancelled() || isCancellation(error))
        std::rethrow_exception(error);
    // Stays null except for the non-recoverable case. Other uploader failures, such as notAuthed
    // or folderNotReady, therefore take the recordFailure path below.
    std::exception_ptr underlying;
    try {
        std::rethrow_exception(error);
    } catch (const RawFootageUploadItemFail& fail) {
        if (fail.which() == RawFootageUploadItemFail::Case::finalisationFailedNonRecoverable)
            underlying = fail.underlying();
    } catch (...) {
    }
    if (underlying) {
        auto giving = m_folder.recordNonRecoverableFailure(underlying, m_reporter);
        co_await std::move(giving);
        // The queue gets the cause itself, for example the APIError, and not the wrapper around
        // it.
        std::rethrow_exception(underlying);
    }
    auto counting = m_folder.recordFailure(error, m_reporter);
    co_await std::move(counting);
    std::rethrow_exception(error);
}

QCoro::Task<std::shared_ptr<Uploadable>> RawFootageUploadItem::next() {
    const fs::path root = rawFootageUploadsFolder()->path();
    std::vector<fs::path> folders;
    std::error_code ec;
    // The error_code overloads keep a missing or unreadable root from throwing: the loop ends and
    // no item is returned.
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const auto name = it->path().filename().string();
        if (name.empty() || name.front() == '.' || !it->is_directory(ec))
            continue;
        folders.push_back(it->path());
    }
    // Directory order is unspecified, so sorting makes the choice repeatable. It compares text,
    // not numbers: "812_40" comes before "9_44".
    std::sort(folders.begin(), folders.end());
    for (const auto& path : folders) {
        RawFootageUploadFolder folder(path);
        if (!folder.isComplete())
            continue;
        if (!folder.loadMetadata()) {
            VLM_LOGW("Cannot load metadata for " + path.string());
            continue;
        }
        co_return std::make_shared<RawFootageUploadItem>(folder);
    }
    // A null pointer tells the queue that there is nothing to upload.
    co_return std::shared_ptr<Uploadable>();
}

} // namespace vlm
