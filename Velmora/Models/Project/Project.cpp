/*
 * Builds, loads and saves a project and announces changes of its properties through signals. A
 * project made from sources and one decoded from a file both end in finishInit; before that,
 * setters ask for no save. A save request marks the project changed and passes a throttle to
 * saveIfStillWanted, which writes the whole file or, on failure, keeps the change in memory and
 * schedules a retry. Loading all projects reads and parses folders on several threads, while the
 * calling thread turns the results into projects, drops duplicate ids and sorts by creation date.
 */
#include "Velmora/Models/Project/Project.h"

#include "Platform/Log/Log.h"
#include "TYHelpers/AtomicFile.h"
#include "TYHelpers/DataHelpers.h"
#include "TYHelpers/Dependencies.h"
#include "TYHelpers/FastJSON.h"
#include "TYHelpers/LogFatalError.h"
#include "TYHelpers/MainThread.h"
#include "TYHelpers/Processors.h"
#include "TYHelpers/ShownText.h"
#include "TYHelpers/WriteTemporaries.h"
#include "TYObserver/NotificationCenter.h"
#include "VLMAPI/JsonCoding.h"
#include "VLMHelpers/FilePath.h"
#include "Velmora/Models/Folders/FolderProvider.h"
#include "Velmora/Models/Importer/PlaceholderNames.h"
#include "Velmora/Models/Importer/StoredName.h"
#include "Velmora/Models/Project/ProjectDate.h"
#include "Velmora/Models/Project/ProjectServices.h"
#include "Velmora/Models/Project/SaveFailure.h"

#include <QFile>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>


#include <simdjson.h>

