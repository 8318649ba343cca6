/*
 * Selects photos for each clip, grabs their frames, encodes and writes them, and finally writes
 * the list of requests and a marker file. extract() starts one extractClip() per clip, which runs
 * the selector, adds its requests and passes them to extractThumbnails(). There, frames are
 * grabbed on one pool and saved on another. The tasks and jobs of one call share a Run with the
 * cancellation token, the count of frames, a semaphore per video file and the failed writes.
 */
#include "Velmora/Models/Photos/Processing/GeneratedPhotoExtractor.h"

#include "Platform/Log/Log.h"
#include "TYHelpers/AsyncSemaphore.h"
#include "TYHelpers/DataHelpers.h"
#include "TYHelpers/Signposter.h"
#include "Thumbnailer/Thumbnailer.h"
#include "VLMHelpers/Defaults.h"
#include "Velmora/Models/Photos/Processing/GeneratedPhotoSelector.h"

#include <QByteArray>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <map>
#include <mutex>

namespace vlm {

namespace {
// Frames waiting to be encoded per clip: a 2.7K frame is 16 MB, so grabbing waits for the encoders.
constexpr int maxFramesInFlight = 4;

// The Mat only points into the frame's pixels; clone() gives the image its own memory, because the
// frame is gone by the time a save job uses it.
Image imageOf(VideoImage&& frame) {
    cv::Mat rgba(frame.height, frame.width, CV_8UC4, frame.pixels.data(), std::size_t(frame.bytesPerRow()));
    return Image(rgba.clone());
}

} // namespace

// Held by shared pointer, so it lives as long as the last task or save job that uses it. The mutex
// guards failedWrites and firstFailureCode, which save jobs write from pool threads.
struct GeneratedPhotoExtractor::Run {
    CancellationToken token;
    std::atomic<std::int64_t> thumbnailsProcessed{0};
    std::map<std::string, std::shared_ptr<AsyncSemaphore>> fileSemaphores;
    std::mutex failureMutex;
    std::vector<std::string> failedWrites;
    int firstFailureCode = 0;
};

GeneratedPhotoExtractor::GeneratedPhotoExtractor(ClipList clips, std::optional<ImageRenderConfig> renderConfig,
                                                 std::filesystem::path photosPath)
    : m_clips(std::move(clips)),
      m_renderConfig(renderConfig ? *renderConfig : Defaults::currentImageRenderConfig<ImageRenderConfig>()),
      m_photosPath(std::move(photosPath)), m_branding(PhotoBranding::current(renderConfig)),
      m_progress(TYProgress::make(0, 0)) {}

GeneratedPhotoExtractor::~GeneratedPhotoExtractor() = default;

// extractClip() calls this once its selection is known, so the required total grows while other
// clips may already be delivering frames. There is no lock here: calls must not overlap.
void GeneratedPhotoExtractor::add(const std::vector<PhotoExtractionRequest>& requests) {
    m_allPhotoRequests.insert(m_allPhotoRequests.end(), requests.begin(), requests.end());
    m_thumbnailsExpected += std::int64_t(requests.size());
    m_progress->setRequired(m_thumbnailsExpected);
}

QCoro::Task<void> GeneratedPhotoExtractor::extract(bool clearingFolder, std::int64_t clipIndexOffset,
                                                   CancellationToken token) {
    // A failed removal is passed over, but create_directories throws if the folder cannot be made.
    if (clearingFolder) {
        std::error_code ignored;
        std::filesystem::remove_all(m_photosPath, ignored);
    }
    std::filesystem::create_directories(m_photosPath);
    if (!m_branding.logo)
        touchFile(m_photosPath / noLogoMarker);

    auto run = std::make_shared<Run>();
    run->token = token;
    std::vector<QCoro::Task<void>> clipTasks;
    // The offset shifts the index that goes into the file names: with an offset of 10 the third
    // clip is number 12.
    for (std::size_t i = 0; i < m_clips.size(); ++i) {
        const auto& clip = m_clips[i];
        const std::string key = clip->file()->path().string();
        // Clips cut from the same file share one semaphore with a single permit, so they are
        // worked on one after another. The entry must exist before extractClip() starts, as its
        // at() throws on a missing key.
        if (!run->fileSemaphores.count(key))
            run->fileSemaphores.emplace(key, std::make_shared<AsyncSemaphore>(1));
        const auto source = clip->videoSourceInfoProvider();
        const CameraType camera = source ? source->cameraType() : CameraType::handcam;
        clipTasks.push_back(extractClip(clip, std::int64_t(i) + clipIndexOffset, camera, run, key));
    }
    std::exception_ptr firstFailure;
    // Waits for every clip even after one has failed, so none is still writing into the folder
    // when the exception leaves. The failure passed on is the first in clip order, not in time.
    for (auto& task : clipTasks) {
        try {
            co_await std::move(task);
        } catch (...) {
            if (!firstFailure)
                firstFailure = std::current_exception();
        }
    }
    if (firstFailure)
        std::rethrow_exception(firstFailure);
    // Save jobs skip their write silently once cancelled; without this check the list and the
    // marker would be written although photos are missing.
    token.throwIfCancelled();
    {
        std::lock_guard lock(run->failureMutex);
        if (!run->failedWrites.empty())
            throw Fail(Fail::Case::photoWriteFailed,
                       fmt::format("{} photos could not be written, first: {}", run->failedWrites.size(),
                                   run->failedWrites.front()),
                       run->failedWrites.size(), run->firstFailureCode);
    }
    // Holds all requests given to add(), in the order they were added, which need not be clip
    // order.
    const nlohmann::json list = m_allPhotoRequests;
    writeFileAtomically(m_photosPath / photosListFile, QByteArray::fromStdString(list.dump(2)));
    // Touched last, so that it appears only after the list is in place and no write has failed.
    touchFile(m_photosPath / photosGeneratedMarker);
}

QCoro::Task<void> GeneratedPhotoExtractor::extractClip(ClipRef clip, std::int64_t clipIndex, CameraType camera,
                                                       std::shared_ptr<Run> run, std::string fileKey) {
    run->token.throwIfCancelled();
    auto semaphore = run->fileSemaphores.at(fileKey);
    auto acquire = semaphore->acquire(run->token);
    // The permit is held until this coroutine ends, so it covers the selection as well as the
    // grabbing and saving.
    auto permit = co_await std::move(acquire);
    GeneratedPhotoSelector selector(clip, nullptr, clipIndex, camera);
    auto select = selector.photoRequests();
    auto requests = co_await std::move(select);
    // Added before the first frame is grabbed, so the progress total already includes this clip
    // when its frames are counted.
    add(requests);
    run->token.throwIfCancelled();
    auto thumbnails = extractThumbnails(clip, std::move(requests), run);
    co_await std::move(thumbnails);
}

QCoro::Task<void> GeneratedPhotoExtractor::extractThumbnails(ClipRef clip, std::vector<PhotoExtractionRequest> selection,
                                                             std::shared_ptr<Run> run) {
    const std::string clipName = clip->file()->path().stem().string();
    // A clip without selected photos is logged but is not an error; the other clips go on.
    if (selection.empty()) {
        VLM_LOGE("No selections for clip: " + clipName);
        co_return;
    }
    // One request per time on the 120 grid: the selection keeps a clip's photos at least 0.5 s apart.
    std::map<std::int64_t, PhotoExtractionRequest> byTime;
    std::vector<MediaTime> times;
    for (const auto& request : selection) {
        const auto time = MediaTime::seconds(request.requestedSeconds);
        // If two requests fall on the same grid step, the first is kept and its time is asked for
        // only once.
        if (byTime.emplace(time.value, request).second)
            times.push_back(time);
    }
    // Copied into locals because the pool job captures by value; naming a member inside it would
    // capture the extractor's pointer instead.
    const auto path = clip->file()->path();
    const auto duration = clip->duration();
    const auto orientation = clip->orientation();
    const auto format = currentPhotoFormat();
    const ImageProcessor processor = ImageProcessor::pic(m_renderConfig);
    const PhotoBranding branding = m_branding;
    const auto photosPath = m_photosPath;
    const auto progress = m_progress;

    auto grab = runOnPool(photoGrabPool(), [=, byTime = std::move(byTime), times = std::move(times)] {
        Thumbnailer thumbnailer(path, CGSize{2702, 2702}, duration, false);
        thumbnailer.setTolerance(0);
        thumbnailer.setTimes(times);
        auto gate = std::make_shared<WorkGate>(maxFramesInFlight);
        // Only cancellation returns false from this callback. A frame that is missing or matches
        // no request is logged and returns true, so the clip's other photos are still handled.
        const bool delivered = thumbnailer.imageSequence([&](FrameGrabber::Result&& result) {
            const auto end = Signposter::start("PhotoExtractor image sequence", "Investigating", "PointsOfInterest");
            if (run->token.isCancelled()) {
                end();
                return false;
            }
            // Counts delivered frames, with or without an image and before they are saved, so
            // progress runs ahead of the writing.
            progress->setDone(++run->thumbnailsProcessed);
            // The time is put back on the same grid as the map's keys, since an exact match is
            // needed.
            const auto found = byTime.find(MediaTime::seconds(result.requestedTime.toSeconds()).value);
            if (found == byTime.end()) {
                VLM_LOGE("Unmatched thumbnail for " + clipName + " at " + result.requestedTime.debugString());
                end();
                return true;
            }
            if (!result.image || result.error) {
                VLM_LOGE("No thumbnail for " + clipName + " at " + result.requestedTime.debugString());
                end();
                return true;
            }
            const auto target = photosPath / (found->second.photoFilename() + "." + fileExtension(format));
            // Shared, so that copying the job copies a pointer and not the pixels.
            auto picture = std::make_shared<Image>(imageOf(std::move(*result.image)));
            // Entered on the grabbing side before the job is queued; this is where grabbing waits
            // when the encoders fall behind.
            gate->enter();
            // Captures by value, because this callback may have returned, and its locals be gone,
            // before the job runs.
            photoSavePool().start([=] {
                if (!run->token.isCancelled()) {
                    try {
                        writeFinishedPhoto(*picture, orientation, processor, branding, target, format);
                    } catch (const std::exception& e) {
                        // A failed write is noted and the other photos go on; extract() reports
                        // them together at the end. Catching here also lets the job reach leave(),
                        // without which waitAll() would not return.
                        VLM_LOGE("FailedToSave: " + target.string() + " " + e.what());
                        std::lock_guard lock(run->failureMutex);
                        // Tested before the push below, so the code belongs to the first entry in
                        // the list.
                        if (run->failedWrites.empty())
                            run->firstFailureCode = photoWriteCode(e);
                        run->failedWrites.push_back(target.filename().string() + ": " + e.what());
                    }
                }
                gate->leave();
            });
            end();
            return true;
        });
        // Waits for this clip's save jobs, so the failures are complete when extract() reads them
        // and the file's permit is not given back while pictures are still being written.
        gate->waitAll();
        if (!delivered)
            VLM_LOGE("No images in PhotoExtractor.extractThumbnails");
    });
    co_await std::move(grab);
}

} // namespace vlm
