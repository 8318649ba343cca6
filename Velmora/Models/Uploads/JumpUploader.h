// Publishes one approved project's jump: the remote jump is fetched and brought up to date (or created), the
// renders go up by multipart upload with one video edit each (naming the poster photo ThumbnailCalculator
// suggests for its type), the photos by direct upload with one photo record each (four at a time), and a final jump update marks the upload complete. One object serves one attempt;
// main thread; nothing here retries (the transports retry their own requests).
#pragma once

#include "RenderTypes/RenderType.h"
#include "TYHelpers/Cancellation.h"
#include "TYHelpers/TYProgress.h"
#include "VLMAPI/Jump.h"
#include "Velmora/Models/Project/Project.h"
#include "Velmora/Models/Photos/GeneratedPhoto.h"
#include "Velmora/Models/Uploads/JumpUploaderFail.h"

#include <QCoroTask>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vlm {

// Bytes sent so far and bytes to send in all (renders and photos folders), after every change.
using JumpUploadProgress = std::function<void(std::int64_t uploaded, std::int64_t total)>;

class JumpUploader {
public:
    JumpUploader(const ProjectRef& project, QUuid claimId, CancellationToken token = {});

    // The whole attempt; the first error ends it unchanged.
    QCoro::Task<void> upload();

    QCoro::Task<void> fetchOrCreateJump();
    QCoro::Task<std::optional<Jump>> fetchJump();
    QCoro::Task<Jump> createJump();
    QCoro::Task<void> updateRemoteJump(bool markUploadComplete);
    QCoro::Task<void> uploadVideos();
    QCoro::Task<void> uploadPhotos();
    QCoro::Task<void> markUploadComplete();
    QCoro::Task<void> deleteServerPhotos(std::vector<std::string> keeping);
    void calculateTotalSize();

    const std::optional<Jump>& jump() const { return m_jump; }
    std::int64_t totalUploadSize() const { return m_totalUploadSize; }
    std::int64_t uploaded() const { return m_uploaded; }
    const std::shared_ptr<TYProgress>& progress() const { return m_progress; }
    void onProgress(JumpUploadProgress callback) { m_onProgress = std::move(callback); }

private:
    std::string apiKey() const;
    ProjectRef lockedProject(JumpUploaderFail::Case whenGone) const;
    void credit(std::int64_t bytes);
    QCoro::Task<void> uploadVideo(RenderType type, std::optional<std::string> suggestedThumbnail, Jump jump,
                                  QUuid renderId);
    QCoro::Task<void> deleteVideoEdit(VideoEdit edit);
    QCoro::Task<void> deletePhoto(std::int64_t id);
    QCoro::Task<void> uploadPhoto(GeneratedPhoto photo, bool vip, bool hasWatermark);

    std::string m_uploadName;
    QUuid m_claimId;
    std::weak_ptr<Project> m_project;
    CancellationToken m_token;
    std::optional<Jump> m_jump;
    std::int64_t m_totalUploadSize = 0;
    std::int64_t m_uploaded = 0;
    std::shared_ptr<TYProgress> m_progress;
    JumpUploadProgress m_onProgress;
};

// The entry of the upload queue and of the processing pipeline's upload step: uploads one approved project's
// jump under its claim id (made and saved first when the project has none), reporting progress as it goes.
// Returns when the jump is marked complete on the web service (the project's uploadFinishedAt is then set);
// throws the first failure (JumpUploaderFail, the transports' and the web client's errors, CancellationError).
QCoro::Task<void> uploadApprovedProject(ProjectRef project, CancellationToken token, JumpUploadProgress progress = {});

} // namespace vlm