namespace vlm {

namespace {

const JsonCoding coding = JsonCoding::plain();

// The standard description of a date: "2026-12-15 19:31:00 +0000".
std::string dateDescription(Project::Date date) {
    // gmtime_r fills the local struct and gives UTC, which the literal "+0000" in the format
    // relies on. The text takes 25 characters and its terminator, so 32 bytes hold it.
    const auto t = std::chrono::system_clock::to_time_t(date);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S +0000", &tm);
    return buf;
}

std::shared_ptr<ProjectServices> services() { return Dependencies::get<ProjectServicesKey>(); }

// Projects made or loaded in this run, for the flush at quit. Main thread only.
std::vector<std::weak_ptr<Project>>& liveProjects() {
    // Weak pointers, so the list keeps no project alive; whoever walks it has to lock an entry and
    // skip it when that gives null.
    static std::vector<std::weak_ptr<Project>> list;
    return list;
}

} // namespace

// The stills manager is made here even without stills, because finishInit and toJson use it
// without a null check. The processor learns its project only in finishInit: weak_from_this gives
// nothing until a shared_ptr owns the object.
Project::Project()
    : m_clock(Dependencies::get<ClockKey>()),
      m_stillsSources(StillsSourceManager::make(nullptr)),
      m_processor(services()->makeProcessor()) {}

Project::~Project() = default;

// An equal value changes nothing and emits nothing. Otherwise the member is replaced before the
// signal goes out, so a slot reading the property sees the new value. The result lets a setter
// emit further signals on a real change only.
template <class T, class Signal>
bool Project::assign(T& member, T value, Signal signal) {
    if (member == value)
        return false;
    member = std::move(value);
    emit(this->*signal)();
    return true;
}

// Depends on the id alone, so a project's folder can be worked out before anything of it is on
// disk.
std::filesystem::path Project::projectFolder(const QUuid& id) {
    return Dependencies::get<ProjectFolderProviderKey>()->path() / uuidText(id);
}

// MARK: - Construction

ProjectRef Project::make(VideoSourcesRef videoSources, std::shared_ptr<StillsSourceManager> stillsSources,
                         std::optional<std::string> importName, std::optional<Booking> booking) {
    if (!videoSources && !stillsSources)
        logFatalError("Project must have video or stills");
    // Held by a shared_ptr from the start, as finishInit hands out weak pointers to the project.
    // The constructor is called directly because make_shared could not reach it if it is not
    // public.
    ProjectRef project(new Project());
    project->m_id = QUuid::createUuid();
    project->m_projectPath = projectFolder(project->m_id);
    project->m_importName = importName ? std::move(importName) : std::optional(randomProjectName());
    project->m_booking = std::move(booking);
    project->m_created = project->m_clock->now();
    if (videoSources) {
        project->setVideoSources(videoSources);
        for (const auto& source : videoSources->sources()) {
            // The flag is cleared after the sort, so the initial order by file name does not count
            // as a reordering.
            source->sortClipsByFileName();
            source->setDidReorderClips(false);
        }
    }
    if (stillsSources)
        project->setStillsSources(std::move(stillsSources));
    project->finishInit();
    return project;
}

// Last step of make and decode, run once a shared_ptr owns the project. The processor gets the
// project before its steps are added. Filmers and problems are worked out while m_didInit is still
// false, so setters called on the way ask for no save. A requestSave before setUpSaveObserver
// would be dropped.
void Project::finishInit() {
    m_processor->setProject(weak_from_this());
    m_processor->addProcessSteps();
    std::weak_ptr<Project> weak = weak_from_this();
    // The project owns the manager and the manager holds this callback: a strong pointer here
    // would be a cycle, and the project would never be freed.
    m_stillsSources->setRequestSave([weak] {
        if (auto p = weak.lock(); p && p->m_didInit)
            p->requestSave();
    });
    assignFilmersFromQRCodes();
    recomputeProblems();
    setUpSaveObserver();
    m_didInit = true;
    registerLive();
}

void Project::registerLive() {
    auto& list = liveProjects();
    // Gone projects are dropped once the list has doubled since it was last cleared of them: a load of n
    // projects registers them in O(n), where a pass on every registration made it O(n^2).
    static std::size_t clearedAt = 0;
    // With clearedAt at 0 the first pass comes at 16 entries. If all 16 are still alive, the next
    // comes at 2 * 16 + 16 = 48; if none is, again at 16.
    if (list.size() >= 2 * clearedAt + 16) {
        std::erase_if(list, [](const std::weak_ptr<Project>& p) { return p.expired(); });
        clearedAt = list.size();
    }
    list.push_back(weak_from_this());
}

// Goes round the throttle and saves at once, in the calling thread. Projects without an unsaved
// change are not written. A failure is handled in saveIfStillWanted, so one project that cannot be
// saved does not keep the others from being tried.
void Project::flushPendingSaves() {
    for (const auto& weak : liveProjects())
        if (auto p = weak.lock(); p && p->m_unsavedChange)
            p->saveIfStillWanted();
}

// MARK: - Setters

void Project::saveRequestFromSetter() {
    // False while decode fills the fields, so reading a file does not cause it to be written
    // again.
    if (m_didInit)
        requestSave();
}

void Project::setImportName(std::optional<std::string> v) {
    if (assign(m_importName, std::move(v), &Project::importNameChanged))
        emit nameChanged();
}

// Equality is judged by content, but the new object is taken in either case: later edits must
// reach the object the caller holds. Only a difference in content is announced. Processing is
// started unless the processor already has its sequential task.
void Project::setVideoSources(VideoSourcesRef v) {
    const bool equal = (!m_videoSources && !v) || (m_videoSources && v && m_videoSources->equals(*v));
    m_videoSources = std::move(v);
    if (!equal)
        emit videoSourcesChanged();
    if (m_videoSources && !m_processor->hasSequentialProcessingTask())
        m_processor->startSequentialProcessing();
}

// Compared by pointer, unlike the video sources. The save callback sits on the manager, so a
// manager set after initialisation needs it again; before that, finishInit installs it. The
// argument must not be null, as the manager is used unchecked.
void Project::setStillsSources(std::shared_ptr<StillsSourceManager> v) {
    assign(m_stillsSources, std::move(v), &Project::stillsSourcesChanged);
    if (m_didInit) {
        std::weak_ptr<Project> weak = weak_from_this();
        m_stillsSources->setRequestSave([weak] {
            if (auto p = weak.lock(); p && p->m_didInit)
                p->requestSave();
        });
    }
}

void Project::setOverrideProcessingSettings(std::optional<ImageRenderConfig> v) {
    assign(m_overrideProcessingSettings, std::move(v), &Project::overrideProcessingSettingsChanged);
}

// The signal depends on a change, the save request does not: it is made even for an equal value,
// and the throttle merges such requests.
void Project::setRenderedInfo(std::optional<RenderedInfo> v) {
    if (m_renderedInfo.assign(std::move(v)))
        emit renderedInfoChanged();
    saveRequestFromSetter();
}

void Project::setInitialRenderedInfo(std::optional<RenderedInfo> v) {
    if (m_initialRenderedInfo.assign(std::move(v)))
        emit initialRenderedInfoChanged();
}

void Project::setProjectErrors(std::vector<ProjectError> v) {
    if (assign(m_projectErrors, std::move(v), &Project::projectErrorsChanged))
        emit listStateChanged();
}

// The follow-up work runs only when the value really changes, and after both signals. It also runs
// during decode when the file says the project is approved.
void Project::setApproved(bool v) {
    if (assign(m_approved, v, &Project::approvedChanged)) {
        emit listStateChanged();
        approvalDidChange();
    }
}

void Project::setApprovedAt(std::optional<Date> v) { assign(m_approvedAt, v, &Project::approvedAtChanged); }

void Project::setFavourite(bool v) {
    assign(m_favourite, v, &Project::favouriteChanged);
    saveRequestFromSetter();
}

void Project::setFavouriteComment(std::optional<std::string> v) {
    assign(m_favouriteComment, std::move(v), &Project::favouriteCommentChanged);
    saveRequestFromSetter();
}

void Project::setUploadStartedAt(std::optional<Date> v) {
    if (assign(m_uploadStartedAt, v, &Project::uploadStartedAtChanged))
        emit listStateChanged();
    saveRequestFromSetter();
}

void Project::setUploadFinishedAt(std::optional<Date> v) {
    if (assign(m_uploadFinishedAt, v, &Project::uploadFinishedAtChanged))
        emit listStateChanged();
    saveRequestFromSetter();
}

void Project::setProcessingFinishedAt(std::optional<Date> v) {
    assign(m_processingFinishedAt, v, &Project::processingFinishedAtChanged);
    saveRequestFromSetter();
    // The id, not the name: the name may be the customer's, and info lines leave the machine.
    VLM_LOGI(fmt::format("Processing finished at {} for {}", v ? dateDescription(*v) : std::string("never"),
                         uuidText(m_id)));
}

void Project::setRequestedItemToShow(std::optional<EditItemToShow> v) {
    assign(m_requestedItemToShow, std::move(v), &Project::requestedItemToShowChanged);
}

void Project::setManuallyExcludeFromTV(bool v) {
    assign(m_manuallyExcludeFromTV, v, &Project::manuallyExcludeFromTVChanged);
    saveRequestFromSetter();
}

// The id is replaced first, as the pruning compares the stored names with the ids now set.
void Project::setFilmerSelfieId(std::optional<std::int64_t> v) {
    assign(m_filmerSelfieId, v, &Project::filmerSelfieIdChanged);
    forgetOtherFilmerNames();
    saveRequestFromSetter();
}

void Project::setFilmerVideographerId(std::optional<std::int64_t> v) {
    assign(m_filmerVideographerId, v, &Project::filmerVideographerIdChanged);
    forgetOtherFilmerNames();
    saveRequestFromSetter();
}

// Keeps names of the two current filmers only. An empty optional is unequal to every id, so an
// unset filmer keeps nothing: with selfie id 7, no videographer and names for 7 and 9, the entry
// for 9 goes.
void Project::forgetOtherFilmerNames() {
    std::erase_if(m_filmerNames, [this](const auto& entry) {
        return entry.first != m_filmerSelfieId && entry.first != m_filmerVideographerId;
    });
}

void Project::setJumpClaimId(std::optional<QUuid> v) { assign(m_jumpClaimId, v, &Project::jumpClaimIdChanged); }

void Project::setDidManuallyClearBooking(bool v) {
    assign(m_didManuallyClearBooking, v, &Project::didManuallyClearBookingChanged);
}

void Project::setBooking(std::optional<Booking> v) {
    if (m_booking == v)
        return;
    // The new booking is in place before the signals and didSetBooking run; the old one is handed
    // on, since the member no longer has it.
    auto previous = std::exchange(m_booking, std::move(v));
    emit bookingChanged();
    emit nameChanged();
    didSetBooking(previous);
}

// One folder for each rendered information's uuid, so the files of two generations do not mix.
// Without rendered information there is no such folder, and callers have to handle the empty
// result.
std::optional<std::filesystem::path> Project::rendersFolder() const {
    if (!m_renderedInfo)
        return std::nullopt;
    return m_projectPath / "renders" / uuidText(m_renderedInfo->uuid);
}

std::optional<std::filesystem::path> Project::photosFolder() const {
    if (!m_renderedInfo)
        return std::nullopt;
    return m_projectPath / "photos" / uuidText(m_renderedInfo->uuid);
}

// MARK: - File

ProjectRef Project::fromJson(const nlohmann::json& json) {
    // The document is const and nothing was taken from it beforehand, so its members are copied.
    return decode(json, nullptr, {});
}

// A large member can arrive in three ways: already taken out by the reader, moved out of the
// document, or copied from it. When movable is not null it must be the same document as json; a
// member moved from it must not be read again. Whatever is required and missing or malformed
// throws, and the unfinished project is released with its pointer.
ProjectRef Project::decode(const nlohmann::json& json, nlohmann::json* movable, TakenMembers taken) {
    if (!json.is_object())
        throw DecodingError("Expected a project object");
    JsonReader r(json, coding, "Project");
    // Checked before any other member, so a file of another version reports that, not some key it
    // happens to lack.
    if (r.required<std::int64_t>("version") != 2)
        throw Fail(Fail::Case::incompatibleVersion);
    ProjectRef p(new Project());
    p->m_id = r.required<QUuid>("id");
    // Taken from the id in the file, not from the folder it was read in: a project found in a
    // folder with another name saves into the folder named after its id.
    p->m_projectPath = projectFolder(p->m_id);
    p->m_created = projectDate::required(r, "created");
    p->setJumpClaimId(r.optional<QUuid>("jumpClaimId"));
    // The key has to be present even when there is no rendered information, for which toJson
    // writes null. A member the reader took is no longer in the document, so it is looked for
    // there too.
    if (!json.contains("renderedInfo") && !taken.renderedInfo)
        throw DecodingError("No value for key \"renderedInfo\"");
    // Decoded when first used.
    for (auto [key, slot, text] :
         {std::tuple{"renderedInfo", &p->m_renderedInfo, &taken.renderedInfo},
          std::tuple{"initialRenderedInfo", &p->m_initialRenderedInfo, &taken.initialRenderedInfo}}) {
        // Text taken by the reader comes first, since the document then has no such member.
        if (*text) {
            slot->setText(std::move(**text), key);
            continue;
        }
        if (!r.find(key))
            continue;
        if (movable)
            slot->setJson(std::move((*movable)[key]), key);
        else
            slot->setJson(json.at(key), key);
    }
    // Undoes storedName; text that is not in the stored form is used as it stands.
    if (auto name = r.optional<std::string>("importName"))
        p->setImportName(nameFromStored(*name).value_or(*name));
    p->setFilmerSelfieId(r.optional<std::int64_t>("filmerSelfieId"));
    p->setFilmerVideographerId(r.optional<std::int64_t>("filmerVideographerId"));
    // Only shown while the filmers' list cannot be had: an entry that cannot be read is left out, not the
    // jump.
    if (const auto* names = r.find("filmerNames"); names && names->is_object())
        for (const auto& [key, value] : names->items()) {
            std::int64_t id = 0;
            const auto end = key.data() + key.size();
            // The number must reach the end of the key: "12" is read as 12, while "12a" stops at
            // the "a" and the entry is left out with a warning.
            if (value.is_string() && !key.empty() && std::from_chars(key.data(), end, id).ptr == end)
                p->m_filmerNames[id] = text::shownText(value.get<std::string>(), "Filmer name");
            else
                VLM_LOGW("Filmer name not read in " + uuidText(p->m_id) + ": " +
                         text::shownText(key, "Filmer id"));
        }
    // Needed again after the names are in: the calls from the two id setters above ran while the
    // map was still empty. It drops names the file holds for any other id.
    p->forgetOtherFilmerNames();
    if (const auto* v = r.find("booking"))
        p->setBooking(Booking::fromJson(*v, coding));
    // Set after the booking, so the stored flag has the last word over anything didSetBooking does
    // to it.
    p->setDidManuallyClearBooking(r.optional<bool>("didManuallyClearBooking").value_or(false));
    p->setManuallyExcludeFromTV(r.optional<bool>("exclude_from_tv").value_or(false));
    p->setApproved(r.required<bool>("approved"));
    p->setFavourite(r.optional<bool>("favourite").value_or(false));
    p->setFavouriteComment(r.optional<std::string>("favouriteComment"));
    p->setUploadStartedAt(projectDate::optional(r, "uploadStartedAt"));
    p->setUploadFinishedAt(projectDate::optional(r, "uploadFinishedAt"));
    p->setProcessingFinishedAt(projectDate::optional(r, "processingFinishedAt"));
    // Set after setApproved, whose follow-up work may run during decode: the stored date, or its
    // absence, wins.
    p->setApprovedAt(projectDate::optional(r, "approvedAt"));
    // A record taken by the reader spares the way through JSON values. Without one, the member is
    // decoded from the document, and a project without video has neither.
    if (taken.videoSources)
        p->setVideoSources(VideoSources::fromRecord(std::move(*taken.videoSources)));
    else if (const auto* v = r.find("videoSources"))
        p->setVideoSources(VideoSources::fromJson(*v));
    p->setStillsSources(StillsSourceManager::fromJson(r.requiredValue("stillsSources")));
    if (const auto* v = r.find("overrideProcessingSettings")) {
        // The library's own exception does not tell which member was being read, so it is wrapped
        // with the member's name.
        try {
            p->setOverrideProcessingSettings(v->get<ImageRenderConfig>());
        } catch (const nlohmann::json::exception& e) {
            throw DecodingError(std::string("overrideProcessingSettings: ") + e.what());
        }
    }
    if (const auto* v = r.find("pendingJumpRemovals")) {
        if (!v->is_array())
            throw DecodingError("pendingJumpRemovals: expected an array");
        for (const auto& claim : *v) {
            // Text that is no UUID and a value that is no string both end as the null UUID, so one
            // check covers them. Unlike a filmer name, a bad entry here fails the whole project.
            const auto id = claim.is_string() ? QUuid::fromString(QString::fromStdString(claim.get<std::string>()))
                                              : QUuid();
            if (id.isNull())
                throw DecodingError("pendingJumpRemovals: expected UUIDs");
            p->m_pendingJumpRemovals.push_back(id);
        }
    }
    if (const auto* notes = r.find("rendersUnderWay"))
        p->readRendersUnderWay(*notes);
    // What the render service finished after the last run ended is known before the steps look at the movies.
    const bool settled = p->settleRendersLeftUnderWay();
    p->finishInit();
    // Has to wait until finishInit is done: requestSave does nothing before the save observer is
    // active.
    if (settled)
        p->requestSave();
    // Removals that failed in an earlier run are tried again.
    for (const auto& claim : p->m_pendingJumpRemovals) {
        // The project and the claim are parameters, not captures: a coroutine's parameters live in
        // its frame, while this lambda object is gone at the end of the statement. The parameter
        // self also keeps the project alive until the removal ends.
        [](ProjectRef self, QUuid claim) -> QCoro::Task<void> {
            auto remove = self->removeJump(claim, std::nullopt);
            co_await std::move(remove);
        }(p, claim);
    }
    return p;
}

void Project::readRendersUnderWay(const nlohmann::json& notes) {
    // A note that cannot be read is left out (logged): its movie, if the service finished it, is taken as found.
    if (!notes.is_array()) {
        VLM_LOGW("Renders under way not read in " + uuidText(m_id) + ": not a list");
        return;
    }
    // One try for each note, so a bad one costs only itself. The generation, the render type and
    // the music flag are required; the music length and the earlier movie may be absent.
    for (const auto& n : notes) {
        try {
            RenderUnderWay note;
            note.generation = QUuid::fromString(QString::fromStdString(n.at("generation").get<std::string>()));
            if (note.generation.isNull())
                throw DecodingError("generation: expected a UUID");
            note.type = n.at("renderType").get<RenderType>();
            note.withoutMusic = n.at("withoutMusic").get<bool>();
            if (const auto seconds = n.find("musicSeconds"); seconds != n.end())
                note.musicSeconds = seconds->get<double>();
            // All four numbers or none: if one is missing, at() throws and the whole note is left
            // out.
            if (const auto before = n.find("movieBefore"); before != n.end())
                note.movieBefore = FileIdentity{before->at("device").get<std::uint64_t>(), before->at("inode").get<std::uint64_t>(),
                                                before->at("size").get<std::int64_t>(), before->at("modified").get<std::int64_t>()};
            // Comes last, so a note that failed halfway never gets into the list.
            m_rendersUnderWay.push_back(std::move(note));
        } catch (const std::exception& e) {
            VLM_LOGW("A render under way not read in " + uuidText(m_id) + ": " + text::shownText(e.what(), "Error"));
        }
    }
}

// Counterpart of decode: a key that decode requires has to be written here in all cases, or the
// project could not be loaded again. Optional members without a value are mostly left out.
nlohmann::json Project::toJson() const {
    JsonWriter w(coding);
    w.set("id", uuidText(m_id));
    w.set("version", 2);
    projectDate::write(w, "created", m_created);
    if (m_jumpClaimId)
        w.set("jumpClaimId", uuidText(*m_jumpClaimId));
    // Written as null when there is none, because decode refuses a file without this key.
    w.set("renderedInfo", m_renderedInfo.toJson().value_or(nullptr));
    if (auto initial = m_initialRenderedInfo.toJson())
        w.set("initialRenderedInfo", std::move(*initial));
    if (m_importName)
        w.set("importName", storedName(*m_importName));
    if (m_videoSources)
        w.set("videoSources", m_videoSources->toJson());
    w.set("stillsSources", m_stillsSources->toJson());
    if (m_overrideProcessingSettings)
        w.set("overrideProcessingSettings", nlohmann::json(*m_overrideProcessingSettings));
    w.setOptional("filmerSelfieId", m_filmerSelfieId);
    w.setOptional("filmerVideographerId", m_filmerVideographerId);
    if (!m_filmerNames.empty()) {
        nlohmann::json filmerNames = nlohmann::json::object();
        // JSON keys are strings, so an id goes out as decimal text, 42 as "42", which decode
        // parses back.
        for (const auto& [id, name] : m_filmerNames)
            filmerNames[std::to_string(id)] = name;
        w.set("filmerNames", std::move(filmerNames));
    }
    if (m_booking)
        w.set("booking", m_booking->toJson(coding));
    w.set("didManuallyClearBooking", m_didManuallyClearBooking);
    w.set("approved", m_approved);
    w.set("favourite", m_favourite);
    w.set("favouriteComment", m_favouriteComment ? nlohmann::json(*m_favouriteComment) : nlohmann::json(nullptr));
    projectDate::write(w, "uploadStartedAt", m_uploadStartedAt);
    projectDate::write(w, "uploadFinishedAt", m_uploadFinishedAt);
    projectDate::write(w, "processingFinishedAt", m_processingFinishedAt);
    projectDate::write(w, "approvedAt", m_approvedAt);
    w.set("exclude_from_tv", m_manuallyExcludeFromTV);
    // Left out when empty; decode takes an absent list as no renders under way.
    if (!m_rendersUnderWay.empty()) {
        nlohmann::json notes = nlohmann::json::array();
        for (const auto& note : m_rendersUnderWay) {
            nlohmann::json n{{"generation", uuidText(note.generation)}, {"renderType", note.type}, {"withoutMusic", note.withoutMusic}};
            if (note.musicSeconds)
                n["musicSeconds"] = *note.musicSeconds;
            if (const auto& before = note.movieBefore)
                n["movieBefore"] = {{"device", before->device}, {"inode", before->inode}, {"size", before->size},
                                    {"modified", before->modified}};
            notes.push_back(std::move(n));
        }
        w.set("rendersUnderWay", std::move(notes));
    }
    if (!m_pendingJumpRemovals.empty()) {
        nlohmann::json claims = nlohmann::json::array();
        for (const auto& claim : m_pendingJumpRemovals)
            claims.push_back(uuidText(claim));
        w.set("pendingJumpRemovals", std::move(claims));
    }
    return w.take();
}

// File names and the import name are escaped above; any other text that is not UTF-8 is written with
// replacement characters rather than failing every later save.
std::string Project::encoded() const {
    return toJson().dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

// MARK: - Saving

void Project::setUpSaveObserver() { m_saveObserverActive = true; }

// Throttles saves: the first request saves on the next turn of the main loop, and later ones
// within the interval are merged into one save at its end. Requests are dropped until finishInit
// has made the observer active.
void Project::requestSave() {
    if (!m_saveObserverActive)
        return;
    // Set before the throttle is looked at, so flushPendingSaves and saveBeforeWork see the change
    // while it still waits for a timer.
    m_unsavedChange = true;
    if (m_throttleOpen) {
        m_saveRequestedInWindow = true;
        return;
    }
    // The first request of an interval passes on the next turn of the main loop and opens the interval.
    m_throttleOpen = true;
    m_saveRequestedInWindow = false;
    std::weak_ptr<Project> weak = weak_from_this();
    m_saveTimer = m_clock->schedule(Clock::Duration::zero(), [weak] {
        auto p = weak.lock();
        if (!p)
            return;
        p->saveIfStillWanted();
        // The interval is counted from the first save, not from the request. The callbacks hold
        // weak pointers, so a waiting timer does not keep the project alive.
        p->m_saveTimer = p->m_clock->schedule(saveThrottle, [weak] {
            if (auto p = weak.lock())
                p->throttleWindowEnded();
        });
    });
}

// Without a request during the interval the throttle closes, and the next request saves promptly
// again. With one, it saves and starts another interval, so steady changes lead to one save for
// each interval.
void Project::throttleWindowEnded() {
    if (!m_saveRequestedInWindow) {
        m_throttleOpen = false;
        m_saveTimer.reset();
        return;
    }
    // Cleared before the save: a request made by a slot during the save then counts for the next
    // interval and is not lost.
    m_saveRequestedInWindow = false;
    saveIfStillWanted();
    std::weak_ptr<Project> weak = weak_from_this();
    m_saveTimer = m_clock->schedule(saveThrottle, [weak] {
        if (auto p = weak.lock())
            p->throttleWindowEnded();
    });
}

// True when save() did not throw. That includes a deleted project, for which save() writes
// nothing, so a caller that needs the project to exist checks m_deleted as well.
bool Project::saveIfStillWanted() {
    bool saved = false;
    try {
        save();
        saved = true;
    } catch (const std::exception& e) {
        // The change stays in memory and unsaved; the file keeps its previous content.
        const auto reason = saveFailureReason(e);
        // Compared before setSaveFailure replaces the old reason. Retries that fail for the same
        // reason therefore do not repeat the error in the log.
        if (reason != m_saveFailure)
            VLM_LOGE(fmt::format("Unable to save project {} - {}", uuidText(m_id), e.what()));
        setSaveFailure(reason);
        scheduleSaveRetry();
    }
    // Woken after success and failure alike; a waiter decides for itself whether to go on waiting.
    wakeSaveWaiters();
    return saved;
}

// Awaited in saveBeforeWork: resumes at the next wakeSaveWaiters.
struct Project::SaveStateChange {
    // A plain pointer is enough, since the waiting coroutine holds a shared_ptr to the project in
    // its frame.
    Project* project;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter) { project->m_saveWaiters.push_back(waiter); }
    void await_resume() const noexcept {}
};

void Project::wakeSaveWaiters() {
    // Posted, not resumed here: a waiter goes on with work of its own, which must not run inside a save.
    for (const auto waiter : std::exchange(m_saveWaiters, {}))
        postToMain([waiter] { waiter.resume(); });
}

// An empty reason means the trouble is over: it ends the retries and puts the delay back to its
// first value. Moving from one reason to another keeps the delay reached so far. An unchanged
// state returns early, so listeners hear about real changes only.
void Project::setSaveFailure(std::optional<std::string> reason) {
    if (reason == m_saveFailure)
        return;
    if (!reason) {
        if (!m_deleted)
            VLM_LOGI(fmt::format("Saved project {} after a failed save", uuidText(m_id)));
        m_saveRetryTimer.reset();
        m_saveRetryDelay = saveRetryFirst;
    }
    m_saveFailure = std::move(reason);
    emit saveProblemChanged();
    postNotification(saveProblemChangedNotification, this);
}

// At most one retry waits at a time; a throttled save that fails meanwhile adds no second timer
// and does not move the first.
void Project::scheduleSaveRetry() {
    if (m_saveRetryTimer)
        return;
    std::weak_ptr<Project> weak = weak_from_this();
    m_saveRetryTimer = m_clock->schedule(m_saveRetryDelay, [weak] {
        auto p = weak.lock();
        if (!p)
            return;
        // The timer is dropped and the delay doubled before the save, because a save that fails
        // schedules the next retry from in there. With a first delay d the waits are d, 2d, 4d and
        // so on, up to saveRetryLongest.
        p->m_saveRetryTimer.reset();
        p->m_saveRetryDelay = std::min<Clock::Duration>(p->m_saveRetryDelay * 2, saveRetryLongest);
        p->saveIfStillWanted();
    });
}

// Derived from the failure on each call, so it is empty again as soon as a save succeeds.
std::optional<std::string> Project::saveProblem() const {
    if (!m_saveFailure)
        return std::nullopt;
    auto text = "Not saved: " + *m_saveFailure;
    if (m_approvalAwaitsSave)
        text += ". The approval waits until it is saved";
    return text;
}

// True when the project still exists and no save failure stands in the way of the work. Both self
// and stillWanted live in the coroutine's frame, so they last through the waits. With nothing
// unsaved it finishes without saving; otherwise it tries at once instead of waiting for the
// throttle.
QCoro::Task<bool> Project::saveBeforeWork(std::function<bool()> stillWanted) {
    auto self = shared_from_this();
    if (!m_unsavedChange && !m_saveFailure)
        co_return !m_deleted;
    if (saveIfStillWanted())
        co_return !m_deleted;
    for (;;) {
        // Resumed after the next save attempt, whoever made it. While attempts go on failing the
        // loop waits again, unless the project was deleted or the work is no longer wanted.
        co_await SaveStateChange{this};
        if (m_deleted || !stillWanted())
            co_return false;
        if (!m_saveFailure)
            co_return true;
    }
}

// Throws on failure. The text is complete before the disk is touched, and the flags change only
// after the write, so a failed save leaves the change marked as unsaved.
void Project::save() {
    // Writing now would create the folder of a deleted project again. Clearing the failure also
    // stops its retries.
    if (m_deleted) {
        setSaveFailure(std::nullopt);
        return;
    }
    const std::string bytes = encoded();
    std::filesystem::create_directories(m_projectPath);
    writeFileWhole(m_projectPath / fileName, bytes);
    m_unsavedChange = false;
    // The file holds the approval, if any, from now on.
    m_approvalAwaitsSave = false;
    ++m_saveCount;
    setSaveFailure(std::nullopt);
    // Built here and copied into the callback, which therefore does not need the project to live
    // until it runs. The flush lets a process reading this output see the line without delay.
    const std::string line = "did save project: " + uuidText(m_id) + "\n";
    postToMain([line] {
        std::fputs(line.c_str(), stdout);
        std::fflush(stdout);
    });
}

// MARK: - Loading

namespace {

// A larger buffer, read for an unusually large project file, is given back after it.
constexpr std::size_t kKeptBufferBytes = 1 << 20;

// A project file as read: the document, less the members taken.
struct ProjectFile {
    nlohmann::json json;
    Project::TakenMembers taken;
};

// The parsed "project2.json" of a folder; none without one. Throws what reading or parsing throws.
std::optional<ProjectFile> readProjectFile(const std::filesystem::path& folder) {
    // One buffer per reading thread, the parser's padding after the bytes: a load of many projects reads
    // them all without a new buffer, a copy into a padded one or first touches of fresh memory each.
    thread_local std::string buffer;
    // Runs on every way out, exceptions included. Swapping with an empty string gives the memory
    // back, which clear() would not do: the limit is 1 MiB, so after a 3 MiB file the buffer is
    // freed, after a 200 KiB one usually kept.
    struct Bounded {
        ~Bounded() {
            if (buffer.capacity() > kKeptBufferBytes)
                std::string().swap(buffer);
        }
    } bounded;
    if (!readRegularFile(folder / Project::fileName, Project::maxFileBytes, buffer, json::kFastPadding))
        return std::nullopt;
    // Taken before the padding is added, so the parser is told the length of the file alone. The
    // view below is made after the append, which may move the buffer.
    const std::size_t length = buffer.size();
    buffer.append(json::kFastPadding, '\0');
    const std::string_view bytes(buffer.data(), length);
    ProjectFile file;
    // The video sources and the rendered information (each a copy of every clip) are taken here, on the
    // reading thread, without making their JSON values: those are most of what building and freeing a
    // document costs. Anything unusual about them, or about the document, goes the usual way.
    const bool fast = json::withFastElementPadded(bytes, [&](const simdjson::dom::element& root) {
        simdjson::dom::object object;
        // Converted as it is; decode then rejects it as not being a project object.
        if (root.get_object().get(object) != simdjson::SUCCESS) {
            file.json = json::fromElement(root);
            return;
        }
        // Counted in a pass of its own, because a member may be taken only if its key occurs once.
        // Otherwise an earlier value could be taken and win over the last one, which is the one
        // that counts.
        std::map<std::string_view, int> counts;
        for (const auto member : object)
            ++counts[member.key];
        auto& taken = file.taken;
        nlohmann::json members = nlohmann::json::object();
        auto& map = members.get_ref<nlohmann::json::object_t&>();
        for (const auto [key, value] : object) {
            if (counts[key] == 1) {
                // If the record cannot be read, the field stays empty and the member goes into the
                // document like any other, for decode to read the usual way.
                if (key == "videoSources" && (taken.videoSources = VideoSources::readRecord(value)))
                    continue;
                auto* text = key == "renderedInfo"          ? &taken.renderedInfo
                             : key == "initialRenderedInfo" ? &taken.initialRenderedInfo
                                                            : nullptr;
                // Only an object is kept as text. A null goes into the document, where decode
                // needs to find the renderedInfo key.
                if (text && value.is_object()) {
                    *text = simdjson::to_string(value);
                    continue;
                }
            }
            // A repeated key keeps its last value, as in json::parseFast.
            map.insert_or_assign(std::string(key), json::fromElement(value));
        }
        file.json = std::move(members);
    });
    if (!fast)
        file.json = json::parseFast(bytes);
    return file;
}

void logUnloadable(const std::filesystem::path& folder, const std::string& error) {
    // The folder stays as it is for a person to look at.
    VLM_LOGE(fmt::format("Unable to load {} - {}", folder.filename().string(), error));
}

} // namespace

// Null stands for a folder without a project file as well as for one that could not be loaded;
// only the second is logged.
ProjectRef Project::from(const std::filesystem::path& folder) {
    try {
        auto file = readProjectFile(folder);
        if (!file)
            return nullptr;
        return decode(file->json, &file->json, std::move(file->taken));
    } catch (const std::exception& e) {
        logUnloadable(folder, e.what());
        return nullptr;
    }
}

// What reading one entry gave. With folder false the entry is passed over; with an error it is
// logged as unloadable; with neither error nor file it has no project and is skipped silently.
struct Project::ReadFolders::Read {
    bool folder = false;
    std::optional<ProjectFile> file;
    std::string error;
};

// These are defined below Read because moving or destroying the vector of reads needs the complete
// type.
Project::ReadFolders::ReadFolders() = default;
Project::ReadFolders::ReadFolders(ReadFolders&&) noexcept = default;
Project::ReadFolders& Project::ReadFolders::operator=(ReadFolders&&) noexcept = default;
Project::ReadFolders::~ReadFolders() = default;

namespace {

Project::ReadFolders listFolders() {
    Project::ReadFolders read;
    read.entries = lsUnsorted(Dependencies::get<ProjectFolderProviderKey>()->path());
    // One slot for each entry, made before any thread starts: readers then write to separate
    // elements of a vector that no longer grows.
    read.reads.resize(read.entries.size());
    return read;
}

// Standard exceptions are turned into a result here. This runs on helper threads, and an exception
// leaving a thread's function would end the process.
void readFolder(const std::filesystem::path& entry, Project::ReadFolders::Read& out) {
    // The entry is not looked at first: the project file's open walks the same path, and an entry that is no
    // folder has no project file. Only when the read fails is the entry's kind asked, so that a stray file in
    // the projects folder is passed over without a word.
    try {
        out.file = readProjectFile(entry);
        out.folder = true;
        // Nothing saves before the load ends: a temporary beside the file is what a killed save left.
        if (out.file)
            removeWriteTemporaries(entry, '.' + std::string(Project::fileName));
    } catch (const std::exception& e) {
        std::error_code ec;
        // The overload with an error code does not throw; an entry whose kind cannot be told
        // counts as no folder.
        if (!std::filesystem::is_directory(entry, ec))
            return;
        out.folder = true;
        out.error = e.what();
    }
}

// Reads the folders on the other CPUs, in folder order, while the caller makes projects; a caller waiting for
// a folder not read yet reads the next one itself, so no CPU idles.
class ReadAhead {
public:
    explicit ReadAhead(Project::ReadFolders& read) : m_read(read), m_done(read.entries.size(), false) {
        // One reader fewer than the smaller of folders and CPUs, as the caller reads too: 40
        // folders on 8 CPUs give 7 helpers, 3 folders give 2. With no folders nothing is
        // subtracted, which would wrap the unsigned count around.
        const std::size_t helpers = std::min(m_done.size(), static_cast<std::size_t>(usableCpus())) - (m_done.empty() ? 0 : 1);
        for (std::size_t t = 0; t < helpers; ++t)
            m_helpers.emplace_back([this] {
                while (readNext()) {
                }
            });
    }
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;
    ~ReadAhead() { finish(); }

