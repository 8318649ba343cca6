/*
 * Takes one packed raw-footage folder from disk to the web service and decides what an error on
 * the way means. The queue item first lets the folder give itself up, then builds an uploader,
 * which sends the archive, attaches the returned signed id to the record and deletes the folder.
 * Errors travel back as exceptions: the uploader sorts attachment errors into retryable and final,
 * and the queue item turns the result into a recorded failure or an immediate give-up. The
 * counters behind that choice live in the folder's saved record, so they carry over from one run
 * to the next. The failure report has its own retry loop and needs no uploader object.
 */
#include "Velmora/Models/Uploads/RawFootageUploader.h"

#include "Platform/Log/Log.h"
#include "TYHelpers/Clock.h"
#include "TYHelpers/DataHelpers.h"
#include "TYHelpers/Dependencies.h"
#include "TYHelpers/DomainError.h"
#include "VLMAPI/APIClient.h"
#include "VLMAPI/APIRequest.h"
#include "VLMAPI/Endpoints.h"
#include "Velmora/Models/Api/MultipartDirectUpload.h"
#include "Velmora/Models/Api/RawFootage.h"
#include "Velmora/Models/Uploads/ErrorDetail.h"
#include "Velmora/Models/Uploads/UploaderSupport.h"

namespace vlm {

namespace fs = std::filesystem;

namespace {

// Waited between attempts only, so four attachment attempts contain three pauses, 60 s in all,
// besides the time the requests take.
constexpr auto kAttachPause = std::chrono::seconds(20);
// Six report attempts contain five pauses, so a report that keeps failing holds its caller for at
// least 300 s.
constexpr auto kReportPause = std::chrono::seconds(60);
// Compared with "greater than", so the fifth failed finalisation is the one that ends the task: 4
// > 4 is false, 5 > 4 is true.
constexpr std::int64_t kMaxFinalisationFailures = 4;

std::string text(std::int64_t n) { return std::to_string(n); }

// Refused for good: a definite 4xx (not 408 or 429) or an error body.
bool rejected(std::exception_ptr error) {
    // Rethrowing is the way to look inside an exception_ptr. A 404 answers true; a 503, a 429 or
    // an error that is not an APIError falls through to false and is tried again.
    try {
        std::rethrow_exception(error);
    } catch (const APIError& e) {
        // An error body counts as a refusal whatever status came with it, so this test stands
        // before the status range.
        if (e.kind() == APIError::Case::errorResponse)
            return true;
        if (e.kind() == APIError::Case::statusNotOK)
            return e.status() >= 400 && e.status() <= 499 && e.status() != 408 && e.status() != 429;
    } catch (...) {
    }
    return false;
}

// The attachment is answered with the bare record.
struct RawFootageAnswer {
    static constexpr const char* typeName = "RawFootage";
    RawFootage rawFootage;
    static RawFootageAnswer fromJson(const nlohmann::json& json, const JsonCoding& coding) {
        return {RawFootage::fromJson(json, coding)};
    }
};

} // namespace

// The base class is initialised before the members, so the message is built from the underlying
// error before the last initialiser moves it away. Only the non-recoverable case describes that
// error in its text.
RawFootageUploaderFail::RawFootageUploaderFail(Case c, std::exception_ptr underlying)
    : std::runtime_error(c == Case::finalisationFailedNonRecoverable
                             ? "finalisationFailedNonRecoverable(" + detailedDescription(underlying) + ")"
                         : c == Case::notAuthed      ? "notAuthed"
                         : c == Case::folderNotReady ? "folderNotReady"
                                                     : "invalidMetadata"),
      kind(c), underlying(std::move(underlying)) {}

FinalisationFailure::FinalisationFailure(std::exception_ptr underlying, bool rejected)
    : std::runtime_error(detailedDescription(underlying)), underlying(std::move(underlying)), rejected(rejected) {}

RawFootageUploader::RawFootageUploader(RawFootageUploadFolder folder, CancellationToken token)
    : m_folder(std::move(folder)), m_token(std::move(token)) {
    // Completeness is tested before the record is read, so an unfinished folder and an unreadable
    // record give different errors. After construction the metadata is a private copy; changes
    // reach the disk only through saveMetadata.
    if (!m_folder.isComplete())
        throw RawFootageUploaderFail(RawFootageUploaderFail::Case::folderNotReady);
    auto metadata = m_folder.loadMetadata();
    if (!metadata)
        throw RawFootageUploaderFail(RawFootageUploaderFail::Case::invalidMetadata);
    m_metadata = std::move(*metadata);
}

std::string RawFootageUploader::taskName() const {
    return "Raw Footage - Booking " + text(m_metadata.bookingId) + " - Task " + text(m_metadata.taskId);
}

QCoro::Task<void> RawFootageUploader::uploadRawFootage() {
    // Stamped once, on the first run, and saved before the sign-in check, so a run that ends in
    // notAuthed has set it too. A failed save throws here and nothing is sent.
    if (!m_metadata.firstUploadAttempt) {
        m_metadata.firstUploadAttempt = std::chrono::floor<std::chrono::seconds>(Dependencies::get<ClockKey>()->now());
        m_folder.saveMetadata(m_metadata);
    }
    const auto name = taskName();
    VLM_LOGI("Starting upload: " + name);
    // Read once for the whole run: the attachment after the transfer uses this same key, however
    // long the transfer took.
    const auto key = storedApiKey();
    if (!key)
        throw RawFootageUploaderFail(RawFootageUploaderFail::Case::notAuthed);
    // Without a record to attach to, sending the archive (gigabytes) on every run achieves nothing.
    if (!m_metadata.rawFootageId) {
        VLM_LOGE("No raw footage ID in metadata for " + name);
        throw RawFootageUploaderFail(RawFootageUploaderFail::Case::invalidMetadata);
    }
    VLM_LOGI("Uploading zip for " + name);
    const auto archive = m_folder.zipPath();
    MultipartDirectUpload transfer(archive, MimeType::zip, MultipartDirectUpload::kPartSize,
                                   MultipartDirectUpload::Service::r2);
    auto uploading = transfer.upload(false, fractionLogger(name), m_token);
    const std::string signedId = co_await std::move(uploading);
    VLM_LOGI("File uploaded successfully, " + archive.string());

    // Only the attachment is guarded. An error from the transfer above leaves the method directly
    // and touches neither finalisation counter.
    std::exception_ptr failure;
    try {
        auto finalising = finaliseUpload(signedId, *key, name);
        co_await std::move(finalising);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        VLM_LOGI("Upload complete, deleting local files: " + m_folder.path().string());
        std::error_code ec;
        // The error_code overload keeps a failed delete from throwing, which would make the caller
        // record a finished upload as a failure.
        fs::remove_all(m_folder.path(), ec);
        co_return;
    }
    // Only FinalisationFailure is handled. Cancellation and invalidMetadata match no handler and
    // pass to the caller unchanged, without being counted.
    try {
        std::rethrow_exception(failure);
    } catch (const FinalisationFailure& f) {
        m_metadata.finalisationFailureCount += 1;
        if (f.rejected)
            m_metadata.finalisationRejectionCount += 1;
        // A failed save must not hide the finalisation error. The decision below uses the counters
        // in memory, so it holds for this run either way.
        try {
            m_folder.saveMetadata(m_metadata);
        } catch (const std::exception&) {
        }
        VLM_LOGE("Finalisation " + std::string(f.rejected ? "rejected" : "failed") + " for " + name + " (failures " +
                 text(m_metadata.finalisationFailureCount) + "/5, rejections " +
                 text(m_metadata.finalisationRejectionCount) + "/1): " + detailedDescription(f.underlying));
        // One rejection is enough, while plain failures must add up to five over separate runs.
        // Example: with three failures saved, a run that uses up its attachment attempts makes it
        // four and rethrows the underlying error, so the folder stays for another run; the next
        // such run makes it five and ends the task.
        if (m_metadata.finalisationFailureCount > kMaxFinalisationFailures || m_metadata.finalisationRejectionCount > 0)
            throw RawFootageUploaderFail(RawFootageUploaderFail::Case::finalisationFailedNonRecoverable, f.underlying);
        std::rethrow_exception(f.underlying);
    }
}

QCoro::Task<void> RawFootageUploader::finaliseUpload(std::string signedId, std::string token, std::string name) {
    // Tested again because this method is public and can be called without uploadRawFootage; the
    // id is dereferenced just below.
    if (!m_metadata.rawFootageId) {
        VLM_LOGE("No raw footage ID in metadata for " + name);
        throw RawFootageUploaderFail(RawFootageUploaderFail::Case::invalidMetadata);
    }
    const auto id = text(*m_metadata.rawFootageId);
    VLM_LOGI("Finalising: attaching zip to RawFootage " + id);
    RawFootageUpdateRequest body;
    body.rawFootage.zipFile = signedId;
    // Creates the list before filling it, so it is present in the request even when the metadata
    // names no files.
    body.rawFootage.files.emplace();
    for (const auto& f : m_metadata.files)
        body.rawFootage.files->push_back({f->folderName, f->fileName});
    // Built once and sent again unchanged on each attempt, so a retry attaches the same signed id
    // and does not repeat the transfer.
    auto request = APIRequest::withBody(HTTPMethod::patch,
                                        Dependencies::get<EndpointsKey>()->manipulateRawFootage(*m_metadata.rawFootageId),
                                        token, body);
    auto clock = Dependencies::get<ClockKey>();
    for (int attempt = 1;; ++attempt) {
        // The error is carried out of the handler because C++ forbids co_await inside a catch
        // block, and the pause before the next attempt has to be awaited.
        std::exception_ptr failure;
        try {
            APIClient<RawFootageAnswer> client(RequestTimeout::regular);
            auto sending = client.fetch(request, false, signOutOnFailedLogin(), {}, m_token);
            co_await std::move(sending);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) {
            VLM_LOGI("Finalised successfully: zip attached to RawFootage " + id);
            co_return;
        }
        // Comes before the error is classified, so a request broken off by a pause ends as
        // CancellationError and is not counted as a finalisation failure.
        if (m_token.isCancelled())
            throw CancellationError();
        if (rejected(failure)) {
            VLM_LOGE("Finalisation explicitly rejected for " + name + ": " + detailedDescription(failure));
            throw FinalisationFailure(failure, true);
        }
        // The blob's signed id stays out of the log: it lets anyone attach the archive.
        VLM_LOGE("Finalisation network error for " + name + " (attempt " + text(attempt) + "/4): " +
                 detailedDescription(failure));
        // Leaves before the pause, so the last failure is passed on without another 20 s wait.
        if (attempt == kAttachAttempts)
            throw FinalisationFailure(failure, false);
        auto waiting = clock->sleep(kAttachPause, m_token);
        co_await std::move(waiting);
    }
}

QCoro::Task<void> RawFootageUploader::attemptReportFailure(std::int64_t taskId, const std::string& message,
                                                           CancellationToken token) {
    // Read anew on each attempt, so a sign-in during the pauses is picked up by the next one. The
    // notAuthed error goes through the caller's retry loop like a failed request.
    const auto key = storedApiKey();
    if (!key)
        throw RawFootageUploaderFail(RawFootageUploaderFail::Case::notAuthed);
    UpdateDropzoneTaskRequest body;
    body.dropzoneTask.status = DropzoneTask::TaskStatus::failed;
    body.dropzoneTask.statusMessage = message;
    auto request = APIRequest::withBody(HTTPMethod::patch, Dependencies::get<EndpointsKey>()->manipulateDropzoneTask(taskId),
                                        *key, body);
    APIClient<NoContent> client(RequestTimeout::regular);
    auto sending = client.fetch(request, false, signOutOnFailedLogin(), {}, token);
    co_await std::move(sending);
}

QCoro::Task<void> RawFootageUploader::reportTaskFailed(std::int64_t taskId, std::string message,
                                                       CancellationToken token) {
    auto clock = Dependencies::get<ClockKey>();
    for (int attempt = 1;; ++attempt) {
        std::exception_ptr failure;
        try {
            // The message is passed by reference, and a coroutine does not copy what a reference
            // parameter refers to. It stays valid because it lives in this coroutine's frame,
            // which waits for the call to end.
            auto reporting = attemptReportFailure(taskId, message, token);
            co_await std::move(reporting);
            co_return;
        } catch (...) {
            failure = std::current_exception();
        }
        // Without this test a cancelled request would be logged and retried as an ordinary
        // failure.
        if (token.isCancelled())
            throw CancellationError();
        VLM_LOGE("Could not report failure for task " + text(taskId) + " (attempt " + text(attempt) + "/" +
                 text(kReportAttempts) + "): " + detailedDescription(failure));
        if (attempt == kReportAttempts)
            std::rethrow_exception(failure);
        auto waiting = clock->sleep(kReportPause, token);
        co_await std::move(waiting);
    }
}

// The age in the message is taken from the clock once, before the first attempt, so all retries
// send the same text.
QCoro::Task<void> RawFootageUploader::reportFailure(TaskMetadata metadata, std::optional<std::string> reason,
                                                    CancellationToken token) {
    const auto message =
        RawFootageUploadFolder::failureMessage(metadata, reason, Dependencies::get<ClockKey>()->now());
    auto reporting = reportTaskFailed(metadata.taskId, message, std::move(token));
    co_await std::move(reporting);
    VLM_LOGI("Successfully reported upload failure to server for task " + text(metadata.taskId));
}

QCoro::Task<void> RawFootageUpload::upload(UploadManager&, CancellationToken token) {
    token.throwIfCancelled();
    // Runs before any transfer, so a folder past its hard limits costs no further upload. True
    // means the folder is gone and there is nothing left to send.
    auto dooming = m_folder.abandonIfDoomed(m_reporter);
    if (co_await std::move(dooming))
        co_return;
    // Pause and pre-emption are not failures of the folder.
    auto uploading = failureOf(
        [this, token]() -> QCoro::Task<void> {
            // Built inside the guarded task, so folderNotReady and invalidMetadata from the
            // constructor are recorded like any failed attempt.
            RawFootageUploader uploader(m_folder, token);
            auto going = uploader.uploadRawFootage();
            co_await std::move(going);
        },
        token);
    const auto outcome = co_await std::move(uploading);
    // No outcome means there is no failure to record, so the folder's general failure count stays
    // as it is.
    if (!outcome)
        co_return;
    const std::exception_ptr failure = *outcome;
    // Holds the service's own error and not the wrapper around it, so the reason given for the
    // task is the refusal itself. It is acted on after the handlers, where co_await is allowed.
    std::exception_ptr refused;
    try {
        std::rethrow_exception(failure);
    } catch (const RawFootageUploaderFail& f) {
        if (f.kind == RawFootageUploaderFail::Case::finalisationFailedNonRecoverable)
            refused = f.underlying;
    } catch (...) {
    }
    if (refused) {
        auto reporting = m_folder.recordNonRecoverableFailure(refused, m_reporter);
        co_await std::move(reporting);
        // Rethrown after the bookkeeping, so the queue still sees this run as failed even when the
        // folder has just been given up.
        std::rethrow_exception(refused);
    }
    auto recording = m_folder.recordFailure(failure, m_reporter);
    co_await std::move(recording);
    std::rethrow_exception(failure);
}

UploadSources::Finder rawFootageFinder(fs::path uploadsFolder) {
    return [uploadsFolder = std::move(uploadsFolder)]() -> QCoro::Task<std::shared_ptr<Uploadable>> {
        std::vector<fs::path> folders;
        std::error_code ec;
        // A missing or unreadable uploads folder sets the error code and yields an empty list, not
        // an exception. The entry type has its own error code, so one odd entry does not end the
        // scan.
        for (fs::directory_iterator it(uploadsFolder, ec), end; !ec && it != end; it.increment(ec)) {
            const auto name = it->path().filename().string();
            std::error_code typeError;
            if (name.empty() || name.front() == '.' || !it->is_directory(typeError))
                continue;
            folders.push_back(it->path());
        }
        // Directory order is unspecified, so sorting makes the choice repeatable. The order is
        // that of text, not numbers: "100_9" comes before "20_1".
        std::sort(folders.begin(), folders.end());
        for (const auto& path : folders) {
            RawFootageUploadFolder folder(path);
            if (!folder.isComplete())
                continue;
            if (!folder.loadMetadata()) {
                VLM_LOGW("Cannot load metadata for " + path.string());
                continue;
            }
            co_return std::make_shared<RawFootageUpload>(std::move(folder));
        }
        // A null pointer tells the caller that no folder is ready.
        co_return std::shared_ptr<Uploadable>{};
    };
}

} // namespace vlm
