// A project's render generations and the control of its processing: starting and restarting the pipeline,
// renewing the rendered information (and dropping the folders of older generations), the music of each
// render, the upload step's readiness checks and the thumbnail criteria per render type.
#include "Velmora/Models/Project/Project.h"

#include "Platform/Log/Log.h"
#include "Platform/Media/CompleteMovie.h"
#include "Platform/Media/MediaAsset.h"
#include "TYHelpers/FileManager.h"
#include "TYHelpers/RegularFile.h"
#include "TYHelpers/SerialQueue.h"
#include "VLMAPI/JsonCoding.h"
#include "VLMHelpers/FilePath.h"


#include <fmt/format.h>

#include <algorithm>

namespace vlm {

namespace {

// Function-local static: made on the first call and then shared by every project in the process,
// so all folder cleanup goes through the same queue.
SerialQueue& cleanupQueue() {
    static SerialQueue queue("ProjectFolderCleanup");
    return queue;
}

// Removes every entry beside `current` in its parent folder, except hidden ones. Paths are compared in
// normal form so that the current generation's folder is never taken for an old one.
void removeSiblings(const std::filesystem::path& current) {
    // Normalising works on the text alone and does not touch the disk: "/r/x/../gen" becomes
    // "/r/gen" and matches it, but symbolic links are not followed.
    const auto keep = current.lexically_normal();
    for (const auto& entry : lsUnsorted(current.parent_path())) {
        if (entry.lexically_normal() == keep)
            continue;
        // The error_code overload does not throw. A folder that cannot be removed is left behind
        // and the loop goes on; the next cleanup lists the parent again and gives it another try.
        std::error_code ec;
        std::filesystem::remove_all(entry, ec);
    }
}

} // namespace

// May be called repeatedly: a deleted project is left alone, and so is one whose sequence task
// already exists, so no second sequence is started beside it.
void Project::startProcessingIfNeeded() {
    if (m_deleted)
        return;
    if (m_processor->hasSequentialProcessingTask())
        return;
    m_processor->startSequentialProcessing();
}

// Holding self keeps the project alive while the restart is awaited, even if the caller lets go of
// it. Observers are told only once the restart has returned; if it throws, the signal is not sent.
QCoro::Task<void> Project::restartProcessing(ProcessStepType from, std::string reason) {
    auto self = shared_from_this();
    auto restart = m_processor->restart(from, std::move(reason));
    co_await std::move(restart);
    emit renderStepObservableChanged();
}

// No value means that the sources are not known; an empty list means that they are known and leave
// nothing to render. Types withdrawn in this generation are filtered out.
std::optional<std::vector<RenderType>> Project::renderTypes() const {
    if (!m_videoSources)
        return std::nullopt;
    auto types = m_videoSources->renderTypes(m_booking);
    std::erase_if(types, [this](const RenderType& t) {
        return std::find(m_withdrawnRenderTypes.begin(), m_withdrawnRenderTypes.end(), t) != m_withdrawnRenderTypes.end();
    });
    return types;
}

// A repeated withdrawal changes nothing and sends no signal. The list lasts until
// fetchRenderedInfo makes a new generation and clears it.
void Project::withdrawRenderType(const RenderType& type) {
    if (std::find(m_withdrawnRenderTypes.begin(), m_withdrawnRenderTypes.end(), type) != m_withdrawnRenderTypes.end())
        return;
    m_withdrawnRenderTypes.push_back(type);
    emit renderStepObservableChanged();
}

// Compares the live sources with the generation's frozen copy. Without a generation, or with one
// that has no sources, there is nothing to compare and the answer is false; sources that have
// since gone count as changed.
bool Project::sourcesChangedSinceRender() const {
    if (!m_renderedInfo || !m_renderedInfo->videoSources)
        return false;
    if (!m_videoSources)
        return true;
    const auto& then = m_renderedInfo->videoSources->sources();
    const auto& now = m_videoSources->sources();
    if (then.size() != now.size())
        return true;
    // Compared position by position, so two differing sources that have swapped places count as a
    // change. The size test above keeps then[i] in range.
    for (std::size_t i = 0; i < now.size(); ++i)
        if (!then[i]->equals(*now[i]))
            return true;
    return false;
}

// Returns the current generation or makes a new one. The permit is held to the end, across every
// await: of two callers arriving together, the second waits and, unless it forces a reset, gets
// the record the first has made instead of making another.
QCoro::Task<RenderedInfo> Project::fetchRenderedInfo(bool forceReset, std::string reason) {
    auto self = shared_from_this();
    auto permit = co_await m_lockRenderedInfo.acquire();
    if (m_renderedInfo && !forceReset) {
        RenderedInfo current = *m_renderedInfo;
        co_return current;
    }
    VLM_LOGI(fmt::format("Resetting renderedInfo for {}. Reason: {}. Previous: {}", uuidText(m_id), reason,
                         m_renderedInfo ? uuidText(m_renderedInfo->uuid) : std::string("none")));
    // Comes before the copy is made, so that the generation is frozen from sources whose missing
    // clips have just been looked for.
    if (m_videoSources)
        co_await m_videoSources->markMissingClips();
    // Named copies: GCC 12 moves from the operand of co_return, which would empty the stored record.
    std::optional<RenderedInfo> fresh = RenderedInfo::make(m_id, m_videoSources);
    // All of this describes the generation being replaced. Emptying the missing list also tells a
    // check still waiting in lookForClipsMissingAtPlan that its ids are out of date.
    m_withdrawnRenderTypes.clear();
    m_rendersUnderWay.clear();
    m_clipsMissingAtPlan.clear();
    m_missingAtPlanWatch.reset();
    setRenderedInfo(fresh);
    // Has to follow setRenderedInfo: the folders are named by the generation's id, and the cleanup
    // keeps the current one. Run earlier, it would spare the old generation's folders.
    auto cleanup = deleteOutdatedPhotoAndRenderDirectories();
    co_await std::move(cleanup);
    // Set by the first generation only; later resets leave it as it is. It gets its own copy of
    // the sources, so changes to those of the current record do not reach it.
    if (!m_initialRenderedInfo) {
        std::optional<RenderedInfo> initial = RenderedInfo::reusing(*m_renderedInfo);
        setInitialRenderedInfo(initial);
    }
    saveRequestFromSetter();
    recomputeProblems();
    RenderedInfo result = *m_renderedInfo;
    co_return result;
}

// Adds the ids not yet noted. Problems are recomputed only when at least one is new, and one watch
// serves the whole list: clips noted later join it without a second timer.
void Project::noteClipsMissingAtPlan(const ClipList& clips) {
    bool added = false;
    for (const auto& clip : clips) {
        if (std::find(m_clipsMissingAtPlan.begin(), m_clipsMissingAtPlan.end(), clip->id()) != m_clipsMissingAtPlan.end())
            continue;
        VLM_LOGW("Clip missing when the movies were planned: " + clip->file()->fileName() + " in " + uuidText(m_id));
        m_clipsMissingAtPlan.push_back(clip->id());
        added = true;
    }
    if (!added)
        return;
    recomputeProblems();
    if (m_missingAtPlanWatch)
        return;
    // The timer is a member of the project, so a strong reference in its callback would be a cycle
    // that keeps the project alive for good.
    std::weak_ptr<Project> weak = weak_from_this();
    m_missingAtPlanWatch = WeakTimer::scheduledTimer(
        std::chrono::duration<double>(missingAtPlanCheck).count(), true,
        [weak] {
            if (auto self = weak.lock())
                self->lookForClipsMissingAtPlan();
        },
        m_clock);
}

// One tick of the watch. The flag lets a tick pass while an earlier check, or the restart it led
// to, is still being awaited.
void Project::lookForClipsMissingAtPlan() {
    if (m_lookingForMissingAtPlan)
        return;
    m_lookingForMissingAtPlan = true;
    // The project is passed as a parameter and not captured: parameters live in the coroutine's
    // frame, while the captures of this temporary lambda would be gone after the statement, before
    // the coroutine resumes.
    [](ProjectRef self) -> QCoro::Task<void> {
        // Clears the flag on every way out, including the early returns and exceptions. The
        // reference stays valid because self, a parameter, is destroyed after the locals.
        struct Done {
            bool& looking;
            ~Done() { looking = false; }
        } done{self->m_lookingForMissingAtPlan};
        // A copy, since the member can change during the await below and is compared with it
        // afterwards.
        const auto ids = self->m_clipsMissingAtPlan;
        ClipList atPlan;
        ClipList missing;
        if (self->m_videoSources)
            for (const auto& clip : self->m_videoSources->allClips())
                if (std::find(ids.begin(), ids.end(), clip->id()) != ids.end()) {
                    // atPlan takes each noted clip still among the sources, missing only those
                    // whose file has to be looked for again. A clip already found elsewhere is in
                    // the first list only and needs no check.
                    atPlan.push_back(clip);
                    if (clip->missing())
                        missing.push_back(clip);
                }
        bool changed = false;
        if (!missing.empty()) {
            auto checking = Clip::checkFiles(missing);
            changed = co_await std::move(checking);
        }
        // A new generation meanwhile has its own list; an approved jump keeps the movies staff approved.
        if (self->m_clipsMissingAtPlan != ids)
            co_return;
        // Nothing is left to wait for, so the watch ends. An empty atPlan means that none of the
        // noted clips belongs to the sources any more.
        if (self->m_deleted || self->m_approved || atPlan.empty()) {
            self->m_missingAtPlanWatch.reset();
            co_return;
        }
        // One returned clip is enough: with three noted and one back, processing restarts without
        // waiting for the other two. With none back the watch stays and looks again at the next
        // tick.
        const auto back = std::find_if(atPlan.begin(), atPlan.end(), [](const ClipRef& c) { return !c->missing(); });
        if (back == atPlan.end()) {
            if (changed)
                self->recomputeProblems();
            co_return;
        }
        // Dropped before the restart is awaited and not after it, so that a watch set up during
        // the restart is not the one thrown away.
        self->m_missingAtPlanWatch.reset();
        auto restarting =
            self->restartProcessing(ProcessStepType::photos, "clip file back: " + (*back)->file()->fileName());
        co_await std::move(restarting);
    }(shared_from_this());
}

// Replaces clips of the frozen sources by id while the generation keeps its uuid, and with it its
// folders. The work is done on a reusing() copy, because a plain copy of the record shares the
// sources through their pointer and the current record would change too.
void Project::takeRestoredClipsIntoRenderedInfo(const ClipList& restored) {
    if (restored.empty() || !m_renderedInfo || !m_renderedInfo->videoSources)
        return;
    auto info = RenderedInfo::reusing(*m_renderedInfo);
    for (const auto& source : info.videoSources->sources()) {
        ClipList clips = source->clips();
        bool taken = false;
        for (auto& clip : clips)
            for (const auto& r : restored)
                if (r->id() == clip->id()) {
                    // Another copy, so that later changes to the project's own clip do not reach
                    // the frozen one.
                    clip = Clip::makeCopy(*r);
                    taken = true;
                }
        if (taken)
            source->setClips(std::move(clips));
    }
    setRenderedInfo(std::move(info));
}

// Clears the renders first, then the photos, waiting for each. A kind without a folder is skipped.
// With generations A and B side by side and B current, A is removed.
QCoro::Task<void> Project::deleteOutdatedPhotoAndRenderDirectories() {
    auto self = shared_from_this();
    for (const bool renders : {true, false}) {
        const auto folder = renders ? rendersFolder() : photosFolder();
        if (!folder)
            continue;
        VLM_LOGI(std::string(renders ? "Setting new renders directory to " : "Setting new photos directory to ") +
                 folder->string());
        // Takes the path by value, so the job does not touch the project while it runs on the
        // queue.
        auto job = [folder = *folder] { removeSiblings(folder); };
        auto cleanup = cleanupQueue().run(job);
        co_await std::move(cleanup);
    }
}

// Does nothing for a plan without music. An allocation equal to the one already kept returns
// early, so the record is not set again for no change.
void Project::recordMusicAllocation(const RenderPlan& plan) {
    if (!plan.musicSource() || !m_renderedInfo)
        return;
    auto updated = m_renderedInfo->musicAllocations.updated(*plan.musicSource(), plan.renderType());
    if (updated == m_renderedInfo->musicAllocations)
        return;
    auto info = *m_renderedInfo;
    info.musicAllocations = std::move(updated);
    setRenderedInfo(std::move(info));
}

// Keeps the list of types and the map of seconds in step. A type recorded without music and 95
// seconds stands in both; recorded later with music, it leaves both. Repeating the same call
// changes nothing.
void Project::recordRenderedWithoutMusic(const RenderType& type, bool withoutMusic, std::optional<double> musicSeconds) {
    if (!m_renderedInfo)
        return;
    // Seconds count only for a movie without music. Dropped before the comparison, they cannot
    // make a call with music and 95 seconds look like a change for a type that has no entry.
    if (!withoutMusic)
        musicSeconds.reset();
    if (m_renderedInfo->madeWithoutMusic(type) == withoutMusic && m_renderedInfo->musicSecondsNeeded(type) == musicSeconds)
        return;
    // Read here rather than beside the map: there GCC 12's optimiser took the optional's value for uninitialised.
    const double seconds = musicSeconds.value_or(0.0);
    auto info = *m_renderedInfo;
    if (!withoutMusic)
        std::erase(info.rendersWithoutMusic, type);
    else if (!info.madeWithoutMusic(type))
        info.rendersWithoutMusic.push_back(type);
    if (musicSeconds)
        info.musicSecondsWithoutMusic[type.id()] = seconds;
    else
        info.musicSecondsWithoutMusic.erase(type.id());
    setRenderedInfo(std::move(info));
}

// Leaves a note from which settleRendersLeftUnderWay can tell, at a later start, whether the
// render was finished. To be called before the service can replace the movie, as the file's
// present identity is part of the note.
void Project::noteRenderUnderWay(const RenderType& type, bool withoutMusic, std::optional<double> musicSeconds) {
    const auto folder = rendersFolder();
    if (!folder)
        return;
    // Relies on rendersFolder() having a value only when there is a rendered record; the record is
    // not tested again here.
    const auto generation = m_renderedInfo->uuid;
    // One note per type; those of an earlier generation went with its folder.
    std::erase_if(m_rendersUnderWay, [&](const RenderUnderWay& r) { return r.type == type || r.generation != generation; });
    m_rendersUnderWay.push_back({generation, type, withoutMusic, musicSeconds, fileIdentity(*folder / (type.id() + ".mp4"))});
    // On disk before the service has it: the service may finish the movie after this program has ended.
    if (m_didInit && !m_deleted)
        saveIfStillWanted();
}

// The answer arrived while the program was running, so the note has done its work. A save is asked
// for only if a note was really removed.
void Project::renderUnderWayAnswered(const RenderType& type) {
    if (std::erase_if(m_rendersUnderWay, [&](const RenderUnderWay& r) { return r.type == type; }) > 0)
        saveRequestFromSetter();
}

// Returns true whenever there were notes, even if none led to a movie, because the list has been
// emptied either way.
bool Project::settleRendersLeftUnderWay() {
    if (m_rendersUnderWay.empty())
        return false;
    const auto folder = rendersFolder();
    // exchange empties the member first and the loop runs over the notes it returned, so nothing
    // called from the body can disturb the iteration.
    for (const auto& note : std::exchange(m_rendersUnderWay, {})) {
        // A note of another generation than the current one names no movie of it.
        if (!folder || m_renderedInfo->uuid != note.generation)
            continue;
        const auto movie = *folder / (note.type.id() + ".mp4");
        // If the note was made with movie A in place, finding A again means that the render did
        // not finish; finding B, complete, means that it did. With no movie before, any complete
        // one counts.
        const auto now = fileIdentity(movie);
        // A new whole movie under its name is the render's; the one made before, or none, says nothing new.
        if (!now || now == note.movieBefore || !isCompleteMovie(movie))
            continue;
        VLM_LOGW(fmt::format("Start: {} of {} was finished by the render service after the application ended: made {}",
                             note.type.headline("combo"), uuidText(m_id), note.withoutMusic ? "without music" : "with music"));
        recordRenderedWithoutMusic(note.type, note.withoutMusic, note.musicSeconds);
    }
    return true;
}

// Notes of earlier generations may still be in the list, so each is matched against the current
// uuid.
std::vector<RenderType> Project::rendersUnderWay() const {
    std::vector<RenderType> types;
    for (const auto& r : m_rendersUnderWay)
        if (m_renderedInfo && r.generation == m_renderedInfo->uuid)
            types.push_back(r.type);
    return types;
}

std::optional<std::string> Project::withoutMusicLine() const {
    if (!m_renderedInfo || m_renderedInfo->rendersWithoutMusic.empty())
        return std::nullopt;
    std::string names;
    // Goes by the current render types, which sets the order of the names and leaves out withdrawn
    // types. That is why names can stay empty although the record lists some.
    for (const auto& type : renderTypes().value_or(std::vector<RenderType>{}))
        if (m_renderedInfo->madeWithoutMusic(type))
            names += (names.empty() ? "" : ", ") + type.headline("combo");
    if (names.empty())
        return std::nullopt;
    return "Made without music: " + names;
}

// Files alone do not count: the photos step must be done, so a folder still being filled gives
// false. Extensions are compared exactly, so ".JPG" is not counted, and 20 files are the least
// that pass.
bool Project::hasEnoughPhotos() const {
    const auto folder = photosFolder();
    if (!folder)
        return false;
    const auto* step = photosStep();
    if (!step || !(step->status() == StepStatus::done()))
        return false;
    int count = 0;
    for (const auto& entry : lsUnsorted(*folder)) {
        const auto ext = entry.extension().string();
        if (ext == ".jpg" || ext == ".avif")
            ++count;
    }
    return count > 19;
}

// The paths the movies should have, one for each render type; whether they exist is left to
// checkRenderedVideos, which takes no value as notReady.
std::optional<std::vector<std::filesystem::path>> Project::renderedVideoFiles() const {
    if (!m_booking || !m_videoSources)
        return std::nullopt;
    std::vector<std::filesystem::path> movies;
    for (const auto& type : m_videoSources->renderTypes(m_booking)) {
        const auto folder = rendersFolder();
        if (!folder)
            return std::nullopt;
        movies.push_back(*folder / (type.id() + ".mp4"));
    }
    return movies;
}

// The first movie that fails decides the result. Existence and size are tested before the movie
// itself is examined, and a file system error reads as notReady instead of throwing.
RenderedVideosStatus Project::checkRenderedVideos(const std::optional<std::vector<std::filesystem::path>>& movies) {
    if (!movies)
        return RenderedVideosStatus::notReady;
    for (const auto& movie : *movies) {
        std::error_code ec;
        if (!std::filesystem::exists(movie, ec))
            return RenderedVideosStatus::notReady;
        const auto size = FileManager::sizeOfFile(movie);
        if (!size)
            return RenderedVideosStatus::notReady;
        // Both limits are themselves refused: 5,000,001 to 499,999,999 passes.
        if (*size <= 5'000'000)
            return RenderedVideosStatus::tooShort;
        if (*size >= 500'000'000)
            return RenderedVideosStatus::tooLarge;
        // A movie of the right size that does not read to its end is not ready either.
        if (!isCompleteMovie(movie))
            return RenderedVideosStatus::notReady;
    }
    return RenderedVideosStatus::ok;
}

// The vlm:: is needed: without it the name would find this member, which would call itself without
// end.
bool Project::isCompleteMovie(const std::filesystem::path& movie) { return vlm::isCompleteMovie(movie); }

// Picks the kind of clip and the camera for a type's thumbnail. manyRenders matters only for the
// source both, with the kinds freefall and insta. The values set before the switch stand only if
// no case matches.
ThumbnailCriteria Project::thumbnailCriteria(const RenderType& renderType, bool manyRenders) {
    using K = ThumbnailCriteria::ClipKind;
    const auto v = CameraType::videographer;
    const auto h = CameraType::handcam;
    K clip = K::freefall;
    CameraType camera = v;
    switch (renderType.source) {
    case RenderSource::videographer:
    case RenderSource::selfie: {
        camera = renderType.source == RenderSource::videographer ? v : h;
        switch (renderType.kind) {
        case RenderKind::main:
            clip = K::canopy;
            break;
        case RenderKind::freefall:
        case RenderKind::insta:
            clip = K::freefall;
            break;
        case RenderKind::highlights:
            // The one kind for which videographer and selfie differ in more than the camera.
            clip = renderType.source == RenderSource::videographer ? K::exitWindow : K::freefall;
            break;
        }
        break;
    }
    case RenderSource::both:
        switch (renderType.kind) {
        case RenderKind::main:
        case RenderKind::highlights:
            clip = K::canopy;
            camera = h;
            break;
        case RenderKind::freefall:
            // A single render takes the exit window from the videographer; with many renders it is
            // freefall from the handcam.
            clip = manyRenders ? K::freefall : K::exitWindow;
            camera = manyRenders ? h : v;
            break;
        case RenderKind::insta:
            clip = K::freefall;
            camera = manyRenders ? h : v;
            break;
        }
        break;
    }
    return ThumbnailCriteria{clip, renderType.kind == RenderKind::insta, true, camera};
}

} // namespace vlm
