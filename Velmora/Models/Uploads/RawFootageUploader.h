// Raw footage asked for by a dropzone task, once its upload folder (RawFootageUploadFolder) is complete: the
// uploader (the archive by multipart upload to the r2 store, then attached to the raw-footage record, up to
// four attachment requests 20 s apart), the failure report that gives a task up at the web service (up to six,
// 60 s apart), and the queue item that runs one folder and applies the folder's failure rules. Main thread;
// waits on the injected clock.
#pragma once

#include "TYHelpers/Cancellation.h"
#include "VLMAPI/JsonCoding.h"
#include "Velmora/Models/Api/DropzoneTask.h"
#include "Velmora/Models/Uploads/RawFootageUploadFolder.h"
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
    // The report of any failed task: status failed with the message, up to six requests 60 s apart. Throws the
    // last request's error (notAuthed without a token) or CancellationError. Each failed request logs "Could not
    // report failure for task <id> (attempt n/6): <why>".
    static QCoro::Task<void> reportTaskFailed(std::int64_t taskId, std::string message, CancellationToken token = {});
    static QCoro::Task<void> attemptReportFailure(std::int64_t taskId, const std::string& message,
                                                  CancellationToken token);

    const TaskMetadata& metadata() const { return m_metadata; }

private:
    std::string taskName() const;
    RawFootageUploadFolder m_folder;
    TaskMetadata m_metadata;
    CancellationToken m_token;
};

// The queue item of one upload folder (low priority, resumable, no step). An empty reporter is the web
// service's report.
class RawFootageUpload final : public Uploadable {
public:
    explicit RawFootageUpload(RawFootageUploadFolder folder, TaskFailureReporter reporter = {})
        : m_folder(std::move(folder)), m_reporter(std::move(reporter)) {}
    UploadPriority priority() const override { return UploadPriority::low; }
    bool resumable() const override { return true; }
    std::string key() const override { return "raw footage " + m_folder.path().string(); }
    // A cancelled attempt is not recorded as a failure of the folder.
    QCoro::Task<void> upload(UploadManager& manager, CancellationToken token) override;
    const RawFootageUploadFolder& folder() const { return m_folder; }

private:
    RawFootageUploadFolder m_folder;
    TaskFailureReporter m_reporter;
};

// The first complete upload folder (by name) in the raw-footage uploads folder whose record reads; a folder
// whose record does not is skipped with "Cannot load metadata for <path>".
UploadSources::Finder rawFootageFinder(std::filesystem::path uploadsFolder);

} // namespace vlm
