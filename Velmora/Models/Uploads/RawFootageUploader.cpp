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

constexpr auto kAttachPause = std::chrono::seconds(20);
constexpr auto kReportPause = std::chrono::seconds(60);
constexpr std::int64_t kMaxFinalisationFailures = 4;

std::string text(std::int64_t n) { return std::to_string(n); }

// Refused for good: a definite 4xx (not 408 or 429) or an error body.
bool rejected(std::exception_ptr error) {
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

// The attachment is answered with the bare record.
struct RawFootageAnswer {
    static constexpr const char* typeName = "RawFootage";
    RawFootage rawFootage;
    static RawFootageAnswer fromJson(const nlohmann::json& json, const JsonCoding& coding) {
        return {RawFootage::fromJson(json, coding)};
    }
};

} // namespace

nlohmann::json TaskMetadata::toJson() const {
    const JsonCoding coding{KeyStyle::asIs, DateStyle::iso8601};
    JsonWriter w(coding);
    w.set("taskId", taskId);
    w.set("bookingId", bookingId);
    w.setOptional("rawFootageId", rawFootageId);
    w.setDate("createdAt", createdAt);
    auto list = nlohmann::json::array();
    for (const auto& f : files)
        list.push_back(f.toJson());
    w.set("files", std::move(list));
    w.set("failureCount", failureCount);
    w.setDate("firstUploadAttempt", firstUploadAttempt);
    w.set("finalisationFailureCount", finalisationFailureCount);
    w.set("finalisationRejectionCount", finalisationRejectionCount);
    return w.take();
}

TaskMetadata TaskMetadata::fromJson(const nlohmann::json& json) {
    const JsonCoding coding{KeyStyle::asIs, DateStyle::iso8601};
    JsonReader r(json, coding, "TaskMetadata");
    TaskMetadata m;
    m.taskId = r.required<std::int64_t>("taskId");
    m.bookingId = r.required<std::int64_t>("bookingId");
    m.rawFootageId = r.optional<std::int64_t>("rawFootageId");
    m.createdAt = r.required<Date>("createdAt");
    const auto& list = r.requiredValue("files");
    if (!list.is_array())
        throw DecodingError("files is not a list");
    for (const auto& element : list)
        m.files.push_back(*FileLocator::fromJson(element));
    m.failureCount = r.optional<std::int64_t>("failureCount").value_or(0);
    m.firstUploadAttempt = r.optional<Date>("firstUploadAttempt");
    m.finalisationFailureCount = r.optional<std::int64_t>("finalisationFailureCount").value_or(0);
    m.finalisationRejectionCount = r.optional<std::int64_t>("finalisationRejectionCount").value_or(0);
    return m;
}

bool RawFootageUploadFolder::isComplete() const {
    std::error_code ec;
    return fs::exists(m_path / zipFileName, ec) && fs::exists(m_path / metadataFileName, ec);
}

TaskMetadata RawFootageUploadFolder::loadMetadata() const {
    const auto text = readTextFile(m_path / metadataFileName);
    if (!text)
        throw DecodingError("cannot read " + std::string(metadataFileName));
    return TaskMetadata::fromJson(nlohmann::json::parse(*text));
}

void RawFootageUploadFolder::saveMetadata(const TaskMetadata& metadata) const {
    const auto file = m_path / metadataFileName;
    try {
        writeFileAtomically(file, QByteArray::fromStdString(metadata.toJson().dump()), 0644);
        VLM_LOGI("Saved metadata to " + file.string());
    } catch (const std::exception& e) {
        VLM_LOGE("Failed to save metadata: " + std::string(e.what()));
        throw;
    }
}

void RawFootageUploadFolder::remove() const {
    std::error_code ec;
    fs::remove_all(m_path, ec);
}

