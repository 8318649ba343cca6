/*
 * Brings one project's jump on the web service in line with its renders and photos folders.
 * upload() runs the steps in a fixed order, because the videos, the photos and the completing
 * update all need the m_jump that the first step stores. Videos are matched by render id and
 * photos by stable name, so a repeated attempt skips what is already there. The project is held
 * weakly and released before each transfer; if it is gone at the next lock, the attempt fails.
 * Sent bytes from all steps gather in credit(), which feeds both the progress object and the
 * callback.
 */
#include "Velmora/Models/Uploads/JumpUploader.h"

#include "Platform/Log/Log.h"
#include "TYHelpers/AsyncSemaphore.h"
#include "TYHelpers/Clock.h"
#include "TYHelpers/Dependencies.h"
#include "TYHelpers/Signposter.h"
#include "VLMAPI/APIClient.h"
#include "VLMAPI/APIRequest.h"
#include "VLMAPI/BookingsProvider.h"
#include "VLMAPI/Endpoints.h"
#include "VLMAPI/NoContent.h"
#include "VLMAPI/TokenProvider.h"
#include "VLMAPI/UploadParams.h"
#include "Velmora/Models/Api/DirectUpload.h"
#include "Velmora/Models/Api/MultipartDirectUpload.h"
#include "Velmora/Models/Config/SmallUtilities.h"
#include "Velmora/Models/Photos/Processing/ThumbnailCalculator.h"
#include "Velmora/Models/Uploads/UpdateJumpParams.h"
#include "Velmora/Models/Uploads/UploaderSupport.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace vlm {

namespace {

namespace fs = std::filesystem;

std::shared_ptr<const Endpoints> endpoints() { return Dependencies::get<EndpointsKey>(); }

// A points-of-interest interval that ends however the transfer ends.
class Interval {
public:
    explicit Interval(const std::string& name) : m_end(Signposter::start(name, "Investigating", "PointsOfInterest")) {}
    ~Interval() {
        if (m_end)
            m_end();
    }
    Interval(const Interval&) = delete;
    Interval& operator=(const Interval&) = delete;

private:
    std::function<void()> m_end;
};

std::string typeText(const RenderType& type) { return type.id(); }

// Gives none instead of throwing when the size cannot be read, so each caller decides what that
// means: no bytes expected for a video, no credit for a photo.
std::optional<std::int64_t> fileSize(const fs::path& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec)
        return std::nullopt;
    return static_cast<std::int64_t>(size);
}

} // namespace

// The project must not be null here, since its name is copied at once; the copy lets log lines
// name the upload even after the project is gone.
JumpUploader::JumpUploader(const ProjectRef& project, QUuid claimId, CancellationToken token)
    : m_uploadName(project->name()), m_claimId(claimId), m_project(project), m_token(std::move(token)),
      m_progress(TYProgress::make(0, 0)) {}

// The key is read again for each request rather than kept, so one that has gone missing midway
// ends the attempt with notAuthed at the next request.
std::string JumpUploader::apiKey() const {
    auto key = storedApiKey();
    if (!key)
        throw JumpUploaderFail(JumpUploaderFail::Case::notAuthed);
    return *key;
}

// Turns the weak reference into a strong one for the caller, who should reset it before a long
// await; otherwise this upload alone would keep a closed project alive. The argument picks the
// failure reported when the project no longer exists.
ProjectRef JumpUploader::lockedProject(JumpUploaderFail::Case whenGone) const {
    auto project = m_project.lock();
    if (!project)
        throw JumpUploaderFail(whenGone);
    return project;
}

// The single place where m_uploaded changes, so the progress object and the callback always see
// the same sum. It takes a difference, not a new total.
void JumpUploader::credit(std::int64_t bytes) {
    m_uploaded += bytes;
    m_progress->setDone(m_uploaded);
    if (m_onProgress)
        m_onProgress(m_uploaded, m_totalUploadSize);
}