    // Returns once entry i has been read. The lock is let go before the caller reads an entry
    // itself, so helpers can report theirs meanwhile; then i is checked again.
    void waitFor(std::size_t i) {
        for (;;) {
            {
                std::unique_lock lock(m_mutex);
                if (m_done[i])
                    return;
                // All entries have been claimed by now and the caller has finished its own, so a
                // helper is reading i and will signal it. The predicate covers signals for other
                // entries.
                if (m_next >= m_done.size()) {
                    m_changed.wait(lock, [&] { return bool(m_done[i]); });
                    return;
                }
            }
            readNext();
        }
    }

    // May be called twice: the list is cleared, so the destructor finds nothing to join after
    // loadAll has called this. Joining before the members go matters, as helpers use the mutex and
    // the results.
    void finish() {
        for (auto& helper : m_helpers)
            helper.join();
        m_helpers.clear();
    }

private:
    bool readNext() {
        // The atomic increment gives an index to one thread only. The counter runs past the end as
        // threads find no more work, hence the comparisons with >=.
        const std::size_t i = m_next++;
        if (i >= m_done.size())
            return false;
        // Read outside the lock, or the threads would take turns. Setting the flag under the mutex
        // afterwards makes the finished result visible to the thread that sees the flag.
        readFolder(m_read.entries[i], m_read.reads[i]);
        std::lock_guard lock(m_mutex);
        m_done[i] = true;
        m_changed.notify_all();
        return true;
    }

