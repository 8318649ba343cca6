/*
 * Manages the folder that holds one task's zipped footage and its metadata record, including when
 * to give it up. The record on disk is the shared state: the failure methods load it anew, and
 * countFailure() writes the raised count back. Giving up goes through abandon(), which tells the
 * server first and deletes the folder after that succeeded. recordFailure() applies the softer
 * limits, recordNonRecoverableFailure() skips them, and abandonIfDoomed() deletes past the hard
 * limits even when the report fails.
 */
#include "Velmora/Models/Uploads/RawFootageUploadFolder.h"

#include "Platform/Log/Log.h"
#include "TYHelpers/Clock.h"
#include "TYHelpers/DataHelpers.h"
#include "TYHelpers/Dependencies.h"
#include "TYHelpers/DomainError.h"
#include "Velmora/Models/Folders/FolderProvider.h"
#include "Velmora/Models/Uploads/ErrorDetail.h"
#include "Velmora/Models/Uploads/RawFootageUploader.h"
#include "Velmora/Models/Uploads/Zipper.h"

#include <fstream>
#include <sstream>

namespace vlm {

namespace fs = std::filesystem;

namespace {

// The cause appears in the zip and metadata texts; the other two cases drop it.
std::string failText(RawFootageUploadFolder::Fail::Case c, const std::string& cause) {
    using Case = RawFootageUploadFolder::Fail::Case;
    switch (c) {
    case Case::zipFailed:
        return "Failed to create zip: " + cause;
    case Case::metadataSaveFailed:
        return "Failed to save metadata: " + cause;
    case Case::folderCreationFailed:
        return "Failed to create upload folder";
    case Case::filesNotAvailable:
        break;
    }
    return "Required files not available";
}

// A counter that reads as 0 when missing, null or not an integer.
std::int64_t counter(const nlohmann::json& json, const char* key) {
    auto it = json.find(key);
    // Lenient on purpose: 2.0 or "2" is not an integer here and gives 0, so a damaged counter does
    // not make the whole record unreadable.
    if (it == json.end() || !it->is_number_integer())
        return 0;
    return it->get<std::int64_t>();
}

// Strict, unlike counter(): a value that is not a string or does not parse throws, and
// loadMetadata() then returns none for the record.
Date isoDate(const nlohmann::json& value, const char* key) {
    if (!value.is_string())
        throw DecodingError(std::string("Expected a date for key \"") + key + "\"");
    auto date = dateFromIso8601(value.get<std::string>());
    if (!date)
        throw DecodingError(std::string("Invalid date for key \"") + key + "\"");
    return *date;
}

// Floor drops the fraction toward the earlier second, so 10.9 s becomes 10 s.
Date wholeSeconds(Date date) { return std::chrono::floor<std::chrono::seconds>(date); }

} // namespace

RawFootageUploadFolder::Fail::Fail(Case c, std::string cause) : std::runtime_error(failText(c, cause)), m_case(c) {}

nlohmann::json TaskMetadata::toJson() const {
    nlohmann::json j = nlohmann::json::object();
    j["taskId"] = taskId;
    j["bookingId"] = bookingId;
    // Optional values are left out when unset instead of being written as null; fromJson() accepts
    // their absence.
    if (rawFootageId)
        j["rawFootageId"] = *rawFootageId;
    j["createdAt"] = iso8601(createdAt);
    auto list = nlohmann::json::array();
    for (const auto& f : files)
        list.push_back(f->toJson());
    j["files"] = std::move(list);
    j["failureCount"] = failureCount;
    if (firstUploadAttempt)
        j["firstUploadAttempt"] = iso8601(*firstUploadAttempt);
    j["finalisationFailureCount"] = finalisationFailureCount;
    j["finalisationRejectionCount"] = finalisationRejectionCount;
    return j;
}

// Throws when createdAt is missing, a date is unreadable or files is not an array. An absent
// firstUploadAttempt is fine, but one that is present and malformed still throws.
TaskMetadata TaskMetadata::fromJson(const nlohmann::json& json) {
    if (!json.is_object())
        throw DecodingError("task metadata is not an object");
    JsonReader r(json, JsonCoding::plain(), "TaskMetadata");
    TaskMetadata m;
    m.taskId = r.required<std::int64_t>("taskId");
    m.bookingId = r.required<std::int64_t>("bookingId");
    m.rawFootageId = r.optional<std::int64_t>("rawFootageId");
    const auto* created = r.find("createdAt");
    if (!created)
        throw DecodingError("No value for key \"createdAt\"");
    m.createdAt = isoDate(*created, "createdAt");
    const auto& files = r.requiredValue("files");
    if (!files.is_array())
        throw DecodingError("Expected an array for key \"files\"");
    for (const auto& f : files)
        m.files.push_back(FileLocator::fromJson(f));
    m.failureCount = counter(json, "failureCount");
    if (const auto* first = r.find("firstUploadAttempt"))
        m.firstUploadAttempt = isoDate(*first, "firstUploadAttempt");
    m.finalisationFailureCount = counter(json, "finalisationFailureCount");
    m.finalisationRejectionCount = counter(json, "finalisationRejectionCount");
    return m;
}

// Integer division truncates: 47 hours are 169,200 seconds and give 1 day. The number serves
// messages; the give-up limits compare seconds directly.
std::int64_t TaskMetadata::ageInDays(Date now) const {
    return std::chrono::duration_cast<std::chrono::seconds>(now - createdAt).count() / 86'400;
}

// The name depends on the two ids alone, so booking 12 with task 345 maps to "12_345" each time,
// and create() replaces what an earlier attempt left there.
RawFootageUploadFolder RawFootageUploadFolder::forTask(std::int64_t bookingId, std::int64_t taskId) {
    return RawFootageUploadFolder(rawFootageUploadsFolder()->path() /
                                  (std::to_string(bookingId) + "_" + std::to_string(taskId)));
}

void RawFootageUploadFolder::create() const {
    std::error_code ec;
    // symlink_status looks at the link itself, so a dangling link also counts as existing and is
    // removed instead of blocking the new folder.
    if (fs::symlink_status(m_path, ec).type() != fs::file_type::not_found) {
        VLM_LOGI("Deleting existing upload folder: " + m_path.string());
        fs::remove_all(m_path, ec);
    }
    fs::create_directories(m_path, ec);
    // ec now holds the result of create_directories, which overwrote that of the removal. The
    // directory check covers a path that exists but is something else.
    if (ec || !fs::is_directory(m_path)) {
        VLM_LOGE("Failed to create upload folder: " + (ec ? ec.message() : std::string("not a folder")));
        throw Fail(Fail::Case::folderCreationFailed);
    }
}

std::string RawFootageUploadFolder::safeDownloadName(const FileLocator& locator) {
    // The server's name may carry folders ("../../x", "a\b"): only its last plain component is kept.
    std::string name = locator.downloadFileName;
    // Both separators are cut whatever the platform: "../../x" becomes "x" and "a\b" becomes "b".
    // A name ending in a slash becomes empty and takes the fallback below.
    const auto slash = name.find_last_of("/\\");
    if (slash != std::string::npos)
        name = name.substr(slash + 1);
    // An empty name, a dot name or one with an embedded null character cannot serve as a file name
    // in the zip, so the locator's own fileName replaces it.
    if (name.find('\0') != std::string::npos || name.empty() || name == "." || name == "..")
        name = locator.fileName;
    return name;
}

void RawFootageUploadFolder::zipFiles(const std::vector<std::shared_ptr<FileLocator>>& locators,
                                      CancellationToken token) const {
    std::vector<Zipper::Entry> entries;
    // A locator without a local path is left out of the zip and is not an error here.
    for (const auto& locator : locators)
        if (locator->path)
            entries.push_back({*locator->path, safeDownloadName(*locator)});
    try {
        Zipper::zip(entries, zipPath(), token);
    } catch (const CancellationError&) {
        // Cancellation is caught ahead of std::exception and passed on unchanged; otherwise it
        // would be wrapped as zipFailed and look like a real failure.
        throw;
    } catch (const std::exception& e) {
        VLM_LOGE(std::string("Failed to zip files: ") + e.what());
        throw Fail(Fail::Case::zipFailed, e.what());
    }
    VLM_LOGI("Created zip at " + zipPath().string());
}

void RawFootageUploadFolder::saveMetadata(const TaskMetadata& metadata) const {
    try {
        const std::string text = metadata.toJson().dump(2);
        // Whole or not at all: a record cut short by a crash would leave the folder unreadable for good.
        writeFileAtomically(metadataPath(), QByteArray::fromStdString(text));
    } catch (const std::exception& e) {
        VLM_LOGE(std::string("Failed to save metadata: ") + e.what());
        throw Fail(Fail::Case::metadataSaveFailed, e.what());
    }
    VLM_LOGI("Saved metadata to " + metadataPath().string());
}

// A missing file, broken JSON and a record that does not decode all give none, so callers cannot
// tell them apart and have to treat none as unreadable.
std::optional<TaskMetadata> RawFootageUploadFolder::loadMetadata() const {
    try {
        std::ifstream in(metadataPath(), std::ios::binary);
        if (!in)
            return std::nullopt;
        std::stringstream text;
        text << in.rdbuf();
        return TaskMetadata::fromJson(nlohmann::json::parse(text.str()));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Tests presence, not content: loadMetadata() can still return none for a folder that counts as
// complete.
bool RawFootageUploadFolder::isComplete() const {
    std::error_code ec;
    return fs::exists(zipPath(), ec) && fs::exists(metadataPath(), ec);
}

void RawFootageUploadFolder::removeFolder() const {
    std::error_code ec;
    fs::remove_all(m_path, ec);
}

std::string RawFootageUploadFolder::failureMessage(const TaskMetadata& metadata,
                                                   const std::optional<std::string>& reason, Date now) {
    // A given reason replaces the statistics. Without one, 12 failures on a record 5 days old read
    // "Upload failed: 12 attempts over 5 days".
    if (reason)
        return "Upload failed: " + *reason;
    return "Upload failed: " + std::to_string(metadata.failureCount) + " attempts over " +
           std::to_string(metadata.ageInDays(now)) + " days";
}

QCoro::Task<bool> RawFootageUploadFolder::abandon(TaskMetadata metadata, std::optional<std::string> reason,
                                                  TaskFailureReporter reporter) const {
    // The metadata and reason are taken by value because this coroutine may suspend: its own
    // copies outlive the caller's.
    const auto now = Dependencies::get<ClockKey>()->now();
    std::exception_ptr error;
    try {
        // A supplied reporter gets the finished message, while the default path passes the record
        // and the reason on to RawFootageUploader.
        auto reporting = reporter ? reporter(metadata.taskId, failureMessage(metadata, reason, now))
                                  : RawFootageUploader::reportFailure(metadata, reason);
        co_await std::move(reporting);
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        VLM_LOGE("Could not report failure to server (network issues?) - keeping folder and will retry after "
                 "backoff period. Error: " +
                 detailedDescription(error));
        co_return false;
    }
    VLM_LOGI("Successfully reported failure, deleting folder: " + m_path.string());
    // Must follow the successful report: the record is what a later attempt needs to tell the
    // server, and it goes with the folder.
    removeFolder();
    co_return true;
}

std::optional<TaskMetadata> RawFootageUploadFolder::countFailure(std::exception_ptr error) const {
    auto metadata = loadMetadata();
    if (!metadata) {
        VLM_LOGE("Cannot load metadata to update failure count");
        return std::nullopt;
    }
    // The raised record is returned even when saving it fails, so recordFailure() judges this
    // attempt by the new count. With 3 on disk it sees 4, though the file may still say 3.
    metadata->failureCount += 1;
    if (!metadata->firstUploadAttempt)
        metadata->firstUploadAttempt = wholeSeconds(Dependencies::get<ClockKey>()->now());
    try {
        saveMetadata(*metadata);
        VLM_LOGE("Failed upload attempt " + std::to_string(metadata->failureCount) + " for " + m_path.string() +
                 " - Error: " + detailedDescription(error));
    } catch (...) {
        VLM_LOGE("CRITICAL: Cannot save failure count for " + m_path.string() +
                 " - this failure will not be counted. Check disk space/permissions! Error: " +
                 detailedDescription(std::current_exception()));
    }
    return metadata;
}

QCoro::Task<void> RawFootageUploadFolder::recordFailure(std::exception_ptr error, TaskFailureReporter reporter) const {
    auto metadata = countFailure(error);
    if (!metadata)
        co_return;
    const auto now = Dependencies::get<ClockKey>()->now();
    // Both limits are strict and must hold together: many failures on a young folder, or an old
    // folder whose count just equals giveUpFailures, keep it for another attempt.
    if (metadata->createdAt < now - std::chrono::seconds(giveUpAgeSeconds) && metadata->failureCount > giveUpFailures) {
        VLM_LOGE("Attempting to give up on folder: " + std::to_string(metadata->ageInDays(now)) + " days old, " +
                 std::to_string(metadata->failureCount) + " failures");
        // The result is not needed: if the report fails, the folder stays with this failure
        // already counted, and the next recorded failure runs the same test again.
        auto abandoning = abandon(*metadata, std::nullopt, std::move(reporter));
        co_await std::move(abandoning);
    }
}

QCoro::Task<void> RawFootageUploadFolder::recordNonRecoverableFailure(std::exception_ptr underlying,
                                                                      TaskFailureReporter reporter) const {
    auto metadata = loadMetadata();
    if (!metadata) {
        VLM_LOGE("Cannot load metadata to report non-recoverable finalisation failure");
        countFailure(underlying);
        co_return;
    }
    // Reports before counting, the reverse of recordFailure(), because a successful report deletes
    // the record that would carry the count. The reason puts the error text into the message in
    // place of the attempt figures.
    auto abandoning = abandon(*metadata, detailedDescription(underlying), std::move(reporter));
    const bool abandoned = co_await std::move(abandoning);
    if (abandoned) {
        VLM_LOGE("Abandoned folder after non-recoverable finalisation failure: " + m_path.string() +
                 ". Reason: " + detailedDescription(underlying));
        co_return;
    }
    // Reached when the server could not be told: the folder is still there, so the failure is
    // counted like an ordinary one.
    countFailure(underlying);
}

QCoro::Task<bool> RawFootageUploadFolder::abandonIfDoomed(TaskFailureReporter reporter) const {
    auto metadata = loadMetadata();
    if (!metadata)
        co_return false;
    const auto now = Dependencies::get<ClockKey>()->now();
    // Age and count must both exceed the hard limits; otherwise, as with an unreadable record,
    // false tells the caller that nothing was given up.
    if (!(metadata->createdAt < now - std::chrono::seconds(hardLimitAgeSeconds) &&
          metadata->failureCount > hardLimitFailures))
        co_return false;
    VLM_LOGE("Hard limit reached for " + m_path.string() + ": " + std::to_string(metadata->ageInDays(now)) +
             " days old, " + std::to_string(metadata->failureCount) +
             " failures - deleting regardless of whether the server can be told");
    auto abandoning = abandon(*metadata, std::nullopt, std::move(reporter));
    const bool reported = co_await std::move(abandoning);
    // abandon() already removed the folder if the report went through. This covers the failed
    // report, which in the other give-up paths would keep the folder.
    if (!reported)
        removeFolder();
    co_return true;
}

} // namespace vlm
