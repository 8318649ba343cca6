/*
 * Gathers what the web service is told about a jump from a project and turns it into JSON. Both
 * factories check that videos and a camera type exist, fill the shared fields, and put the dates
 * in order as the last step, once every date is set. The one that starts from an existing jump
 * also demands a matching claim id and compares the first render with the current one to describe
 * the user's edits. Missing requirements are thrown as JumpUploaderFail before any parameters are
 * built. The toJson methods pass one coding down to nested values, so key style stays uniform,
 * except for the project, whose keys are converted earlier.
 */
#include "Velmora/Models/Uploads/UpdateJumpParams.h"

#include "Platform/Log/Log.h"
#include "RenderTypes/ClipType.h"
#include "VLMAPI/Platform.h"
#include "VLMAPI/WebEnum.h"
#include "VLMHelpers/Defaults.h"

#include <fmt/format.h>

namespace vlm {

std::string JumpUploaderFail::name(Case c) {
    // Has no default label, so compilers that check enum switches can point out a new case without
    // a name. The return after the switch serves values outside the enum.
    switch (c) {
    case Case::notAuthed:
        return "notAuthed";
    case Case::projectDeallocated:
        return "projectDeallocated";
    case Case::noBooking:
        return "noBooking";
    case Case::noJump:
        return "noJump";
    case Case::noProject:
        return "noProject";
    case Case::noRenderId:
        return "noRenderId";
    case Case::noCameraType:
        return "noCameraType";
    case Case::noVideos:
        return "noVideos";
    case Case::noPhotosDirectory:
        return "noPhotosDirectory";
    case Case::jumpNotMarkedAsUploadComplete:
        return "jumpNotMarkedAsUploadComplete";
    case Case::destroyFailed:
        return "destroyFailed";
    case Case::jumpDoesNotMatchProject:
        return "jumpDoesNotMatchProject";
    case Case::photosUnreadable:
        return "photosUnreadable";
    }
    return "unknown";
}

namespace {

std::optional<std::int64_t> filmerFor(CameraType camera, const Project& project) {
    // Handcam footage belongs to the selfie filmer; every other camera type counts as the
    // videographer's. Empty when the project names no such filmer.
    return camera == CameraType::handcam ? project.filmerSelfieId() : project.filmerVideographerId();
}

// The downloadable clip files of the jump, numbered without QR and skip clips.
std::vector<RawFileInfo> downloadFiles(const VideoSources& sources) {
    std::vector<RawFileInfo> files;
    // Counts kept clips only, so the numbers have no gaps. Example: a QR clip, a handcam clip, a
    // skip clip and a videographer clip give "00_Selfie_..." and "01_Videographer_...".
    int n = 0;
    for (const auto& clip : sources.allClips()) {
        if (clip->type() == ClipType::qrCode || clip->type() == ClipType::skip)
            continue;
        const auto camera = clip->sourceCameraType();
        RawFileInfo info;
        info.folderName = clip->file()->folderName();
        info.fileName = clip->file()->fileName();
        info.cameraType = camera;
        // Two digits are a minimum width, so a hundred and first file would be numbered 100. Every
        // camera type other than videographer is labelled Selfie here.
        info.downloadFileName = fmt::format("{:02d}_{}_{}.mp4", n, camera == CameraType::videographer ? "Videographer" : "Selfie",
                                            clipType::shortName(clip->type()));
        files.push_back(std::move(info));
        ++n;
    }
    return files;
}

struct Common {
    // What checkedSources has verified. The sources pointer is borrowed from the project and never
    // null, and is valid only while the project keeps those sources.
    CameraType camera;
    const VideoSources* sources;
};

// Tests for sources first, since the camera type is read from them; a project without either
// therefore reports noVideos.
Common checkedSources(const Project& project) {
    const auto& sources = project.videoSources();
    if (!sources)
        throw JumpUploaderFail(JumpUploaderFail::Case::noVideos);
    const auto camera = sources->firstCameraType();
    if (!camera)
        throw JumpUploaderFail(JumpUploaderFail::Case::noCameraType);
    return {*camera, sources.get()};
}

// Sets everything the two factories share. The uuid, the booking id and the edit analysis are left
// to them, and the dates are copied raw, so putDatesInOrder still has to run.
void fillFromProject(UpdateJumpParams& p, const Project& project, const Common& common) {
    p.computerId = Defaults::computerId.read();
    p.camera = common.camera;
    p.filmerSelfieId = project.filmerSelfieId();
    p.filmerVideographerId = project.filmerVideographerId();
    p.favourite = project.favourite();
    p.favouriteComment = project.favouriteComment().value_or("");
    const auto clips = common.sources->allClips();
    // One censored range in one clip is enough to set this.
    p.isCensored = std::any_of(clips.begin(), clips.end(), [](const ClipRef& c) { return !c->censorRanges().empty(); });
    // Every clip must qualify: a single one with unknown resolution or a width below 3840 makes it
    // false. Height plays no part. For an empty list all_of is true.
    p.canOffer4k = std::all_of(clips.begin(), clips.end(), [](const ClipRef& c) {
        const auto r = c->resolution();
        return r && r->width >= 3840.0;
    });
    p.importedAt = project.created();
    p.processedAt = project.processingFinishedAt();
    p.approvedAt = project.approvedAt();
    p.uploadStartedAt = project.uploadStartedAt();
    p.uploadCompletedAt = project.uploadFinishedAt();
    p.creatorVersion = Platform::identifier();
    p.creatorOs = Platform::osVersion();
    // Keys are converted here, before toJson knows which coding it will be given, so the embedded
    // project is snake case under either key style.
    p.project = withSnakeCaseKeys(project.toJson());
    // The single model and resolution describe the first camera only; the loop below adds one
    // entry for each source.
    if (const auto info = common.sources->firstCameraInfo()) {
        p.cameraModel = info->model;
        p.resolution = info->displayText();
    }
    for (const auto& source : common.sources->sources())
        p.cameraInfos.emplace_back(*source, project);
    p.files = downloadFiles(*common.sources);
}

// The dates never run backwards: each present date is at least the latest one before it.
void putDatesInOrder(UpdateJumpParams& p) {
    // The import date is the fixed start and is never changed itself. Example: imported 10:00,
    // processed 09:50, approval absent, upload started 10:05, completed 10:02 becomes 10:00,
    // 10:00, absent, 10:05, 10:05.
    Date latest = p.importedAt;
    // The order of this list is the order the dates must keep. An absent date stays absent and
    // does not affect those after it.
    for (auto* date : {&p.processedAt, &p.approvedAt, &p.uploadStartedAt, &p.uploadCompletedAt}) {
        if (!*date)
            continue;
        if (**date < latest)
            *date = latest;
        else
            latest = **date;
    }
}

void analyseEdit(UpdateJumpParams& p, const Project& project) {
    const auto& initial = project.initialRenderedInfo();
    const auto& current = project.renderedInfo();
    // Both renders and their sources are needed for a comparison. Without them the edit fields
    // stay unset, which is different from a reported "no change".
    if (!initial || !initial->videoSources || !current || !current->videoSources)
        return;
    const auto initialClips = initial->videoSources->allClips();
    const auto currentClips = current->videoSources->allClips();
    std::vector<std::shared_ptr<InterestPoint>> initialPoints;
    std::vector<std::shared_ptr<InterestPoint>> currentPoints;
    for (const auto& c : initialClips)
        initialPoints.insert(initialPoints.end(), c->interestPoints().begin(), c->interestPoints().end());
    for (const auto& c : currentClips)
        currentPoints.insert(currentPoints.end(), c->interestPoints().begin(), c->interestPoints().end());

    // Looks at the points of the first render only, so a point that could not be placed then still
    // counts after the user has corrected it.
    const bool unable = std::any_of(initialPoints.begin(), initialPoints.end(),
                                    [](const auto& point) { return point->unableToPosition(); });
    p.unableToPositionPoint = unable;
    if (!unable) {
        // The sizes are compared first because this form of std::equal reads the second list up to
        // the length of the first. Clips are compared by value, in order.
        const bool same = initialClips.size() == currentClips.size() &&
                          std::equal(initialClips.begin(), initialClips.end(), currentClips.begin(),
                                     [](const ClipRef& a, const ClipRef& b) { return a->equals(*b); });
        if (same) {
            // Identical clips report firm values, false and 0.0, so "compared and unchanged" can
            // be told from "not compared".
            p.editWasChanged = false;
            p.clipAssignmentChanged = false;
            p.exitAdjustedBy = p.openingAdjustedBy = p.landingAdjustedBy = 0.0;
            return;
        }
    }
    // Differing counts settle the answer at once and keep the loop from running, so the index is
    // valid in both lists. Types are compared by position: the same clips in another order can
    // count as a changed assignment.
    bool typesDiffer = initialClips.size() != currentClips.size();
    for (std::size_t i = 0; !typesDiffer && i < initialClips.size(); ++i)
        typesDiffer = initialClips[i]->type() != currentClips[i]->type();
    p.clipAssignmentChanged = typesDiffer;
    // Answers with the first current point of that type and ignores later ones; without such a
    // point the adjustment stays empty.
    auto adjustment = [&](InterestType type) -> std::optional<double> {
        for (const auto& point : currentPoints)
            if (point->interestType() == type)
                return point->manualAdjustment();
        return std::nullopt;
    };
    p.exitAdjustedBy = adjustment(InterestType::exit);
    p.openingAdjustedBy = adjustment(InterestType::opening);
    p.landingAdjustedBy = adjustment(InterestType::landing);
    bool moved = false;
    // The size of the shift counts, not its direction: -0.3 is a move, 0.05 is not, and a missing
    // adjustment is ignored.
    for (const auto& a : {p.exitAdjustedBy, p.openingAdjustedBy, p.landingAdjustedBy})
        moved = moved || (a && std::abs(*a) > 0.1);
    // Clips can be unequal and still give false here: with the same types in the same order, all
    // points placed and a largest adjustment of 0.05, none of the three conditions holds.
    p.editWasChanged = moved || unable || typesDiffer;
}

} // namespace

CameraInfoParams::CameraInfoParams(const VideoMediaSource& source, const Project& project)
    : camera(source.cameraType()), filmerId(filmerFor(source.cameraType(), project)) {
    if (const auto info = source.cameraInfo()) {
        cameraBrand = info->brand;
        cameraModel = info->model;
        // Width and height are set together or not at all; the casts drop any fraction.
        if (info->resolution) {
            width = static_cast<std::int64_t>(info->resolution->width);
            height = static_cast<std::int64_t>(info->resolution->height);
        }
        fps = info->fps;
    }
}

nlohmann::json CameraInfoParams::toJson(const JsonCoding& coding) const {
    JsonWriter w(coding);
    w.set("camera", enumString(camera));
    w.setOptional("cameraBrand", cameraBrand);
    w.setOptional("cameraModel", cameraModel);
    w.setOptional("width", width);
    w.setOptional("height", height);
    // Goes through the shortest decimal text that stands for the value, so a rate held as a float
    // is written as 59.94 and not as its widened form 59.9399986...
    if (fps)
        w.set("fps", std::stod(fmt::format("{}", *fps)));
    w.setOptional("filmerId", filmerId);
    return w.take();
}

UpdateJumpParams UpdateJumpParams::fromProject(Project& project) {
    const auto& booking = project.booking();
    if (!booking)
        throw JumpUploaderFail(JumpUploaderFail::Case::noBooking);
    const auto common = checkedSources(project);
    UpdateJumpParams p;
    // Asked for only after the booking and the sources have passed their checks, so a project that
    // fails them does not get this far.
    p.uuid = project.ensureJumpClaimId();
    p.bookingId = booking->id;
    fillFromProject(p, project, common);
    // No edit analysis is made on this path, so those fields stay unset.
    putDatesInOrder(p);
    return p;
}

UpdateJumpParams UpdateJumpParams::fromJump(const Jump& jump, Project& project, bool markUploadComplete, Date now) {
    // A project without a claim id is refused like one with a different id; otherwise one jump
    // could be overwritten with another project's data.
    if (!project.jumpClaimId() || *project.jumpClaimId() != jump.uuid) {
        VLM_LOGE("jump & project don't match uuid");
        throw JumpUploaderFail(JumpUploaderFail::Case::jumpDoesNotMatchProject);
    }
    const auto common = checkedSources(project);
    UpdateJumpParams p;
    p.uuid = jump.uuid;
    // Taken from the jump and not from the project, so no booking on the project is needed here
    // and noBooking is not thrown.
    p.bookingId = jump.bookingId;
    fillFromProject(p, project, common);
    // Replaces the project's own finish date. It has to come before the ordering step, which
    // raises it to the upload start if the given time is earlier.
    if (markUploadComplete)
        p.uploadCompletedAt = now;
    analyseEdit(p, project);
    putDatesInOrder(p);
    return p;
}

nlohmann::json UpdateJumpParams::toJson(const JsonCoding& coding) const {
    JsonWriter w(coding);
    w.set("uuid", uuidText(uuid));
    w.set("computerId", uuidText(computerId));
    w.set("camera", enumString(camera));
    w.setOptional("filmerSelfieId", filmerSelfieId);
    w.setOptional("filmerVideographerId", filmerVideographerId);
    w.set("favourite", favourite);
    w.set("favouriteComment", favouriteComment);
    w.set("isCensored", isCensored);
    // Both spellings are written out, since the digit in the name has no upper case to mark where
    // a word begins.
    w.set(coding.keys == KeyStyle::snakeCase ? "can_offer_4k" : "canOffer4k", canOffer4k);
    w.setDate("importedAt", importedAt);
    w.setDate("processedAt", processedAt);
    w.setDate("approvedAt", approvedAt);
    w.setDate("uploadStartedAt", uploadStartedAt);
    w.setDate("uploadCompletedAt", uploadCompletedAt);
    w.set("bookingId", bookingId);
    w.set("creatorVersion", creatorVersion);
    w.set("creatorOs", creatorOs);
    w.set("project", project);
    w.setOptional("cameraModel", cameraModel);
    w.setOptional("resolution", resolution);
    // Built by hand so that each entry is encoded with the caller's coding. With no cameras an
    // empty array is sent and the key is still present.
    auto infos = nlohmann::json::array();
    for (const auto& info : cameraInfos)
        infos.push_back(info.toJson(coding));
    w.set("cameraInfos", std::move(infos));
    w.setOptional("editWasChanged", editWasChanged);
    w.setOptional("unableToPositionPoint", unableToPositionPoint);
    w.setOptional("clipAssignmentChanged", clipAssignmentChanged);
    w.setOptional("exitAdjustedBy", exitAdjustedBy);
    w.setOptional("openingAdjustedBy", openingAdjustedBy);
    w.setOptional("landingAdjustedBy", landingAdjustedBy);
    auto list = nlohmann::json::array();
    for (const auto& file : files)
        list.push_back(file.toJson(coding));
    w.set("files", std::move(list));
    return w.take();
}

nlohmann::json UpdateJumpParamsWrapper::toJson(const JsonCoding& coding) const {
    JsonWriter w(coding);
    w.set("jump", jump.toJson(coding));
    return w.take();
}

// Carries only the uuid and the two favourite fields, so a changed favourite can be sent without
// building the full parameters from a project.
nlohmann::json UpdateJumpFavourite::toJson(const JsonCoding& coding) const {
    JsonWriter w(coding);
    w.set("uuid", uuidText(uuid));
    w.set("favourite", favourite);
    w.set("favouriteComment", favouriteComment);
    return w.take();
}

nlohmann::json UpdateJumpFavouriteWrapper::toJson(const JsonCoding& coding) const {
    JsonWriter w(coding);
    w.set("jump", jump.toJson(coding));
    return w.take();
}

// Walks the whole tree and rewrites object keys at every depth, but no values: {"clipType":
// "someValue"} becomes {"clip_type": "someValue"}.
nlohmann::json withSnakeCaseKeys(const nlohmann::json& value) {
    if (value.is_object()) {
        auto out = nlohmann::json::object();
        // Assigned through the converted key, so if two keys convert to the same text the later
        // one replaces the earlier.
        for (const auto& [key, member] : value.items())
            out[camelToSnake(key)] = withSnakeCaseKeys(member);
        return out;
    }
    if (value.is_array()) {
        auto out = nlohmann::json::array();
        for (const auto& element : value)
            out.push_back(withSnakeCaseKeys(element));
        return out;
    }
    // Strings, numbers, booleans and null end the recursion and are returned as they are.
    return value;
}

} // namespace vlm
