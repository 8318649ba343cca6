// The upload folder of one fulfilled raw-footage task, "<booking id>_<task id>" in the raw-footage uploads
// folder: "raw_footage.zip" (the requested camera files under their download names) and "task_metadata.json"
// (the task's identity, the packed files and the folder's upload history). The record is written last, so a
// folder is complete, and seen by the upload queue, only once fulfilment has ended; every write of the record
// replaces it whole. The failure rules decide when a folder whose uploads keep failing is given up: the task
// is reported failed to the web service and the folder deleted.
#pragma once

#include "TYHelpers/Cancellation.h"
#include "Velmora/Models/Api/DropzoneTask.h"
#include "VLMAPI/JsonCoding.h"

#include <QCoroTask>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vlm {

struct TaskMetadata {
    std::int64_t taskId = 0;
    std::int64_t bookingId = 0;
    std::optional<std::int64_t> rawFootageId;
    Date createdAt;
    std::vector<std::shared_ptr<FileLocator>> files;
    std::int64_t failureCount = 0;
    std::optional<Date> firstUploadAttempt;
    std::int64_t finalisationFailureCount = 0;
    std::int64_t finalisationRejectionCount = 0;

    // Keys as named, dates as ISO 8601 text in UTC; absent optionals left out.
    nlohmann::json toJson() const;
    // Throws DecodingError; the three counters read as 0 when missing, null or not integers.
    static TaskMetadata fromJson(const nlohmann::json& json);
    // Whole days from createdAt to `now`, cut toward zero.
    std::int64_t ageInDays(Date now) const;
};

// Tells the web service that a task failed, with the message; throws when it was not told. An empty reporter
// stands for the web service's own report (RawFootageUploader::reportFailure).
using TaskFailureReporter = std::function<QCoro::Task<void>(std::int64_t taskId, std::string message)>;

class RawFootageUploadFolder {
public:
    class Fail : public std::runtime_error {
    public:
        enum class Case { zipFailed, metadataSaveFailed, folderCreationFailed, filesNotAvailable };
        Fail(Case c, std::string cause = {});
        Case which() const { return m_case; }

    private:
        Case m_case;
    };

    static constexpr const char* zipFileName = "raw_footage.zip";
    static constexpr const char* metadataFileName = "task_metadata.json";
    static constexpr std::int64_t giveUpAgeSeconds = 1'209'600; // 14 days
    static constexpr std::int64_t giveUpFailures = 10;
    static constexpr std::int64_t hardLimitAgeSeconds = 2'592'000; // 30 days
    static constexpr std::int64_t hardLimitFailures = 100;

    explicit RawFootageUploadFolder(std::filesystem::path path) : m_path(std::move(path)) {}
    // "<bookingId>_<taskId>" in the raw-footage uploads folder.
    static RawFootageUploadFolder forTask(std::int64_t bookingId, std::int64_t taskId);

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path zipPath() const { return m_path / zipFileName; }
    std::filesystem::path metadataPath() const { return m_path / metadataFileName; }

    // Deletes an earlier folder of that name, then makes it with its parents. Throws Fail folderCreationFailed.
    void create() const;
    // Packs the located files under their download names (made safe first). Throws Fail zipFailed.
    void zipFiles(const std::vector<std::shared_ptr<FileLocator>>& locators, CancellationToken token = {}) const;
    // Replaces "task_metadata.json" whole. Throws Fail metadataSaveFailed.
    void saveMetadata(const TaskMetadata& metadata) const;
    // None when the record is missing or cannot be read.
    std::optional<TaskMetadata> loadMetadata() const;
    bool isComplete() const;

    // The name a requested file takes in the archive: one plain file name. The server's download name loses
    // any folders; when nothing usable is left, the file's own name serves.
    static std::string safeDownloadName(const FileLocator& locator);

    // Failure rules. Past 30 days and 100 failures the folder goes even when the report fails; answers whether
    // it went.
    QCoro::Task<bool> abandonIfDoomed(TaskFailureReporter reporter = {}) const;
    // One more failed attempt; past 14 days and 10 failures the task is given up.
    QCoro::Task<void> recordFailure(std::exception_ptr error, TaskFailureReporter reporter = {}) const;
    // Gives the task up at once with the error as the reason; counted as a failure when that cannot be done.
    QCoro::Task<void> recordNonRecoverableFailure(std::exception_ptr underlying, TaskFailureReporter reporter = {}) const;
    std::optional<TaskMetadata> countFailure(std::exception_ptr error) const;
    // Reports the task failed and deletes the folder once the report is accepted; keeps it otherwise.
    QCoro::Task<bool> abandon(TaskMetadata metadata, std::optional<std::string> reason,
                              TaskFailureReporter reporter = {}) const;

    // "Upload failed: " and the reason, or the failure count and the folder's age in days.
    static std::string failureMessage(const TaskMetadata& metadata, const std::optional<std::string>& reason, Date now);

private:
    void removeFolder() const;

    std::filesystem::path m_path;
};

} // namespace vlm
