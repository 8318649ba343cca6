// The last step: checks that the project can be uploaded (distinct camera types, rendered videos complete and
// of a sensible size, enough photos) and then waits in waitingForUpload for the upload queue. While the project
// is not approved it takes no status but ready and blocked. Every status change is announced with
// "VideoUploadStepStatusChange" for the upload queue, which runs the upload through UploadStepUpdates; failed
// uploads are counted with their reason. A failed check or upload is told among the jump's problems.
#pragma once

#include "TYHelpers/Cancellation.h"
#include "Velmora/Models/Pipeline/PipelineStep.h"
#include "Velmora/Models/Uploads/ProjectUpload.h"

#include <exception>

namespace vlm {

class UploadStep final : public PipelineStep, public UploadStepUpdates {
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

    // The upload queue's side. Reports of an upload whose run is over (the step reset or run again since, or
    // no longer running) are logged and ignored.
    QUuid beginUpload() override;
    // Done, without the approval check and without the notification.
    void markUploadDone(const QUuid& run) override;
    // A failed upload is counted, its reason kept, the step failed.
    void uploadDidFail(std::exception_ptr error, const QUuid& run) override;
    bool requeueCancelledUpload(const QUuid& run) override;
    void setUploadProgress(std::int64_t uploaded, std::int64_t total) override;

    static FailureReason reason(std::exception_ptr error);

signals:
    void uploadFailuresChanged();
    void failureReasonChanged();

protected:
    QCoro::Task<void> doWork(CancellationToken cancel) override;
    std::string className() const override { return "Velmora.UploadStep"; }

private:
    // Kept with its words among the jump's problems (an upload's own error says what went wrong in transit).
    void setFailureReason(std::optional<FailureReason> reason, std::exception_ptr error = nullptr);
    bool isCurrentUpload(const QUuid& run, const std::string& report) const;

    int m_uploadFailures = 0;
    std::optional<FailureReason> m_failureReason;
};

} // namespace vlm