QCoro::Task<bool> RawFootageUploadFolder::abandon(TaskMetadata metadata, std::optional<std::string> reason) {
    std::exception_ptr failure;
    try {
        auto reporting = RawFootageUploader::reportFailure(metadata, reason);
        co_await std::move(reporting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        VLM_LOGE("Could not report failure to server (network issues?) - keeping folder and will retry after backoff "
                 "period. Error: " +
                 detailedDescription(failure));
        co_return false;
    }
    VLM_LOGI("Successfully reported failure, deleting folder: " + m_path.string());
    remove();
    co_return true;
}

QCoro::Task<void> RawFootageUploadFolder::recordFailure(std::exception_ptr) {
    TaskMetadata metadata;
    try {
        metadata = loadMetadata();
        metadata.failureCount += 1;
        saveMetadata(metadata);
    } catch (const std::exception&) {
        co_return;
    }
    const auto now = Dependencies::get<ClockKey>()->now();
    if (now - metadata.createdAt > std::chrono::seconds(1'209'600) && metadata.failureCount > 10) {
        auto abandoning = abandon(metadata, std::nullopt);
        co_await std::move(abandoning);
    }
}

QCoro::Task<void> RawFootageUploadFolder::recordNonRecoverableFailure(std::exception_ptr underlying) {
    TaskMetadata metadata;
    try {
        metadata = loadMetadata();
    } catch (const std::exception&) {
        co_return;
    }
    auto abandoning = abandon(metadata, detailedDescription(underlying));
    co_await std::move(abandoning);
}

QCoro::Task<bool> RawFootageUploadFolder::abandonIfDoomed() {
    TaskMetadata metadata;
    try {
        metadata = loadMetadata();
    } catch (const std::exception&) {
        co_return false;
    }
    const auto now = Dependencies::get<ClockKey>()->now();
    if (!(now - metadata.createdAt > std::chrono::seconds(2'592'000) && metadata.failureCount > 100))
        co_return false;
    try {
        auto reporting = RawFootageUploader::reportFailure(metadata, std::nullopt);
        co_await std::move(reporting);
    } catch (...) {
    }
    remove();
    co_return true;
}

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
    if (!m_folder.isComplete())
        throw RawFootageUploaderFail(RawFootageUploaderFail::Case::folderNotReady);
    try {
        m_metadata = m_folder.loadMetadata();
    } catch (const std::exception&) {
        throw RawFootageUploaderFail(RawFootageUploaderFail::Case::invalidMetadata);
    }
}

std::string RawFootageUploader::taskName() const {
    return "Raw Footage - Booking " + text(m_metadata.bookingId) + " - Task " + text(m_metadata.taskId);
}

QCoro::Task<void> RawFootageUploader::uploadRawFootage() {
    if (!m_metadata.firstUploadAttempt) {
        m_metadata.firstUploadAttempt = Dependencies::get<ClockKey>()->now();
        m_folder.saveMetadata(m_metadata);
    }
    const auto name = taskName();
    VLM_LOGI("Starting upload: " + name);
    const auto key = storedApiKey();
    if (!key)
        throw RawFootageUploaderFail(RawFootageUploaderFail::Case::notAuthed);
    // Without a record to attach to, sending the archive (gigabytes) on every run achieves nothing.
    if (!m_metadata.rawFootageId) {
        VLM_LOGE("No raw footage ID in metadata for " + name);
        throw RawFootageUploaderFail(RawFootageUploaderFail::Case::invalidMetadata);
    }
    VLM_LOGI("Uploading zip for " + name);
    const auto archive = m_folder.path() / RawFootageUploadFolder::zipFileName;
    MultipartDirectUpload transfer(archive, MimeType::zip, MultipartDirectUpload::kPartSize,
                                   MultipartDirectUpload::Service::r2);
    auto uploading = transfer.upload(false, fractionLogger(name), m_token);
    const std::string signedId = co_await std::move(uploading);
    VLM_LOGI("File uploaded successfully, " + archive.string());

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
        fs::remove_all(m_folder.path(), ec);
        co_return;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const FinalisationFailure& f) {
        m_metadata.finalisationFailureCount += 1;
        if (f.rejected)
            m_metadata.finalisationRejectionCount += 1;
        try {
            m_folder.saveMetadata(m_metadata);
        } catch (const std::exception&) {
        }
        VLM_LOGE("Finalisation " + std::string(f.rejected ? "rejected" : "failed") + " for " + name + " (failures " +
                 text(m_metadata.finalisationFailureCount) + "/5, rejections " +
                 text(m_metadata.finalisationRejectionCount) + "/1): " + detailedDescription(f.underlying));
        if (m_metadata.finalisationFailureCount > kMaxFinalisationFailures || m_metadata.finalisationRejectionCount > 0)
            throw RawFootageUploaderFail(RawFootageUploaderFail::Case::finalisationFailedNonRecoverable, f.underlying);
        std::rethrow_exception(f.underlying);
    }
}

QCoro::Task<void> RawFootageUploader::finaliseUpload(std::string signedId, std::string token, std::string name) {
    if (!m_metadata.rawFootageId) {
        VLM_LOGE("No raw footage ID in metadata for " + name);
        throw RawFootageUploaderFail(RawFootageUploaderFail::Case::invalidMetadata);
    }
    const auto id = text(*m_metadata.rawFootageId);
    VLM_LOGI("Finalising: attaching zip to RawFootage " + id);
    RawFootageUpdateRequest body;
    body.rawFootage.zipFile = signedId;
    body.rawFootage.files.emplace();
    for (const auto& f : m_metadata.files)
        body.rawFootage.files->push_back({f.folderName, f.fileName});
    auto request = APIRequest::withBody(HTTPMethod::patch,
                                        Dependencies::get<EndpointsKey>()->manipulateRawFootage(*m_metadata.rawFootageId),
                                        token, body);
    auto clock = Dependencies::get<ClockKey>();
    for (int attempt = 1;; ++attempt) {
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
        if (m_token.isCancelled())
            throw CancellationError();
        if (rejected(failure)) {
            VLM_LOGE("Finalisation explicitly rejected for " + name + ": " + detailedDescription(failure));
            throw FinalisationFailure(failure, true);
        }
        // The blob's signed id stays out of the log: it lets anyone attach the archive.
        VLM_LOGE("Finalisation network error for " + name + " (attempt " + text(attempt) + "/4): " +
                 detailedDescription(failure));
        if (attempt == kAttachAttempts)
            throw FinalisationFailure(failure, false);
        auto waiting = clock->sleep(kAttachPause, m_token);
        co_await std::move(waiting);
    }
}