QCoro::Task<void> JumpUploader::upload() {
    auto project = m_project.lock();
    VLM_LOGI(m_uploadName + ", " + (project ? uuidText(project->id()) : std::string("no project")) + " " +
             uuidText(m_claimId));
    calculateTotalSize();
    if (!project)
        throw JumpUploaderFail(JumpUploaderFail::Case::noProject);
    project->setUploadStartedAt(Dependencies::get<ClockKey>()->now());
    // Dropped before the first await, so that the coroutine does not own the project for the
    // length of the upload.
    project.reset();
    auto fetching = fetchOrCreateJump();
    co_await std::move(fetching);
    auto videos = uploadVideos();
    co_await std::move(videos);
    auto photos = uploadPhotos();
    co_await std::move(photos);
    auto marking = markUploadComplete();
    co_await std::move(marking);
}

// Leaves the total at 0 without an error when the project or either folder is missing; the steps
// that need them raise the proper failure later. The callback fires once here, so a listener
// learns the total before any byte is sent.
void JumpUploader::calculateTotalSize() {
    auto project = m_project.lock();
    if (!project)
        return;
    const auto renders = project->rendersFolder();
    const auto photos = project->photosFolder();
    if (!renders || !photos)
        return;
    const auto videoBytes = static_cast<std::int64_t>(totalFileSize(*renders));
    const auto photoBytes = static_cast<std::int64_t>(totalFileSize(*photos));
    VLM_LOGI(m_uploadName + ", " + std::to_string(videoBytes) + " bytes, Photos:" + std::to_string(photoBytes) +
             " bytes");
    m_totalUploadSize = videoBytes + photoBytes;
    m_progress->setRequired(m_totalUploadSize);
    if (m_onProgress)
        m_onProgress(m_uploaded, m_totalUploadSize);
}

// A new jump is built from the project's current state and needs no update, while one found on the
// service may be out of date and is patched. Either way m_jump is set on return.
QCoro::Task<void> JumpUploader::fetchOrCreateJump() {
    auto fetching = fetchJump();
    auto fetched = co_await std::move(fetching);
    if (!fetched) {
        auto creating = createJump();
        m_jump = co_await std::move(creating);
        co_return;
    }
    m_jump = std::move(*fetched);
    auto updating = updateRemoteJump(false);
    co_await std::move(updating);
}

QCoro::Task<std::optional<Jump>> JumpUploader::fetchJump() {
    auto request = APIRequest::authorized(HTTPMethod::get, endpoints()->manipulateJump(m_claimId), apiKey());
    APIClient<JumpResponse> client(RequestTimeout::regular);
    std::exception_ptr failure;
    try {
        auto sending = client.fetch(request, true, signOutOnFailedLogin(), {}, m_token);
        auto answer = co_await std::move(sending);
        co_return std::optional<Jump>(std::move(answer.jump));
    } catch (...) {
        failure = std::current_exception();
    }
    // Only 404 means that the jump does not exist and may be created. Any other error is passed
    // on, because taking a timeout for a missing jump would post a second one for the same claim.
    if (apiErrorStatusCode(failure) == 404)
        co_return std::nullopt;
    std::rethrow_exception(failure);
}

QCoro::Task<Jump> JumpUploader::createJump() {
    auto project = lockedProject(JumpUploaderFail::Case::projectDeallocated);
    VLM_LOGI(m_uploadName + ", Create Jump. Project:" + uuidText(project->id()) + ", claim: " + uuidText(m_claimId));
    const auto key = apiKey();
    const UpdateJumpParamsWrapper body{UpdateJumpParams::fromProject(*project)};
    // The body already holds what the request needs, so the project is released before the network
    // wait.
    project.reset();
    auto request = APIRequest::withBody(HTTPMethod::post, endpoints()->jumps(), key, body);
    APIClient<JumpResponse> client(RequestTimeout::regular);
    auto sending = client.fetch(request, false, signOutOnFailedLogin(), {}, m_token);
    auto answer = co_await std::move(sending);
    // The bookings are refreshed only after the service has accepted the new jump; the provider
    // may be absent, and creation succeeds without it.
    if (auto bookings = Dependencies::get<BookingsProviderKey>())
        bookings->update();
    co_return std::move(answer.jump);
}

