// The third step: fills the project's photos folder of the current render generation, from the still camera
// (through the stills source manager) or else from the analysed clips (through the photo extraction that
// PipelineServices supplies); a still camera beside both a videographer and a handcam adds the handcam clips'
// photos from clip index 5. "vlm_photos_generated" in the folder marks it complete; "PhotosStepDidGeneratePhotos"
// announces each success. A run that fails tells why among the jump's problems; one whose photos found no room
// waits for room for them.
#pragma once

#include "Velmora/Models/Photos/Processing/GeneratedPhotoExtractor.h"
#include "Velmora/Models/Pipeline/PipelineStep.h"

namespace vlm {

inline constexpr const char* photosStepDidGeneratePhotos = "PhotosStepDidGeneratePhotos";

class PhotosStep final : public PipelineStep {
    Q_OBJECT

public:
    explicit PhotosStep(const std::shared_ptr<Project>& project);

    const QUuid& projectId() const { return m_projectId; }
    std::optional<std::string> statusText() const override;
    AsyncSemaphore* semaphore() const override { return &stepSemaphores::photos(); }

    // Throws projectDeallocated, noRenderPath, or the stills source manager's error.
    QCoro::Task<void> generatePhotosFromStills();
    // Throws projectDeallocated, noRenderPath, noClipsCantProcess, photoExtractionFailed or CancellationError.
    QCoro::Task<void> generatePhotosFromClips(bool justHandcamForVIP, CancellationToken cancel);

    // The least room a photo that could not be written waits for.
    static constexpr std::int64_t roomForAPhoto = 1'000'000;
    // Why making the photos into `folder` failed, in words staff can act on, and what the step waits for: photos
    // that found no room wait for room for them all.
    static StepFailure failureReason(std::exception_ptr error, const std::filesystem::path& folder);

protected:
    QCoro::Task<void> doWork(CancellationToken cancel) override;
    std::string className() const override { return "Velmora.PhotosStep"; }

private:
    static StepStatus initialStatus(const Project& project);
    // Tells the failure of this run among the jump's problems ("Photos could not be made: ...").
    void tellFailure(std::exception_ptr error);

    QUuid m_projectId;
};

} // namespace vlm