    Project::ReadFolders& m_read;
    // Neighbouring flags share a byte in this type, so even writes to different entries need the
    // lock.
    std::vector<bool> m_done; // under m_mutex
    std::atomic<std::size_t> m_next{0};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::thread> m_helpers;
};

} // namespace

// Projects are made on the calling thread while helpers read ahead, so the first ones can be built
// before the last folder has been read.
std::vector<ProjectRef> Project::loadAll(const LoadProgress& progress) {
    ReadFolders read = listFolders();
    ReadAhead ahead(read);
    auto projects = makeAll(read, progress, [&](std::size_t i) { ahead.waitFor(i); });
    // Helpers write into the reads, so they must have ended before the vector is moved to the
    // thread below.
    ahead.finish();
    // Freeing the parsed documents costs nearly as much as decoding them: it happens off the main thread.
    std::thread([reads = std::move(read.reads)] {}).detach();
    return projects;
}

// Calls ready(i) before touching entry i, and ready has to return only when that read is complete.
// Progress is told before the wait and counts finished entries: for 3 folders it reports 0, 1 and
// 2 of 3.
std::vector<ProjectRef> Project::makeAll(ReadFolders& read, const LoadProgress& progress,
                                         const std::function<void(std::size_t)>& ready) {
    std::vector<ProjectRef> projects;
    std::map<QUuid, std::pair<std::size_t, std::string>> byId; // index and folder name
    const auto& entries = read.entries;
    auto& reads = read.reads;
    // Decoding first: clip files are looked at, and orientations read, in one pass once the list is up.
    Clip::DeferredChecks deferredChecks;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& entry = entries[i];
        if (progress)
            progress(i, entries.size());
        ready(i);
        if (!reads[i].folder)
            continue;
        ProjectRef project;
        if (!reads[i].error.empty()) {
            logUnloadable(entry, reads[i].error);
        } else if (auto& file = reads[i].file) {
            // A file that parsed can still fail to decode. The project then stays null and the
            // loop goes on, so one bad file does not stop the load.
            try {
                project = decode(file->json, &file->json, std::move(file->taken));
            } catch (const std::exception& e) {
                logUnloadable(entry, e.what());
            }
        }
        if (!project)
            continue;
        const auto folderName = entry.filename().string();
        const auto found = byId.find(project->id());
        if (found == byId.end()) {
            // Remembers the position in the list, so a later duplicate can take the same place.
            // Positions hold because the list only grows until the sort, after which they are not
            // used.
            byId.emplace(project->id(), std::pair(projects.size(), folderName));
            projects.push_back(std::move(project));
            continue;
        }
        // Both folders stay on disk; the one named after the id is the project's own, else the first listed.
        auto& [index, keptFolder] = found->second;
        // If a folder named "copy" is listed before the one named after the id, the second
        // replaces the first; in the other order "copy" is ignored.
        const bool newIsOwn = folderName == uuidText(project->id());
        // A copy made before keptFolder is overwritten, so the log names the folder that lost.
        const auto ignored = newIsOwn ? keptFolder : folderName;
        if (newIsOwn) {
            projects[index] = std::move(project);
            keptFolder = folderName;
        }
        // The id is read from the map, because the project pointer may have been moved into the
        // list.
        VLM_LOGE(fmt::format("Duplicate project {} in {} and {} - loading {}, ignoring {}", uuidText(found->first),
                             ignored, keptFolder, keptFolder, ignored));
    }
    // Stable, so projects created at the same moment keep the order in which their folders were
    // listed.
    std::stable_sort(projects.begin(), projects.end(),
                     [](const ProjectRef& a, const ProjectRef& b) { return a->created() < b->created(); });
    Clip::checkFiles(deferredChecks.take());
    return projects;
}

} // namespace vlm