QCoro::Task<void> JumpUploader::updateRemoteJump(bool markUploadComplete) {
    auto project = lockedProject(JumpUploaderFail::Case::projectDeallocated);
    if (!m_jump) {
        // Both callers set the jump first; if one ever does not, the attempt fails instead of the program.
        VLM_LOGE(m_uploadName + ", no jump");
        throw JumpUploaderFail(JumpUploaderFail::Case::noJump);
    }
    const Jump jump = *m_jump;
    const auto key = apiKey();
    const UpdateJumpParamsWrapper body{
        UpdateJumpParams::fromJump(jump, *project, markUploadComplete, Dependencies::get<ClockKey>()->now())};
    project.reset();
    auto request = APIRequest::withBody(HTTPMethod::patch, endpoints()->manipulateJump(m_claimId), key, body);
    APIClient<JumpResponse> client(RequestTimeout::regular);
    auto sending = client.fetch(request, false, signOutOnFailedLogin(), {}, m_token);
    auto answer = co_await std::move(sending);
    // The service's answer replaces the local jump, which is how uploadCompletedAt reaches
    // markUploadComplete().
    m_jump = std::move(answer.jump);
}

QCoro::Task<void> JumpUploader::deletePhoto(std::int64_t id) {
    auto request = APIRequest::authorized(HTTPMethod::delete_, endpoints()->manipulatePhoto(id), apiKey());
    APIClient<NoContent> client(RequestTimeout::regular);
    auto sending = client.fetch(request, false, signOutOnFailedLogin(), {}, m_token);
    co_await std::move(sending);
}

// Deletes every photo of the jump whose stable name is not listed, one after the other; an empty
// list therefore removes them all. m_jump itself is not changed and still names the deleted photos
// until the next jump update.
QCoro::Task<void> JumpUploader::deleteServerPhotos(std::vector<std::string> keeping) {
    if (!m_jump)
        throw JumpUploaderFail(JumpUploaderFail::Case::noJump);
    const Jump jump = *m_jump;
    const std::set<std::string> keep(keeping.begin(), keeping.end());
    for (const auto& photo : jump.photos) {
        if (keep.count(photo->stableName))
            continue;
        auto deleting = deletePhoto(photo->id);
        co_await std::move(deleting);
    }
}

QCoro::Task<void> JumpUploader::deleteVideoEdit(VideoEdit edit) {
    auto request = APIRequest::authorized(HTTPMethod::delete_, endpoints()->manipulateVideoEdit(edit.id), apiKey());
    APIClient<NoContent> client(RequestTimeout::regular);
    auto sending = client.fetch(request, false, signOutOnFailedLogin(), {}, m_token);
    co_await std::move(sending);
}

QCoro::Task<void> JumpUploader::uploadVideos() {
    if (!m_jump)
        throw JumpUploaderFail(JumpUploaderFail::Case::noJump);
    const Jump jump = *m_jump;
    auto project = lockedProject(JumpUploaderFail::Case::projectDeallocated);
    if (!project->renderedInfo())
        throw JumpUploaderFail(JumpUploaderFail::Case::noRenderId);
    // The render id is read once, so all videos of this attempt are recorded under the same render
    // even if the project is rendered again meanwhile.
    const QUuid renderId = project->renderedInfo()->uuid;
    auto types = project->renderTypes();
    if (!types)
        throw JumpUploaderFail(JumpUploaderFail::Case::noVideos);
    project.reset();

    // Edits whose type the project no longer renders are removed before anything is sent. With
    // types A and B in the project and A and C on the service, C is deleted here and B is uploaded
    // below.
    for (const auto& edit : jump.videoEdits) {
        if (std::find(types->begin(), types->end(), edit.type()) != types->end())
            continue;
        VLM_LOGE("Upload:" + m_uploadName + ", Deleting unexpected video edit type: " + typeText(edit.type()));
        auto deleting = deleteVideoEdit(edit);
        co_await std::move(deleting);
    }
    // Each video's poster suggestion, chosen from the photos as the folder holds them now.
    ThumbnailCalculator::Thumbnails suggested;
    {
        ThumbnailCalculator calculator(lockedProject(JumpUploaderFail::Case::projectDeallocated));
        auto suggesting = calculator.suggestedThumbnails();
        suggested = co_await std::move(suggesting);
    }
    project = lockedProject(JumpUploaderFail::Case::projectDeallocated);
    const bool paid = project->booking() && project->booking()->product.has_value();
    project.reset();
    // The rank depends on whether the booking has a product. Types of equal rank keep the order of
    // the project's list, so the sending order is the same on each attempt.
    std::stable_sort(types->begin(), types->end(), [paid](const RenderType& a, const RenderType& b) {
        return a.uploadOrder(paid) < b.uploadOrder(paid);
    });
    for (const auto& type : *types) {
        std::optional<std::string> thumbnail;
        if (auto it = suggested.find(type); it != suggested.end())
            thumbnail = it->second.photoName();
        auto sending = uploadVideo(type, thumbnail, jump, renderId);
        co_await std::move(sending);
    }
}