QCoro::Task<void> RawFootageUploader::attemptReportFailure(const TaskMetadata& metadata,
                                                           const std::optional<std::string>& reason,
                                                           CancellationToken token) {
    const auto key = storedApiKey();
    if (!key)
        throw RawFootageUploaderFail(RawFootageUploaderFail::Case::notAuthed);
    std::string message = "Upload failed: ";
    if (reason) {
        message += *reason;
    } else {
        const auto age = Dependencies::get<ClockKey>()->now() - metadata.createdAt;
        const auto days = std::chrono::duration_cast<std::chrono::seconds>(age).count() / 86'400;
        message += text(metadata.failureCount) + " attempts over " + text(days) + " days";
    }
    UpdateDropzoneTaskRequest body;
    body.dropzoneTask.status = DropzoneTask::TaskStatus::failed;
    body.dropzoneTask.statusMessage = message;
    auto request = APIRequest::withBody(HTTPMethod::patch,
                                        Dependencies::get<EndpointsKey>()->manipulateDropzoneTask(metadata.taskId), *key,
                                        body);
    APIClient<NoContent> client(RequestTimeout::regular);
    auto sending = client.fetch(request, false, signOutOnFailedLogin(), {}, token);
    co_await std::move(sending);
    VLM_LOGI("Successfully reported upload failure to server for task " + text(metadata.taskId));
}

QCoro::Task<void> RawFootageUploader::reportFailure(TaskMetadata metadata, std::optional<std::string> reason,
                                                    CancellationToken token) {
    auto clock = Dependencies::get<ClockKey>();
    for (int attempt = 1;; ++attempt) {
        std::exception_ptr failure;
        try {
            auto reporting = attemptReportFailure(metadata, reason, token);
            co_await std::move(reporting);
            co_return;
        } catch (...) {
            failure = std::current_exception();
        }
        if (token.isCancelled())
            throw CancellationError();
        VLM_LOGE("Could not report failure for task " + text(metadata.taskId) + " (attempt " + text(attempt) +
                 "/6): " + detailedDescription(failure));
        if (attempt == kReportAttempts)
            std::rethrow_exception(failure);
        auto waiting = clock->sleep(kReportPause, token);
        co_await std::move(waiting);
    }
}

QCoro::Task<void> RawFootageUpload::upload(UploadManager&, CancellationToken token) {
    token.throwIfCancelled();
    auto dooming = m_folder.abandonIfDoomed();
    if (co_await std::move(dooming))
        co_return;
    std::exception_ptr failure;
    try {
        RawFootageUploader uploader(m_folder, token);
        auto uploading = uploader.uploadRawFootage();
        co_await std::move(uploading);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    // Pause and pre-emption are not failures of the folder.
    if (token.isCancelled() || isCancellation(failure))
        std::rethrow_exception(failure);
    std::exception_ptr refused;
    try {
        std::rethrow_exception(failure);
    } catch (const RawFootageUploaderFail& f) {
        if (f.kind == RawFootageUploaderFail::Case::finalisationFailedNonRecoverable)
            refused = f.underlying;
    } catch (...) {
    }
    if (refused) {
        auto reporting = m_folder.recordNonRecoverableFailure(refused);
        co_await std::move(reporting);
        std::rethrow_exception(refused);
    }
    auto recording = m_folder.recordFailure(failure);
    co_await std::move(recording);
    std::rethrow_exception(failure);
}

UploadSources::Finder rawFootageFinder(fs::path uploadsFolder) {
    return [uploadsFolder = std::move(uploadsFolder)]() -> QCoro::Task<std::shared_ptr<Uploadable>> {
        std::vector<fs::path> folders;
        std::error_code ec;
        for (fs::directory_iterator it(uploadsFolder, ec), end; !ec && it != end; it.increment(ec)) {
            const auto name = it->path().filename().string();
            std::error_code typeError;
            if (name.empty() || name.front() == '.' || !it->is_directory(typeError))
                continue;
            if (RawFootageUploadFolder(it->path()).isComplete())
                folders.push_back(it->path());
        }
        if (folders.empty())
            co_return std::shared_ptr<Uploadable>{};
        std::sort(folders.begin(), folders.end());
        co_return std::make_shared<RawFootageUpload>(RawFootageUploadFolder(folders.front()));
    };
}

} // namespace vlm
