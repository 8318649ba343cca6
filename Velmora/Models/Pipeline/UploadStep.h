// The last step: checks that the project can be uploaded (distinct camera types, rendered videos complete and
// of a sensible size, enough photos) and then waits in waitingForUpload for the upload queue. While the project
// is not approved it takes no status but ready and blocked. Every status change is announced with
// "VideoUploadStepStatusChange" for the upload queue; failed uploads are counted with their reason.
#pragma once

#include "TYHelpers/Cancellation.h"
#include "Velmora/Models/Pipeline/PipelineStep.h"
#include "Velmora/Models/Uploads/ProjectUpload.h"

#include <exception>

namespace vlm {

class UploadStep final : public PipelineStep {
    Q_OBJECT

public:
    enum class FailureReason { videosNotReady, videosTooShort, videosTooLarge, photosNotReady, duplicateCameraTypes, uploadFailure };

    explicit UploadStep(const std::shared_ptr<Project>& project);

    std::optional<std::string> statusText() const override;
    std::string failureText() const override;
    bool isBlocked() const override;
    // Refused (logged) while the project is not approved, except ready and blocked; done becomes
    // waitingForUpload. A run id from an older run is ignored, so a check that ends after a reset cannot
    // overwrite the reset status.
    void setStatus(StepStatus status, std::optional<QUuid> runId) override;

    int uploadFailures() const { return m_uploadFailures; }
    const std::optional<FailureReason>& failureReason() const { return m_failureReason; }

    // The upload queue's side: a failed upload is counted, its reason kept, the step failed.
    QCoro::Task<void> uploadDidFail(std::exception_ptr error);
    // Done, without the approval check and without the notification.
    void markUploaded();
    // Runs the jump's upload through the uploader: running, then done, failed, or (cancelled while still
    // running) back to waitingForUpload. Never throws but CancellationError.
    QCoro::Task<void> upload(JumpUploadEntry uploader, CancellationToken cancel);

    static FailureReason reason(std::exception_ptr error);

signals:
    void uploadFailuresChanged();
    void failureReasonChanged();

protected:
    QCoro::Task<void> doWork(CancellationToken cancel) override;
    std::string className() const override { return "Velmora.UploadStep"; }

private:
    void setFailureReason(std::optional<FailureReason> reason);

    int m_uploadFailures = 0;
    std::optional<FailureReason> m_failureReason;
};

} // namespace vlm