QCoro::Task<void> JumpUploader::uploadVideo(RenderType type, std::optional<std::string> suggestedThumbnail, Jump jump,
                                            QUuid renderId) {
    m_token.throwIfCancelled();
    const Interval interval("UploadVideo");
    // Called only for its exception: without a key the video fails here and not after a long file
    // transfer.
    apiKey();
    VLM_LOGI(m_uploadName + ", Starting " + typeText(type));
    const auto existing = jump.videoEdit(type);
    // The same render id means this very render is already on the service. Its size is still
    // credited, so that a resumed attempt moves the progress on by the bytes it skips.
    if (existing && existing->renderId == renderId) {
        VLM_LOGI("Upload:" + m_uploadName + ", Video " + typeText(type) + " is already uploaded");
        if (existing->videoSize)
            credit(*existing->videoSize);
        co_return;
    }
    if (existing)
        VLM_LOGI(m_uploadName + ", Outdated Video " + typeText(type) + " currently in place");
    auto project = lockedProject(JumpUploaderFail::Case::projectDeallocated);
    const auto folder = project->rendersFolder();
    project.reset();
    if (!folder)
        throw JumpUploaderFail(JumpUploaderFail::Case::noRenderId);
    const fs::path file = *folder / (type.id() + ".mp4");
    // An unreadable size counts as 0, which makes the progress credits 0 but does not stop the
    // upload; a missing file is left for the transfer to report.
    const std::int64_t expected = fileSize(file).value_or(0);

    auto last = std::make_shared<float>(0.0f);
    // The transfer reports a running fraction while credit() wants a difference, so the last
    // fraction is remembered. For a file of 1000 bytes, reports of 0.25 and then 0.75 credit 250
    // and then 500 bytes. A fraction lower than the last one gives a negative credit and takes the
    // bytes back.
    auto progress = [this, last, expected](float fraction) {
        const auto credited = static_cast<std::int64_t>(float(expected) * (fraction - *last));
        *last = fraction;
        credit(credited);
    };
    MultipartDirectUpload transfer(file, MimeType::videoMp4, MultipartDirectUpload::kPartSize,
                                   MultipartDirectUpload::Service::amazon);
    auto uploading = transfer.upload(false, progress, m_token);
    const std::string signedId = co_await std::move(uploading);

    // The file is transferred first and becomes a video of the jump only through this record,
    // which names it by the signed id.
    const VideoEditParamsWrapper body(jump.id, type, suggestedThumbnail, renderKind::portrait(type.kind), renderId,
                                      signedId);
    auto request = APIRequest::withBody(HTTPMethod::post, endpoints()->videoEdits(), apiKey(), body);
    APIClient<VideoEditResponse> client(RequestTimeout::long_);
    auto sending = client.fetch(request, false, signOutOnFailedLogin(), {}, m_token);
    const auto answer = co_await std::move(sending);
    // The outdated edit goes only once its replacement is in place: the customer never has no video.
    if (existing) {
        auto deleting = deleteVideoEdit(*existing);
        co_await std::move(deleting);
    }
    // A size mismatch is only logged: the new video is already recorded and the old one deleted,
    // so the attempt goes on.
    if (fileSize(file) != answer.videoEdit.videoSize)
        VLM_LOGE(m_uploadName + ", File is not the size we expect");
}

