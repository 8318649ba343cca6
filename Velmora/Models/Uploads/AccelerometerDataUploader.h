// Uploads one training capture: each camera's ZIP by multipart upload, one after another, then one PUT that
// attaches them to the jump as camera-information records, then the capture folder goes. A capture gets one
// attempt: a failure discards it. A cancelled attempt (pause, pre-emption, sign-out) is not a failure and
// keeps the capture for later. One object per attempt; main thread.
#pragma once

#include "TYHelpers/Cancellation.h"
#include "Velmora/Models/Uploads/UploadManager.h"

#include <QCoroTask>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace vlm {

class AccelerometerDataUploaderFail : public std::runtime_error {
public:
    enum class Case { notAuthed, cannotLoadPending };
    explicit AccelerometerDataUploaderFail(Case c)
        : std::runtime_error(c == Case::notAuthed ? "notAuthed" : "cannotLoadPending"), kind(c) {}
    Case kind;
};

class AccelerometerDataUploader {
public:
    AccelerometerDataUploader(std::filesystem::path folder, CancellationToken token = {});

    // Throws cannotLoadPending (the folder is deleted first), notAuthed, or the transfer's and the web client's
    // errors unchanged.
    QCoro::Task<void> upload();
    // Discards the capture folder.
    void handleFailure();

private:
    std::filesystem::path m_folder;
    CancellationToken m_token;
};

// The queue item of one capture folder (low priority, resumable, no step).
class AccelerometerDataUpload final : public Uploadable {
public:
    explicit AccelerometerDataUpload(std::filesystem::path folder) : m_folder(std::move(folder)) {}
    UploadPriority priority() const override { return UploadPriority::low; }
    bool resumable() const override { return true; }
    std::string key() const override { return "accelerometer " + m_folder.string(); }
    // Logs and discards a failed capture; a cancelled one stays.
    QCoro::Task<void> upload(UploadManager& manager, CancellationToken token) override;
    const std::filesystem::path& folder() const { return m_folder; }

private:
    std::filesystem::path m_folder;
};

// The first complete capture folder (broken ones are deleted by the listing).
UploadSources::Finder accelerometerDataFinder();

} // namespace vlm
