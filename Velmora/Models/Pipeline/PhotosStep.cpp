/*
 * Makes a jump's photos from the still camera if there is one, otherwise from the video clips, and
 * adds a handcam pass when both sources are rendered. Each run either clears the step's failure
 * and notifies, or throws; failures other than cancellation are first put into words for staff. An
 * extraction error is told where it is caught, because the exception passed on no longer carries
 * its cause.
 */
#include "Velmora/Models/Pipeline/PhotosStep.h"

#include "Platform/Log/Log.h"
#include "TYHelpers/WriteTemporaries.h"
#include "TYHelpers/Dependencies.h"
#include "TYHelpers/DomainError.h"
#include "TYObserver/NotificationCenter.h"
#include "VLMAPI/JsonCoding.h"
#include "Velmora/Models/Pipeline/PipelineServices.h"
#include "Velmora/Models/Project/Project.h"
#include "Velmora/Models/Project/SaveFailure.h"

namespace vlm {

namespace fs = std::filesystem;

namespace {

// Clips without a settled type, or marked as skipped, failed or QR cards, give no photos.
bool usedForPhotos(ClipType type) {
    return type != ClipType::qrCode && type != ClipType::skip && type != ClipType::error &&
           type != ClipType::undetermined;
}

} // namespace

StepStatus PhotosStep::initialStatus(const Project& project) {
    const auto folder = project.photosFolder();
    if (!folder)
        return StepStatus::ready();
    // Made once per project at load, before any photo is written: what a killed photo write left goes now.
    removeWriteTemporaries(*folder);
    // With an error code, exists returns false instead of throwing, so an unreadable marker counts
    // as no marker.
    std::error_code ec;
    if (fs::exists(*folder / photosGeneratedMarker, ec))
        return StepStatus::done();
    // Once the upload of an approved jump has started, the step is done even without the marker.
    if (project.approved() && project.uploadStartedAt())
        return StepStatus::done();
    return StepStatus::ready();
}

PhotosStep::PhotosStep(const std::shared_ptr<Project>& project)
    : PipelineStep(project, ProcessStepType::photos, initialStatus(*project)), m_projectId(project->id()) {
    // A step that starts done need not run, so the directory is handed over here instead of after
    // an extraction.
    if (status() == StepStatus::done())
        project->stillsSources()->setExtractedPhotoDirectory(project->photosFolder());
}

std::optional<std::string> PhotosStep::statusText() const {
    if (status().kind() == StepStatus::Case::running)
        return "Generating";
    return std::nullopt;
}

// Rethrows the error to sort it by type; the specific handlers must stay above the one for
// std::exception.
StepFailure PhotosStep::failureReason(std::exception_ptr error, const fs::path& folder) {
    const std::string again = "the photos are made again";
    try {
        std::rethrow_exception(error);
    } catch (const StillsSourceManager::Fail& e) {
        // A wrapped error is unpacked by recursion, so a full disk behind a stills failure is
        // still told as a full disk.
        if (e.cause())
            return failureReason(e.cause(), folder);
        return {"the still camera's photos could not be processed", std::nullopt};
    } catch (const PhotoWritesFailed& e) {
        // The room asked for grows with the number of failed photos: three failures need three
        // times roomForAPhoto. The count is widened first so that the product is computed in 64
        // bits.
        const auto told = stepFailure::writeFailure(e.posixCode(), folder,
                                                    std::int64_t(e.count()) * roomForAPhoto, again);
        if (!told)
            return {stepFailure::shown(e.what()), std::nullopt};
        return {std::to_string(e.count()) + (e.count() == 1 ? " photo" : " photos") + " could not be written: " +
                    told->reason,
                told->retryWhen};
    } catch (const ProcessStepFail& e) {
        switch (e.kind()) {
        case ProcessStepFail::Case::noRenderPath: return {"the jump has no photos folder yet", std::nullopt};
        case ProcessStepFail::Case::noClipsCantProcess: return {"the jump has no clips to take photos from", std::nullopt};
        case ProcessStepFail::Case::photoExtractionFailed: return {"no photo extractor is installed", std::nullopt};
        default: return {stepFailure::shown(e.what()), std::nullopt};
        }
    } catch (const std::exception& e) {
        // The folder, "photos.json" or the marker could not be written.
        if (auto told = stepFailure::writeFailure(posixCodeOf(e), folder, roomForAPhoto, again))
            return std::move(*told);
        return {stepFailure::shown(e.what()), std::nullopt};
    } catch (...) {
    }
    return {"an unknown error", std::nullopt};
}

void PhotosStep::tellFailure(std::exception_ptr error) {
    const auto p = project();
    // Cancellation is not a failure to show, and without a project there is nobody to tell.
    if (!p || isCancellation(error))
        return;
    // A missing photos folder is itself one of the errors told here, so the project's path stands
    // in for it.
    const auto folder = p->photosFolder().value_or(p->projectPath());
    const auto told = failureReason(error, folder);
    VLM_LOGE("Photos failed: " + uuidText(p->id()) + ": " + told.reason);
    setFailure("Photos could not be made: " + told.reason, told.retryWhen);
}

QCoro::Task<void> PhotosStep::doWork(CancellationToken cancel) {
    auto self = shared_from_this();
    setTyProgress(TYProgress::make(0, 0));
    auto p = requireProject();
    try {
        // With a stills source, the clips are used only for the extra handcam pass, and only after
        // the stills succeeded.
        if (!p->stillsSources()->source()) {
            auto generating = generatePhotosFromClips(false, cancel);
            co_await std::move(generating);
        } else {
            auto stills = generatePhotosFromStills();
            co_await std::move(stills);
            const auto sources = p->videoSources();
            if (sources && sources->renderSource() == RenderSource::both) {
                auto handcam = generatePhotosFromClips(true, cancel);
                co_await std::move(handcam);
            }
        }
    } catch (const ProcessStepFail& e) {
        // An extraction's failure was told with its own error.
        if (e.kind() != ProcessStepFail::Case::photoExtractionFailed)
            tellFailure(std::current_exception());
        throw;
    } catch (...) {
        tellFailure(std::current_exception());
        throw;
    }
    // Reached only when every pass succeeded, so an earlier run's failure is cleared before
    // listeners hear of the new photos.
    setFailure(std::nullopt);
    postNotification(photosStepDidGeneratePhotos, p.get());
}

QCoro::Task<void> PhotosStep::generatePhotosFromStills() {
    auto self = shared_from_this();
    auto p = requireProject();
    const auto folder = p->photosFolder();
    if (!folder)
        throw ProcessStepFail(ProcessStepFail::Case::noRenderPath);
    auto progress = TYProgress::make(0, 0);
    // The child is attached before the work starts, so the step's progress can follow it from the
    // beginning.
    if (tyProgress())
        tyProgress()->addChild(progress);
    auto manager = p->stillsSources();
    auto generating = manager->generatePhotosFromStills(*folder, p->overrideProcessingSettings(), progress);
    co_await std::move(generating);
}

QCoro::Task<void> PhotosStep::generatePhotosFromClips(bool justHandcamForVIP, CancellationToken cancel) {
    auto self = shared_from_this();
    auto p = requireProject();
    const auto folder = p->photosFolder();
    if (!folder)
        throw ProcessStepFail(ProcessStepFail::Case::noRenderPath);
    auto fetching = p->fetchRenderedInfo(false, "initial creation");
    const RenderedInfo info = co_await std::move(fetching);
    if (!info.videoSources)
        throw ProcessStepFail(ProcessStepFail::Case::noClipsCantProcess);
    ClipList clips;
    for (const auto& source : info.videoSources->sources())
        for (const auto& clip : source->clips()) {
            if (!usedForPhotos(clip->type()))
                continue;
            // The handcam pass drops clips known to come from another camera; a clip whose owner
            // is gone is kept.
            if (justHandcamForVIP) {
                const auto owner = clip->videoSourceInfoProvider();
                if (owner && owner->cameraType() != CameraType::handcam)
                    continue;
            }
            clips.push_back(clip);
        }
    const auto services = Dependencies::get<PipelineServicesKey>();
    if (!services->photoExtraction) {
        VLM_LOGE("PhotoExtraction failed: no photo extractor is installed");
        const ProcessStepFail none(ProcessStepFail::Case::photoExtractionFailed);
        // Told here because doWork stays silent for photoExtractionFailed, expecting it to have
        // been told already.
        tellFailure(std::make_exception_ptr(none));
        throw none;
    }
    auto extraction = services->photoExtraction(std::move(clips), p->overrideProcessingSettings(), *folder);
    if (tyProgress() && extraction->progress())
        tyProgress()->addChild(extraction->progress());
    try {
        // Checked inside the try block, so a cancelled run leaves by the handler below, before the
        // extraction starts.
        cancel.throwIfCancelled();
        // The ordinary pass calls extract(true, 0), the handcam pass extract(false, 5).
        auto extracting = extraction->extract(!justHandcamForVIP, justHandcamForVIP ? 5 : 0);
        co_await std::move(extracting);
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception& e) {
        VLM_LOGE(std::string("PhotoExtraction failed: ") + e.what());
        // The original error is told before it is replaced, while its code and text can still
        // explain the cause.
        tellFailure(std::current_exception());
        throw ProcessStepFail(ProcessStepFail::Case::photoExtractionFailed);
    }
    // Set only after a successful extraction; a failed one leaves the directory as it was.
    p->stillsSources()->setExtractedPhotoDirectory(p->photosFolder());
}

} // namespace vlm