QCoro::Task<void> JumpUploader::uploadPhotos() {
    if (!m_jump)
        throw JumpUploaderFail(JumpUploaderFail::Case::noJump);
    const Jump jump = *m_jump;
    auto project = lockedProject(JumpUploaderFail::Case::projectDeallocated);
    const auto folder = project->photosFolder();
    if (!folder)
        throw JumpUploaderFail(JumpUploaderFail::Case::noPhotosDirectory);
    std::error_code ec;
    // Photos count as watermarked unless the marker file is present. A lookup that fails also
    // reads as absent, so the watermark is then assumed.
    const bool hasWatermark = !fs::exists(*folder / "vlm_no_logo", ec);
    VLM_LOGI(m_uploadName + ", Starting Photo upload");
    std::error_code listing;
    auto photos = GeneratedPhoto::photos(*folder, true, listing);
    if (listing) {
        // Reading an unreadable folder as empty would delete every photo of the jump on the web service.
        VLM_LOGE(m_uploadName + ", cannot list the photos folder: " + listing.message());
        throw JumpUploaderFail(JumpUploaderFail::Case::photosUnreadable);
    }
    // Name order: the service receives the photos the same way on every attempt.
    std::sort(photos.begin(), photos.end(),
              [](const GeneratedPhoto& a, const GeneratedPhoto& b) { return a.imagePath() < b.imagePath(); });
    const std::set<std::string> deleted = project->stillsSources()->deletedPhotos();
    const bool vipJump = project->videoSources() && project->videoSources()->renderSource() == RenderSource::both;
    project.reset();

    // Service and folder are compared by photo name. With A, B and C in the folder, C in the
    // deleted set, and B, C and D on the service, the keep list is A and B, the service loses C
    // and D, and only A is sent.
    std::vector<std::string> keep;
    for (const auto& photo : photos)
        if (!deleted.count(photo.photoName()))
            keep.push_back(photo.photoName());
    auto deleting = deleteServerPhotos(keep);
    co_await std::move(deleting);

    // This uses the jump as it was before the deletions. The names just removed are either not in
    // the folder or in the deleted set, so they cannot end up in the list to send.
    std::set<std::string> onServer;
    for (const auto& photo : jump.photos)
        onServer.insert(photo->stableName);
    std::vector<GeneratedPhoto> toSend;
    for (const auto& photo : photos)
        if (!onServer.count(photo.photoName()) && !deleted.count(photo.photoName()))
            toSend.push_back(photo);

    // Four at a time, in list order; the first failure cancels the rest.
    CancellationSource group;
    auto forward = m_token.onCancel([&group] { group.cancel(); });
    auto window = std::make_shared<AsyncSemaphore>(4);
    auto firstError = std::make_shared<std::exception_ptr>();
    // The lambda captures nothing: what a child needs comes in as parameters, which live in the
    // coroutine's own frame. No exception leaves a child; it is stored instead, so the loop that
    // awaits them reaches every one.
    auto child = [](JumpUploader* self, GeneratedPhoto photo, bool vip, bool watermark, std::shared_ptr<AsyncSemaphore> w,
                    CancellationToken token, CancellationSource* cancelAll,
                    std::shared_ptr<std::exception_ptr> error) -> QCoro::Task<void> {
        try {
            auto acquiring = w->acquire(token);
            auto permit = co_await std::move(acquiring);
            // The group may have been cancelled between the request for a permit and its arrival,
            // so this is checked once more before a transfer starts. Transfers under way follow
            // m_token and are not cut short by the group.
            token.throwIfCancelled();
            auto sending = self->uploadPhoto(photo, vip, watermark);
            co_await std::move(sending);
            if (const auto size = fileSize(photo.imagePath()))
                self->credit(*size);
        } catch (...) {
            // Only the first error is kept, since those that follow are often just the
            // cancellations it set off.
            if (!*error)
                *error = std::current_exception();
            cancelAll->cancel();
        }
    };
    std::vector<QCoro::Task<void>> children;
    children.reserve(toSend.size());
    for (const auto& photo : toSend)
        children.push_back(child(this, photo, vipJump && photo.camera() == StillsCameraType::handcam, hasWatermark, window,
                                 group.token(), &group, firstError));
    // All children are awaited before anything is thrown, because they hold pointers to this
    // uploader and to the local group.
    for (auto& running : children)
        co_await std::move(running);
    if (*firstError) {
        // When the attempt itself was cancelled, that is what the caller sees, whichever error a
        // child happened to store first.
        if (m_token.isCancelled())
            throw CancellationError();
        std::rethrow_exception(*firstError);
    }
    // Catches a cancellation that no child noticed, for example when there was nothing to send.
    m_token.throwIfCancelled();
    VLM_LOGI(m_uploadName + ", Uploaded photos. # = " + std::to_string(photos.size()));
}

