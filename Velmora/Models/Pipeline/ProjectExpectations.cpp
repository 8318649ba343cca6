#include "Velmora/Models/Pipeline/ProjectExpectations.h"

#include "Music/MusicHealth.h"

#include "DZInfo/DZInfoManager.h"
#include "TYHelpers/Dependencies.h"
#include "Velmora/Models/Pipeline/PipelineStep.h"
#include "Velmora/Models/Pipeline/ProjectPipeline.h"
#include "RenderPlanner/RecipeBook.h"
#include "Velmora/Models/Clip/ClipTypeAdditions.h"
#include "Velmora/Models/Project/Project.h"
#include "Velmora/Models/Project/SourceTypes.h"
#include "AnalysisResults/ClipAnalysis.h"
#include "Velmora/Models/Importer/ImportFile.h"

#include <algorithm>
#include <cmath>

namespace vlm {

namespace {

void addOnce(std::vector<ProjectError>& list, const ProjectError& e) {
    if (std::find(list.begin(), list.end(), e) == list.end())
        list.push_back(e);
}

int orderRank(ClipType type) {
    switch (type) {
    case ClipType::introInterview: return 1;
    case ClipType::freefall: return 2;
    case ClipType::canopy: return 3;
    case ClipType::landing: return 4;
    case ClipType::exitInterview:
    case ClipType::landingAndInterview: return 5;
    default: return 0;
    }
}

bool provides(const VideoSources& sources, ClipType type) {
    for (const auto& source : sources.sources())
        for (const auto& clip : source->clips()) {
            if (clip->type() == type)
                return true;
            if (clip->type() == ClipType::landingAndInterview &&
                (type == ClipType::landing || type == ClipType::exitInterview))
                return true;
        }
    return false;
}

// Typed by the allocation from the clip's picture alone: not by hand, and its analysis had no telemetry cue (no
// exit and opening in its telemetry, or no telemetry).
bool typedFromPicture(const Clip& clip) {
    // A missing clip is Hide for want of its file, not for its picture.
    if (clip.missing() || clip.typeSetByHand() || clip.type() == ClipType::qrCode)
        return false;
    const auto& state = clip.file()->analysisState();
    return state.kind == ImportFile::AnalysisState::Kind::loadedClip && state.clip && !state.clip->telemetryMoments();
}

// The camera's clips that lie between its aircraft part (the QR card, the intro video, the interview) and its canopy
// flight, whatever type they were given. The canopy flight begins at the first canopy clip, except that one right
// after the aircraft followed by another canopy clip is the freefall with the horizon behind it. A sunset or hazy
// freefall reads as the landing: the first landing is the last clip that may be the freefall (a landing comes after
// the canopy flight), and the interview after the landing is past it.
ClipList betweenAircraftAndCanopy(const ClipList& clips) {
    std::size_t from = 0;
    for (std::size_t i = 0; i < clips.size(); ++i) {
        const auto type = clips[i]->type();
        if (type == ClipType::qrCode || type == ClipType::introClip || type == ClipType::introInterview)
            from = i + 1;
    }
    ClipList between;
    for (std::size_t i = from; i < clips.size(); ++i) {
        const auto type = clips[i]->type();
        if (type == ClipType::exitInterview || type == ClipType::outroClip)
            break;
        if (type == ClipType::canopy) {
            const bool anotherCanopy = std::any_of(clips.begin() + std::ptrdiff_t(i) + 1, clips.end(),
                                                   [](const ClipRef& c) { return c->type() == ClipType::canopy; });
            if (!between.empty() || !anotherCanopy)
                break;
        }
        between.push_back(clips[i]);
        if (type == ClipType::canopy || type == ClipType::landing || type == ClipType::landingAndInterview)
            break;
    }
    return between;
}

// The problem of a jump whose freefall was not found, when the colour rules may have misread it: the likeliest
// freefall (the longest clip between the aircraft and the canopy flight of any camera) named when it was typed
// from its picture alone; else the advice without a name while any clip was typed from its picture; none when no
// clip was (its camera type is what to check).
std::optional<ProjectError> misreadFreefall(const VideoSources& sources) {
    ClipRef likeliest;
    bool fromPicture = false;
    for (const auto& source : sources.sources()) {
        for (const auto& clip : source->clips())
            fromPicture = fromPicture || typedFromPicture(*clip);
        for (const auto& clip : betweenAircraftAndCanopy(source->clips()))
            if (!likeliest || clip->duration() > likeliest->duration())
                likeliest = clip;
    }
    if (likeliest && typedFromPicture(*likeliest))
        return ProjectError::freefallReadFromPicture(MisreadClip{likeliest->file()->fileName(), likeliest->type()});
    if (fromPicture)
        return ProjectError::freefallReadFromPicture();
    return std::nullopt;
}

} // namespace

ProjectExpectations ProjectExpectations::current() {
    const auto dz = Dependencies::get<DZInfoProviderKey>()->info();
    return {dz.encourage43Filming, dz.editExpectsSelfieLanding, dz.maxInterviewOverride,
            Defaults::shortFreefallWarning.read()};
}

namespace expectations {

std::vector<ProjectError> clipProblems(const Clip& clip, const ProjectExpectations& expectations) {
    std::vector<ProjectError> problems;
    for (const auto& point : clip.interestPoints())
        if (point->unableToPosition())
            problems.push_back(ProjectError::interestPointNotPositioned(point->interestType()));
    const auto& points = clip.interestPoints();
    if (clip.type() == ClipType::freefall && problems.empty() && points.size() == 2) {
        const double freefall = std::abs(points[0]->locationSeconds() - points[1]->locationSeconds());
        const double floor = expectations.shortFreefallWarning == ShortFreefallLevel::lower ? 20 : 30;
        if (freefall < floor)
            problems.push_back(ProjectError::plain(ProjectError::Case::shortFreefall));
    }
    if (clip.type() == ClipType::landing) {
        const auto source = clip.videoSourceInfoProvider();
        const double padding = source && source->cameraType() == CameraType::videographer ? 2.0 : 1.0;
        // Both at 1/120 s: a trim a hair under the padding counts as the padding.
        if (MediaTime::seconds(padding) > MediaTime::seconds(clip.leftTrimSeconds()))
            problems.push_back(ProjectError::plain(ProjectError::Case::notEnoughPaddingForCrossfade));
    }
    return problems;
}

std::vector<ProjectError> sourceProblems(const VideoSources& sources, const ProjectExpectations& expectations) {
    std::vector<ProjectError> problems;
    bool outOfOrder = false;
    std::vector<ClipType> leftOut;
    if (sources.hasDuplicateCameraTypes())
        addOnce(problems, ProjectError::plain(ProjectError::Case::duplicateCameraTypes));
    for (const auto& source : sources.sources()) {
        if (const auto info = source->cameraInfo()) {
            if (info->fps && *info->fps < 50.0f)
                addOnce(problems, ProjectError::plain(ProjectError::Case::lowFPS));
            if (!info->model)
                addOnce(problems, ProjectError::plain(ProjectError::Case::notGoPro));
        }
        if (expectations.encourage43Filming && source->cameraType() == CameraType::videographer &&
            !source->clips().empty()) {
            if (const auto size = source->clips().front()->resolution(); size && size->width > 0 && size->height > 0) {
                const double ratio = std::min(size->width, size->height) / std::max(size->width, size->height);
                if (!(ratio >= 0.75))
                    addOnce(problems, ProjectError::plain(ProjectError::Case::notFullFrame));
            }
        }
        int previous = 0;
        bool disordered = false;
        std::vector<ClipType> types;
        for (const auto& clip : source->clips()) {
            types.push_back(clip->type());
            const int rank = orderRank(clip->type());
            if (rank == 0)
                continue;
            disordered = disordered || rank < previous;
            previous = rank;
        }
        if (!disordered)
            continue;
        outOfOrder = true;
        // The order alone says little: what staff need to know is what the main video loses to it (beyond
        // what the camera's video leaves out in story order too).
        std::vector<ClipType> ranked;
        for (const auto type : types)
            if (orderRank(type) > 0)
                ranked.push_back(type);
        std::stable_sort(ranked.begin(), ranked.end(), [](ClipType a, ClipType b) { return orderRank(a) < orderRank(b); });
        // The ranked clips in story order, each unranked one where it stood.
        std::vector<ClipType> storyOrder = types;
        auto next = ranked.begin();
        for (auto& type : storyOrder)
            if (orderRank(type) > 0)
                type = *next++;
        const auto anyway = RenderChef::typesLeftOut(source->cameraType(), storyOrder);
        for (const auto type : RenderChef::typesLeftOut(source->cameraType(), types))
            if (orderRank(type) > 0 && std::find(anyway.begin(), anyway.end(), type) == anyway.end() &&
                std::find(leftOut.begin(), leftOut.end(), type) == leftOut.end())
                leftOut.push_back(type);
    }
    if (outOfOrder) {
        std::sort(leftOut.begin(), leftOut.end(), [](ClipType a, ClipType b) { return orderRank(a) < orderRank(b); });
        std::string names;
        for (const auto type : leftOut)
            names += (names.empty() ? "" : ", ") + clipType::displayName(type);
        problems.push_back(ProjectError::outOfOrder(names));
    }
    return problems;
}

std::vector<ProjectError> analysisProblems(const VideoSources& sources, const ProjectExpectations& expectations) {
    for (const auto& source : sources.sources())
        if (source->clips().empty())
            return {ProjectError::plain(ProjectError::Case::noClips)};
    std::vector<ProjectError> problems;
    const bool anyVideographer = std::any_of(sources.sources().begin(), sources.sources().end(),
                                             [](const auto& s) { return s->cameraType() == CameraType::videographer; });
    std::vector<ClipType> expected{ClipType::freefall, ClipType::introInterview};
    if (anyVideographer || expectations.editExpectsSelfieLanding)
        expected.push_back(ClipType::landing);
    expected.push_back(ClipType::exitInterview);
    for (const auto type : expected) {
        if (provides(sources, type))
            continue;
        const auto misread = type == ClipType::freefall ? misreadFreefall(sources) : std::nullopt;
        addOnce(problems, misread ? *misread : ProjectError::missingClipType(type));
    }
    if (!sources.sources().empty()) {
        auto primary = sources.sources().front();
        for (const auto& s : sources.sources())
            if (s->primary()) {
                primary = s;
                break;
            }
        const auto& clips = primary->clips();
        if (std::any_of(clips.begin(), clips.end(), [](const auto& c) { return c->type() == ClipType::landingAndInterview; }))
            addOnce(problems, ProjectError::plain(ProjectError::Case::combinedLandingAndInterview));
        const double limit = expectations.maxInterviewOverride.value_or(40) + 2;
        for (const auto& clip : clips) {
            if (clip->type() != ClipType::introInterview)
                continue;
            if (clip->aiLeftTrimSeconds() != clip->leftTrimSeconds() || clip->aiRightTrimSeconds() != clip->rightTrimSeconds())
                continue;
            if (clip->duration().toSeconds() > limit) {
                addOnce(problems, ProjectError::plain(ProjectError::Case::overlyLongIntroInterview));
                break;
            }
        }
    }
    for (const auto& source : sources.sources())
        for (const auto& clip : source->clips())
            for (const auto& e : clipProblems(*clip, expectations))
                addOnce(problems, e);
    return problems;
}

namespace {

// Clips missing for a reason staff can act on: another file under the clip's name, a file that was away when
// the movies were planned. A freefall missing so is not reported as not found (with advice about camera types
// or colours that do not apply): its own problem says why.
void addMissingClipProblems(const Project& project, std::vector<ProjectError>& problems) {
    if (!project.videoSources())
        return;
    const auto& atPlan = project.clipsMissingAtPlan();
    for (const auto& clip : project.videoSources()->allClips()) {
        if (!clip->missing())
            continue;
        const auto& name = clip->file()->fileName();
        if (clip->fileReplaced())
            addOnce(problems, ProjectError::clipFileReplaced(name));
        else if (std::find(atPlan.begin(), atPlan.end(), clip->id()) != atPlan.end())
            addOnce(problems, ProjectError::clipMissingAtPlan(name));
        else
            continue;
        if (clip->typeBeforeMissing() == ClipType::freefall)
            std::erase_if(problems, [](const ProjectError& e) {
                return e == ProjectError::missingClipType(ClipType::freefall) ||
                       e.kind() == ProjectError::Case::freefallReadFromPicture;
            });
    }
}

} // namespace

std::vector<ProjectError> problems(const Project& project, const ProjectExpectations& expectations) {
    std::vector<ProjectError> problems;
    if (!project.booking())
        problems.push_back(ProjectError::plain(ProjectError::Case::noBooking));
    if (const auto& sources = project.videoSources()) {
        for (const auto& e : sourceProblems(*sources, expectations))
            problems.push_back(e);
        const auto* analyse = project.analyseStep();
        if (analyse && analyse->status() == StepStatus::done())
            for (const auto& e : analysisProblems(*sources, expectations))
                problems.push_back(e);
    }
    if (const auto pipeline = ProjectPipeline::of(project))
        for (const auto& step : pipeline->processSteps())
            for (const auto& e : step->projectErrors())
                problems.push_back(e);
    if (project.booking() && project.booking()->product)
        for (const auto& e : missingProductPartErrors(project.sourceTypes(), *project.booking()->product))
            problems.push_back(e);
    // Silent renders are seen here before approval, not only in the render's log line.
    if (const auto types = project.renderTypes(); types && !types->empty())
        if (auto reason = Dependencies::get<MusicHealthKey>()->silentRendersReason())
            problems.push_back(ProjectError::noMusic(std::move(*reason)));
    addMissingClipProblems(project, problems);
    return problems;
}

} // namespace expectations

} // namespace vlm
