// The upload queue's raw-footage kind: one complete upload folder. Around each attempt it applies the folder's
// failure rules (a doomed folder is deleted without an upload; failures are counted, and a failure that can
// no longer be mended gives the folder up). A cancelled attempt counts as nothing.
//
// The uploader here is the small one this feature needs: the archive goes up by resumable multipart upload,
// is attached to the task's raw-footage record in one request, and the folder is deleted afterwards. A
// failed attachment is counted in the record; a refusal, or the fifth failure, ends the folder's hopes.
#pragma once

#include "Velmora/Features/DropzoneTasks/RawFootageUploadFolder.h"
#include "Velmora/Models/Uploads/UploadManager.h"

#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

namespace vlm {

class RawFootageUploadItemFail : public std::runtime_error {
public:
    enum class Case { finalisationFailedNonRecoverable, notAuthed, folderNotReady, invalidMetadata };
    RawFootageUploadItemFail(Case c, std::exception_ptr underlying = nullptr);
    Case which() const { return m_case; }
    std::exception_ptr underlying() const { return m_underlying; }

private:
    Case m_case;
    std::exception_ptr m_underlying;
};

// One run of the uploader over a folder; the folder is gone when it returns.
QCoro::Task<void> uploadRawFootageFolder(RawFootageUploadFolder folder, CancellationToken token = {});

class RawFootageUploadItem final : public Uploadable {
public:
    explicit RawFootageUploadItem(RawFootageUploadFolder folder, TaskFailureReporter reporter = {});

    UploadPriority priority() const override { return UploadPriority::low; }
    bool resumable() const override { return true; }
    std::string key() const override { return "raw_footage:" + m_folder.path().string(); }
    QCoro::Task<void> upload(UploadManager& manager, CancellationToken token) override;

    const RawFootageUploadFolder& folder() const { return m_folder; }

    // The queue's finder: the first complete folder (by name) in the raw-footage uploads folder whose record
    // reads; a folder whose record does not is skipped with "Cannot load metadata for <path>".
    static QCoro::Task<std::shared_ptr<Uploadable>> next();

private:
    RawFootageUploadFolder m_folder;
    TaskFailureReporter m_reporter;
};

} // namespace vlm