QCoro::Task<void> JumpUploader::uploadPhoto(GeneratedPhoto photo, bool vip, bool hasWatermark) {
    if (!m_jump)
        throw JumpUploaderFail(JumpUploaderFail::Case::noJump);
    const std::int64_t jumpId = m_jump->id;
    const Interval interval("UploadPhoto");
    // The folder's photo files end in ".jpg" or ".avif".
    const std::string extension = photo.imagePath().extension() == ".avif" ? "avif" : "jpg";
    const MimeType mime = extension == "avif" ? MimeType::imageAvif : MimeType::imageJpeg;
    DirectUpload image(photo.imagePath(), mime);
    auto uploadingImage = image.upload({}, m_token);
    const std::string imageId = co_await std::move(uploadingImage);
    std::optional<std::string> underlayId;
    std::error_code ec;
    const auto& underlayInfo = photo.underlayInfo();
    // An underlay recorded for the photo but absent on disk is left out, and the photo is still
    // sent. It is uploaded with the photo's own MIME type.
    if (underlayInfo && fs::exists(underlayInfo->path, ec)) {
        DirectUpload underlay(underlayInfo->path, mime);
        auto uploadingUnderlay = underlay.upload({}, m_token);
        underlayId = co_await std::move(uploadingUnderlay);
    }
    const auto key = apiKey();
    const auto size = photo.size();
    PhotoUploadParamsWrapper::Arguments a;
    a.jumpId = jumpId;
    a.clipType = photo.clipType();
    a.camera = photo.camera();
    a.vip = vip;
    a.stableName = photo.photoName();
    a.requestedSeconds = photo.requestedSeconds();
    a.faceQuality = photo.faceQuality();
    a.featured = photo.featured();
    a.clipIndex = photo.clipIndex();
    a.image = imageId;
    a.hasWatermark = hasWatermark;
    a.underlayImage = underlayId;
    if (underlayInfo) {
        // Rounds down rather than toward zero, so negative origins shift the same way as positive
        // ones: 12.7 becomes 12 and -0.5 becomes -1, where a plain cast would give 0.
        a.underlayX = static_cast<std::int64_t>(std::floor(underlayInfo->origin.x));
        a.underlayY = static_cast<std::int64_t>(std::floor(underlayInfo->origin.y));
    }
    a.merchStoreExample = photo.merchStore();
    a.width = static_cast<std::int64_t>(size.width);
    a.height = static_cast<std::int64_t>(size.height);
    a.blurHash = photo.blurHash();
    a.imageType = extension;
    const PhotoUploadParamsWrapper body(a);
    auto request = APIRequest::withBody(HTTPMethod::post, endpoints()->photos(), key, body);
    APIClient<PhotoResponse> client(RequestTimeout::long_);
    auto sending = client.fetch(request, false, signOutOnFailedLogin(), {}, m_token);
    co_await std::move(sending);
}

// A successful request is not enough: the answer must carry a completion time, or the attempt
// fails. The project then takes the service's time, not the local clock's.
QCoro::Task<void> JumpUploader::markUploadComplete() {
    auto updating = updateRemoteJump(true);
    co_await std::move(updating);
    if (!m_jump || !m_jump->uploadCompletedAt)
        throw JumpUploaderFail(JumpUploaderFail::Case::jumpNotMarkedAsUploadComplete);
    auto project = lockedProject(JumpUploaderFail::Case::noProject);
    project->setUploadFinishedAt(m_jump->uploadCompletedAt);
}

QCoro::Task<void> uploadApprovedProject(ProjectRef project, CancellationToken token, JumpUploadProgress progress) {
    const QUuid claim = project->ensureJumpClaimId();
    JumpUploader uploader(project, claim, std::move(token));
    uploader.onProgress(std::move(progress));
    // The uploader holds the project weakly, so this coroutine gives up its own reference before
    // the long wait. The uploader lives in this frame and therefore outlasts its upload.
    project.reset();
    auto uploading = uploader.upload();
    co_await std::move(uploading);
}

} // namespace vlm
