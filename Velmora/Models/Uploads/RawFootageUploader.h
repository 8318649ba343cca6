// Raw footage asked for by a dropzone task: the task's upload folder ("raw_footage.zip" and
// "task_metadata.json" with the task's ids, the packed files and the failure counters), its uploader (the
// archive by multipart upload to the r2 store, then attached to the raw-footage record, up to four attachment
// requests 20 s apart), the failure report that gives a task up at the web service (up to six, 60 s apart),
// and the queue item that runs one folder and applies the folder's failure rules. Main thread; waits on the
// injected clock.
#pragma once

#include "TYHelpers/Cancellation.h"
#include "VLMAPI/JsonCoding.h"
#include "Velmora/Models/Api/DropzoneTask.h"
#include "Velmora/Models/Uploads/UploadManager.h"

#include <QCoroTask>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vlm {

// "task_metadata.json": field names as keys, dates as ISO 8601 text.
struct TaskMetadata {
    std::int64_t taskId = 0;
    std::int64_t bookingId = 0;
    std::optional<std::int64_t> rawFootageId;
    Date createdAt;
    std::vector<FileLocator> files;
    std::int64_t failureCount = 0;
    std::optional<Date> firstUploadAttempt;
    std::int64_t finalisationFailureCount = 0;
    std::int64_t finalisationRejectionCount = 0;

    nlohmann::json toJson() const;
    // Throws DecodingError.
    static TaskMetadata fromJson(const nlohmann::json& json);
};

class RawFootageUploadFolder {
public:
    static constexpr const char* zipFileName = "raw_footage.zip";
    static constexpr const char* metadataFileName = "task_metadata.json";

    explicit RawFootageUploadFolder(std::filesystem::path path) : m_path(std::move(path)) {}
    const std::filesystem::path& path() const { return m_path; }

    bool isComplete() const;
    // Throws when the file cannot be read or decoded.
    TaskMetadata loadMetadata() const;
    // Writes the file whole; logs and throws when it cannot.
    void saveMetadata(const TaskMetadata& metadata) const;
    // One more failed attempt; past 14 days and 10 failures the task is given up.
    QCoro::Task<void> recordFailure(std::exception_ptr error);
    // Gives the task up at once, with the error as the reason.
    QCoro::Task<void> recordNonRecoverableFailure(std::exception_ptr underlying);
    // Past 30 days and 100 failures: reported (if possible) and deleted; answers whether it was deleted.
    QCoro::Task<bool> abandonIfDoomed();
    // Reports the task failed and deletes the folder once the report is accepted; keeps it otherwise.
    QCoro::Task<bool> abandon(TaskMetadata metadata, std::optional<std::string> reason);

private:
    void remove() const;
    std::filesystem::path m_path;
};

class RawFootageUploaderFail : public std::runtime_error {
public:
    enum class Case { finalisationFailedNonRecoverable, notAuthed, folderNotReady, invalidMetadata };
    explicit RawFootageUploaderFail(Case c, std::exception_ptr underlying = {});
    Case kind;
    std::exception_ptr underlying;
};

// The attachment's failure: the last request's error, refused by the service or out of attempts.
struct FinalisationFailure : std::runtime_error {
    FinalisationFailure(std::exception_ptr underlying, bool rejected);
    std::exception_ptr underlying;
    bool rejected;
};

class RawFootageUploader {
public:
    static constexpr int kAttachAttempts = 4;
    static constexpr int kReportAttempts = 6;

    // Throws folderNotReady or invalidMetadata.
    explicit RawFootageUploader(RawFootageUploadFolder folder, CancellationToken token = {});

    // Upload and attachment; the folder goes when both succeed.
    QCoro::Task<void> uploadRawFootage();
    QCoro::Task<void> finaliseUpload(std::string signedId, std::string token, std::string name);

    // Tells the web service the task failed, retrying; returns only once the report was accepted.
    static QCoro::Task<void> reportFailure(TaskMetadata metadata, std::optional<std::string> reason,
                                           CancellationToken token = {});
    static QCoro::Task<void> attemptReportFailure(const TaskMetadata& metadata, const std::optional<std::string>& reason,
                                                  CancellationToken token);

    const TaskMetadata& metadata() const { return m_metadata; }

private:
    std::string taskName() const;
    RawFootageUploadFolder m_folder;
    TaskMetadata m_metadata;
    CancellationToken m_token;
};

// The queue item of one upload folder (low priority, resumable, no step).
class RawFootageUpload final : public Uploadable {
public:
    explicit RawFootageUpload(RawFootageUploadFolder folder) : m_folder(std::move(folder)) {}
    UploadPriority priority() const override { return UploadPriority::low; }
    bool resumable() const override { return true; }
    std::string key() const override { return "raw footage " + m_folder.path().string(); }
    // A cancelled attempt is not recorded as a failure of the folder.
    QCoro::Task<void> upload(UploadManager& manager, CancellationToken token) override;
    const RawFootageUploadFolder& folder() const { return m_folder; }

private:
    RawFootageUploadFolder m_folder;
};

// The first complete upload folder in the raw-footage uploads folder.
UploadSources::Finder rawFootageFinder(std::filesystem::path uploadsFolder);

} // namespace vlm
