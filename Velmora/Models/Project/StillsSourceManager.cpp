/*
 * Runs a jump's stills through the installed photo processor and keeps what comes of it: the exit
 * moment, the output folder and the names to hide. generatePhotosFromStills records the folder but
 * loads nothing; loadPhotos then lists that folder, and photos() filters the list by the hidden
 * names. Only the source and the hidden names go into the JSON, so after reading, the folder must
 * be set again before loadPhotos finds anything. Saves are requested through a callback that may
 * be unset.
 */
#include "Velmora/Models/Project/StillsSourceManager.h"

#include "Platform/Log/Log.h"
#include "RenderTypes/ModelJSON.h"
#include "TYHelpers/Cancellation.h"
#include "TYHelpers/Dependencies.h"
#include "TYHelpers/SerialQueue.h"
#include "TYHelpers/Signposter.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>

namespace vlm {

namespace {
// One queue serves all managers. It is created on first use and never deleted, so no destructor
// runs for it at program exit.
SerialQueue& photoLoadQueue() {
    static auto* q = new SerialQueue("StillsPhotos");
    return *q;
}
} // namespace

std::shared_ptr<StillsSourceManager> StillsSourceManager::make(std::shared_ptr<StillsMediaSource> source) {
    return std::shared_ptr<StillsSourceManager>(new StillsSourceManager(std::move(source)));
}

nlohmann::json StillsSourceManager::toJson() const {
    nlohmann::json j = nlohmann::json::object();
    // A live source takes precedence; otherwise the JSON that could not be read goes back out
    // unchanged, so saving the project does not erase it.
    if (m_source)
        j["source"] = m_source->toJson();
    else
        j["source"] = m_unreadableSource ? *m_unreadableSource : nlohmann::json(nullptr);
    // The set is sorted, so the same names give the same array on every save.
    j["deletedPhotos"] = nlohmann::json(std::vector<std::string>(m_deletedPhotos.begin(), m_deletedPhotos.end()));
    return j;
}

std::shared_ptr<StillsSourceManager> StillsSourceManager::fromJson(const nlohmann::json& j) {
    json::requireObject(j, "StillsSourceManager");
    const auto deleted = json::required(j, "deletedPhotos", [](const nlohmann::json& v) {
        return json::array(v, json::toString);
    });
    std::shared_ptr<StillsMediaSource> source;
    std::shared_ptr<const nlohmann::json> unreadable;
    if (const auto* v = json::optionalMember(j, "source")) {
        // Caught here so that a bad source does not fail the whole manager: the deleted names
        // survive and the raw JSON is kept for toJson.
        try {
            source = StillsMediaSource::fromJson(*v);
        } catch (const std::exception& e) {
            VLM_LOGE(std::string("Unable to read the still-camera source: ") + e.what());
            unreadable = std::make_shared<const nlohmann::json>(*v);
        }
    }
    auto manager = make(std::move(source));
    manager->m_unreadableSource = std::move(unreadable);
    manager->m_deletedPhotos = std::set<std::string>(deleted.begin(), deleted.end());
    return manager;
}

void StillsSourceManager::setSource(std::shared_ptr<StillsMediaSource> v) {
    if (m_source == v)
        return;
    m_source = std::move(v);
    // Only a real source replaces the kept JSON. Setting null while there is no source returns
    // above and leaves it in place.
    if (m_source)
        m_unreadableSource.reset();
    emit sourceChanged();
}

void StillsSourceManager::setExtractedPhotoDirectory(std::optional<std::filesystem::path> v) {
    if (m_extractedPhotoDirectory == v)
        return;
    m_extractedPhotoDirectory = std::move(v);
    emit extractedPhotoDirectoryChanged();
}

void StillsSourceManager::setGeneratedPhotos(std::vector<GeneratedPhoto> v) {
    if (m_generatedPhotos == v)
        return;
    m_generatedPhotos = std::move(v);
    emit generatedPhotosChanged();
}

void StillsSourceManager::setDeletedPhotos(std::set<std::string> v) {
    // Compared before the move, which overwrites the old set.
    const bool changed = m_deletedPhotos != v;
    m_deletedPhotos = std::move(v);
    if (changed)
        emit deletedPhotosChanged();
    if (m_requestSave)
        m_requestSave();
}

// Names are matched by file stem: a deleted "IMG_0042" hides "IMG_0042.jpg" and would hide the
// same stem with any other extension. Deleted names without a photo have no effect.
std::vector<GeneratedPhoto> StillsSourceManager::photos() const {
    std::vector<GeneratedPhoto> out;
    for (const auto& photo : m_generatedPhotos)
        if (!m_deletedPhotos.count(photo.imagePath().stem().string()))
            out.push_back(photo);
    return out;
}

std::optional<ClipTime> StillsSourceManager::exitClipTime(const VideoSourcesRef& videoSources,
                                                         StillsCameraType camera) const {
    // A still source settles the answer even when it has no exit yet; the videos are then not
    // asked.
    if (m_source)
        return m_source->exitClipTime();
    if (!videoSources)
        return std::nullopt;
    const bool handcam = camera == StillsCameraType::handcam;
    const CameraType wanted = handcam ? CameraType::handcam : CameraType::videographer;
    // Only the first source of the wanted camera counts, and in it only the first freefall clip.
    // If that clip has no exit point, or the source has no freefall clip, the result is empty and
    // later ones are not tried.
    for (const auto& source : videoSources->sources()) {
        if (source->cameraType() != wanted)
            continue;
        const auto& clips = source->clips();
        for (std::size_t i = 0; i < clips.size(); ++i) {
            if (clips[i]->type() != ClipType::freefall)
                continue;
            const auto exit = clips[i]->interestPoint(InterestType::exit);
            if (!exit)
                return std::nullopt;
            // The index is the clip's place in its source's whole list, counted from 0, not among
            // the freefall clips: if the third clip is the first freefall and its exit is at 12.5
            // seconds, this gives index 2 and 12.5.
            return ClipTime{handcam ? StillsCameraType::handcam : StillsCameraType::videographer, int(i),
                            exit->locationSeconds()};
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// Without a folder the list becomes empty, which also clears photos loaded earlier. The member is
// set only after the co_await, so observers keep the former list until the new one is complete.
QCoro::Task<void> StillsSourceManager::loadPhotos() {
    auto self = shared_from_this();
    const auto end = Signposter::start("Loading Photos", "Investigating", "PointsOfInterest");
    const auto folder = m_extractedPhotoDirectory;
    std::vector<GeneratedPhoto> photos;
    if (folder) {
        const auto processing = Dependencies::get<StillsPhotoProcessingKey>();
        // The lambda borrows folder and processing by reference. Both live in the coroutine frame
        // and must stay there until the co_await below has finished.
        auto load = photoLoadQueue().run([&] {
            auto list = processing->photos(*folder);
            std::stable_sort(list.begin(), list.end(), [](const GeneratedPhoto& a, const GeneratedPhoto& b) {
                return a < b;
            });
            return list;
        });
        photos = co_await std::move(load);
    }
    setGeneratedPhotos(std::move(photos));
    end();
}

QCoro::Task<void> StillsSourceManager::generatePhotosFromStills(std::filesystem::path directory,
                                                                std::optional<ImageRenderConfig> renderConfig,
                                                                std::shared_ptr<TYProgress> progress) {
    auto self = shared_from_this();
    std::vector<ImportFileRef> files = m_source ? m_source->files() : std::vector<ImportFileRef>{};
    const auto processing = Dependencies::get<StillsPhotoProcessingKey>();
    std::optional<ManualPhotoResult> result;
    bool cancelled = false;
    std::string failure;
    std::exception_ptr cause;
    // The outcome is noted in locals and acted on after the handlers. Nothing in the manager has
    // changed by then, so a cancelled or failed run leaves the former exit, names and folder as
    // they were.
    try {
        auto process = processing->process(std::move(files), renderConfig, directory, progress);
        ManualPhotoResult done = co_await std::move(process);
        result = std::move(done);
    } catch (const CancellationError&) {
        cancelled = true;
    } catch (const std::exception& e) {
        failure = e.what();
        // Keeps the processor's error alive beyond the handler, so Fail can carry it as its cause.
        cause = std::current_exception();
    }
    if (cancelled)
        throw CancellationError();
    if (!result) {
        VLM_LOGE("generatePhotosFromStills failed: " + failure);
        throw Fail(Fail::Case::photoProcessingFailed, cause);
    }
    // An empty exit is stored too and replaces one from an earlier run.
    if (m_source)
        m_source->setExitClipTime(result->exit);
    // Photos staff deleted after an earlier generation stay hidden: the new QR-card shots are added to them.
    std::set<std::string> deleted = m_deletedPhotos;
    deleted.insert(result->qrCodeFiles.begin(), result->qrCodeFiles.end());
    // Assigned directly, not through setDeletedPhotos, which would ask for a save here; the one
    // request comes at the end, once everything is set. The names go in before the folder, so
    // whoever reacts to the folder signal already has the QR-card shots hidden.
    m_deletedPhotos = std::move(deleted);
    emit deletedPhotosChanged();
    // Sends no signal when the directory is the one already set, as after a second run into the
    // same folder.
    setExtractedPhotoDirectory(directory);
    std::printf("DidSetExtractedPhotoDirectory: %s\n", directory.string().c_str());
    std::fflush(stdout);
    if (m_requestSave)
        m_requestSave();
}

// Does nothing without a source. Files are appended without a check for duplicates, and setFiles
// sends the signal; an empty list sends none.
void StillsSourceManager::add(const std::vector<ImportFileRef>& files) {
    if (!m_source)
        return;
    auto next = m_source->files();
    next.insert(next.end(), files.begin(), files.end());
    m_source->setFiles(std::move(next));
}

QCoro::Task<void> StillsSourceManager::findQRInfo() {
    auto self = shared_from_this();
    // The local reference keeps this source in use for the whole search, even if setSource
    // replaces the member meanwhile.
    if (auto source = m_source)
        co_await source->findQRInfo();
}

std::optional<QRInfo> StillsSourceManager::qrInfo() const { return m_source ? m_source->qrInfo() : std::nullopt; }

} // namespace vlm
