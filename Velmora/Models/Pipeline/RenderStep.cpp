#include "Velmora/Models/Pipeline/RenderStep.h"

#include "DZInfo/DZInfoManager.h"
#include "Platform/Log/Log.h"
#include "Platform/XPC/XPCError.h"
#include "RenderTypes/RenderServiceErrors.h"
#include "TYHelpers/WriteTemporaries.h"
#include "TYHelpers/DomainError.h"
#include "TYHelpers/Dependencies.h"
#include "TYHelpers/FileManager.h"
#include "TYHelpers/ShownText.h"
#include "VIDORA/XPCError.h"
#include "VLMAPI/JsonCoding.h"
#include "VLMHelpers/Defaults.h"
#include "VLMHelpers/FilePath.h"
#include "Velmora/Models/Pipeline/PipelineServices.h"
#include "Velmora/Models/Project/Project.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace vlm {

namespace fs = std::filesystem;

namespace {

bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// Removes the unfinished render file, its companions and the hidden temporary files a killed render left.
void removeLeftovers(const fs::path& folder, const std::string& fileName) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const auto name = entry.path().filename().string();
        if (!startsWith(name, fileName) && !startsWith(name, "." + fileName))
            continue;
        std::error_code typeError;
        if (entry.is_directory(typeError))
            continue;
        std::error_code ignored;
        fs::remove(entry.path(), ignored);
    }
}

// The kinds made of the freefall: without freefall footage they are a few seconds of something else.
bool isFreefallCut(RenderKind kind) {
    return kind == RenderKind::freefall || kind == RenderKind::highlights || kind == RenderKind::insta;
}

std::string clipTypeText(ClipType type) { return nlohmann::json(type).get<std::string>(); }

bool isWholeMovie(const fs::path& movie) {
    const auto size = FileManager::sizeOfFile(movie);
    return size && *size > 0 && Project::isCompleteMovie(movie);
}

// Whether the render call ended with the service's own answer, after which it writes nothing more.
bool serviceAnswered(const std::exception_ptr& error) {
    if (isCancellation(error))
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const XPCError&) {
        return false;
    } catch (const XPCRemoteError& e) {
        return e.domain() != XPCRemoteError::connectionDomain;
    } catch (...) {
        return true;
    }
}

} // namespace

std::optional<std::string> RenderStep::withdrawalReason(const RenderPlan& plan) {
    const auto& steps = plan.videoSteps();
    if (steps.empty())
        return "its plan has no video steps (the footage has no clip this edit is made of)";
    if (!isFreefallCut(plan.renderType().kind))
        return std::nullopt;
    std::vector<std::string> types;
    double seconds = 0;
    for (const auto& step : steps) {
        const auto type = step.clip ? step.clip->type() : ClipType::undetermined;
        if (type == ClipType::freefall)
            return std::nullopt;
        if (const auto text = clipTypeText(type); std::find(types.begin(), types.end(), text) == types.end())
            types.push_back(text);
        seconds = std::max(seconds, step.destinationMainRange.end().toSeconds());
    }
    std::string names;
    for (const auto& t : types)
        names += (names.empty() ? "" : ", ") + t;
    return fmt::format("its plan has no freefall footage ({:.1f} s of {})", seconds, names);
}

bool RenderStep::isSilentThroughout(const RenderPlan& plan) {
    if (plan.musicSource())
        return false;
    const auto& sound = plan.sourceInstructions();
    const bool audibleSource = std::any_of(sound.begin(), sound.end(), [](const AudioInstruction& i) { return !i.isSilent(); });
    const auto& steps = plan.videoSteps();
    const bool stepWithSource = std::any_of(steps.begin(), steps.end(), [](const CalculatedVideoStep& s) { return s.needsSourceAudio; });
    return !(audibleSource && stepWithSource);
}

namespace {

// A clip of the plan whose file is not in its place: the movie is made again once it is back, or without it.
StepFailure clipMissing(const fs::path& clip) {
    return {text::shownText(clip.filename().string(), "Clip file name") + " is missing (" +
                text::shownText(clip.string(), "Clip path") +
                "). Put its file back: the movie is made again with it; or Re-Generate from the edit view to make it "
                "without the clip",
            RetryWhen::fileBack(clip)};
}

} // namespace

StepFailure RenderStep::failureReason(std::exception_ptr error, const fs::path& movie, const std::vector<fs::path>& clips) {
    std::string text;
    bool serviceGone = false;
    try {
        std::rethrow_exception(error);
    } catch (const XPCError& e) {
        if (e.errorCase() == XPCError::timeout)
            return {fmt::format("the render service gave no word of progress for {:.0f} s", renderTimeout), std::nullopt};
        serviceGone = true;
    } catch (const XPCRemoteError& e) {
        text = e.description();
        serviceGone = e.domain() == XPCRemoteError::connectionDomain &&
                      (e.code() == XPCRemoteError::interrupted || e.code() == XPCRemoteError::invalidated);
    } catch (const ProcessStepFail& e) {
        if (e.kind() == ProcessStepFail::Case::noRenderPath)
            return {"the render service said it was done, but the movie does not read to its end", std::nullopt};
        text = e.what();
    } catch (const std::exception& e) {
        text = e.what();
    } catch (...) {
        text = "an unknown error";
    }
    if (serviceGone)
        return {"the render service (corrabin) stopped or could not be started", std::nullopt};
    if (stepFailure::saysNoRoom(text)) {
        // The movie made before is kept while the new one is written beside it: a new one needs its room again.
        const auto before = isWholeMovie(movie) ? FileManager::sizeOfFile(movie) : std::nullopt;
        return stepFailure::noRoom(movie.parent_path(), std::max<std::int64_t>(roomForAMovie, before.value_or(0)),
                                   "the movie is made again");
    }
    const std::string refused = "Not a file that can be rendered: ";
    if (startsWith(text, refused)) {
        const fs::path clip = text.substr(refused.size());
        std::error_code ec;
        if (!fs::exists(clip, ec))
            return clipMissing(clip);
        // Shown without control characters, as every file name of the problems.
        return {text::shownText(clip.filename().string(), "Clip file name") + " cannot be read as a movie (" +
                    text::shownText(clip.string(), "Clip path") + "): put the clip back, or Re-Generate from the edit view",
                std::nullopt};
    }
    // A clip of the plan that the service could not find, as its media layer says ("The media file could not be
    // found. (GX010003.MP4)"): named with what to do.
    for (const auto& clip : clips) {
        std::error_code ec;
        if (!clip.filename().empty() && text.find(clip.filename().string()) != std::string::npos &&
            !fs::is_regular_file(clip, ec))
            return clipMissing(clip);
    }
    // The service's own text, as it came: a clip's name in it may hold anything a file name can.
    return {stepFailure::shown(text), std::nullopt};
}

std::optional<std::string> RenderStep::failureOf(const std::vector<ProjectError>& problems, const RenderType& type) {
    // The step's title starts its failure; the title of one type never starts with another's and this phrase.
    const std::string prefix = type.headline("combo") + " could not be made";
    for (const auto& problem : problems)
        if (const auto* text = std::get_if<std::string>(&problem.payload());
            text && problem.kind() == ProjectError::Case::renderFailed && startsWith(*text, prefix))
            return *text;
    return std::nullopt;
}

std::vector<ProjectError> RenderStep::projectErrors() const {
    auto errors = m_projectErrors;
    if (failure())
        errors.push_back(ProjectError::renderFailed(*failure()));
    if (m_silentPlan)
        errors.push_back(ProjectError::noMusic("this render's sound is music only and there is no music to play"));
    if (m_musicTooShortFor)
        errors.push_back(ProjectError::noMusic(fmt::format(
            "no track of the music library is long enough for {} ({:.0f} s of music)", title(), *m_musicTooShortFor)));
    return errors;
}

StepStatus RenderStep::initialStatus(const Project& project, const RenderType& renderType) {
    const auto folder = project.rendersFolder();
    if (!folder)
        return StepStatus::ready();
    const auto fileName = renderType.id() + ".mp4";
    const auto movie = *folder / fileName;
    std::error_code ec;
    if (!fs::exists(movie, ec)) {
        removeLeftovers(*folder, fileName);
        return StepStatus::ready();
    }
    // Only a movie that reads whole is a finished render; anything else is what an interrupted render left. A
    // finished movie can still have a killed render's temporary file beside it (a new render of the same type).
    if (isWholeMovie(movie)) {
        removeWriteTemporaries(*folder, "." + fileName);
        return StepStatus::done();
    }
    removeLeftovers(*folder, fileName);
    return fs::exists(movie, ec) ? StepStatus::done() : StepStatus::ready();
}

RenderStep::RenderStep(const std::shared_ptr<Project>& project, RenderType renderType)
    : PipelineStep(project, ProcessStepType::render, initialStatus(*project, renderType)),
      m_renderType(renderType),
      m_dzInfoProvider(Dependencies::get<DZInfoProviderKey>()) {}

std::string RenderStep::title() const { return m_renderType.headline("combo"); }

std::optional<std::string> RenderStep::statusText() const {
    switch (status().kind()) {
    case StepStatus::Case::ready:
    case StepStatus::Case::queued: return "Waiting to render";
    case StepStatus::Case::blocked: return "Waiting for videos";
    case StepStatus::Case::running: return "Generating";
    default: return std::nullopt;
    }
}

bool RenderStep::isBlocked() const {
    const auto p = project();
    return !p || !p->videoSources();
}

void RenderStep::setProjectErrors(std::vector<ProjectError> errors) {
    if (m_projectErrors == errors)
        return;
    m_projectErrors = std::move(errors);
    emit projectErrorsChanged();
}

QCoro::Task<void> RenderStep::reset() {
    auto self = shared_from_this();
    setProjectErrors({});
    m_silentPlan = false;
    m_musicTooShortFor.reset();
    auto base = PipelineStep::reset();
    co_await std::move(base);
}

std::shared_ptr<MusicProvider> RenderStep::musicProvider() const {
    const auto p = requireProject();
    if (!p->renderedInfo())
        throw ProcessStepFail(ProcessStepFail::Case::noRenderedInfo);
    return p->renderedInfo()->musicProvider;
}

QCoro::Task<void> RenderStep::doWork(CancellationToken cancel) {
    VLM_LOGI("RenderWork:Start");
    auto rendering = doRender(cancel);
    co_await std::move(rendering);
    VLM_LOGI("RenderWork:End");
}

QCoro::Task<void> RenderStep::doRender(CancellationToken cancel) {
    auto self = shared_from_this();
    auto p = requireProject();
    const auto sources = p->videoSources();
    if (!sources)
        throw ProcessStepFail(ProcessStepFail::Case::noClipsCantProcess);
    cancel.throwIfCancelled();
    const auto music = musicProvider();
    // The project's id, not its customer's name: the label reaches log lines that leave the machine.
    const std::string label = uuidText(p->id()) + " - " + m_renderType.id();
    VLM_LOGI("Create renderer: " + label);
    const DZInfo dz = m_dzInfoProvider->info();
    // The plan of a generation made earlier (a retry, a remake, a restart): a clip whose file was away for a
    // while is in it with its own type again.
    auto restoring = sources->restoreClipsWhoseFilesAreBack();
    const ClipList restored = co_await std::move(restoring);
    cancel.throwIfCancelled();
    p->takeRestoredClipsIntoRenderedInfo(restored);
    // A clip Hide only because its file is away is named among the jump's problems, and the movies are made
    // again once its file is back.
    ClipList missingAtPlan;
    for (const auto& clip : sources->allClips())
        if (clip->typeBeforeMissing())
            missingAtPlan.push_back(clip);
    p->noteClipsMissingAtPlan(missingAtPlan);
    auto perspectives = sources->perspectives();
    VLM_LOGI("Prepare composition: " + label);
    const PlanRequest request{m_renderType, dz.editUsesSlowmo, dz.audioMixStyle, Defaults::allowExtraTellTheStoryClips.read()};
    const auto services = Dependencies::get<PipelineServicesKey>();
    // Whether the plan has tracks to choose from (music that comes while it renders is not what it chose from).
    const bool tracksToChoose = !music->files().playableKeys().empty();
    std::optional<RenderPlan> plan;
    try {
        auto planning = services->planRender(std::move(perspectives), request, p->renderedInfo()->musicPicker(),
                                             dz.dropzoneDisplayDetails());
        RenderPlan made = co_await std::move(planning);
        plan.emplace(std::move(made));
    } catch (const MusicFailure& f) {
        if (f.fail == MusicError::Fail::editTooLongForMusic)
            setProjectErrors({ProjectError::plain(ProjectError::Case::editTooLong)});
        throw;
    }
    // An edit without footage would be a movie of the end card alone, a cut of the freefall without freefall a
    // few seconds of interview or canopy: this jump cannot have this render.
    if (const auto reason = withdrawalReason(*plan)) {
        VLM_LOGW("Render type " + m_renderType.id() + " not offered for " + uuidText(p->id()) + ": " + *reason);
        p->withdrawRenderType(m_renderType);
        throw StepWithdrawn(*reason);
    }
    // A movie silent from end to end is not made; the retries plan again, with the music that came meanwhile.
    const bool silent = isSilentThroughout(*plan);
    if (silent != m_silentPlan) {
        m_silentPlan = silent;
        emit projectErrorsChanged();
    }
    if (silent) {
        VLM_LOGW("Render type " + m_renderType.id() + " not rendered for " + uuidText(p->id()) +
                 ": its plan has music sound only and no music to play");
        throw ProcessStepFail(ProcessStepFail::Case::noMusicProvider);
    }
    p->recordMusicAllocation(*plan);
    const auto folder = p->rendersFolder();
    if (!folder)
        throw ProcessStepFail(ProcessStepFail::Case::noRenderPath);
    const auto output = *folder / (m_renderType.id() + ".mp4");
    std::error_code ec;
    fs::create_directories(*folder, ec);
    setTyProgress(TYProgress::makeFractional(true));
    const std::string token = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    const RenderFormat format{dz.uploadResolution, m_renderType.kind == RenderKind::insta};
    const auto config = Defaults::currentImageRenderConfig<ImageRenderConfig>();
    std::weak_ptr<PipelineStep> weak = self;
    auto progress = [weak](float fraction) {
        if (auto step = weak.lock())
            if (const auto& node = step->tyProgress())
                node->setProgressFraction(fraction);
    };
    // The seconds of music a movie made without music needed tell a later start whether the library then has a
    // track long enough.
    const auto musicSeconds =
        plan->lacksMusic() ? std::optional(plan->musicRange()->duration.toSeconds()) : std::nullopt;
    // In the project's file before the service has it: the service may finish the movie after the application
    // has ended, and the next start must know it for what it is.
    p->noteRenderUnderWay(m_renderType, plan->lacksMusic(), musicSeconds);
    bool failed = false;
    std::exception_ptr error;
    try {
        auto exporting = services->renderService->exportRender(label, token, output, *plan, format, config,
                                                               renderTimeout, progress, cancel);
        co_await std::move(exporting);
    } catch (...) {
        failed = true;
        error = std::current_exception();
    }
    // After a cancel, a time-out or a lost service the note stays: the service may still finish the movie, and
    // the next try or start settles it.
    if (!failed || serviceAnswered(error))
        p->renderUnderWayAnswered(m_renderType);
    if (failed && !isCancellation(error)) {
        std::vector<fs::path> clips;
        for (const auto& step : plan->videoSteps())
            if (step.clip)
                clips.push_back(step.clip->url().toLocalFile().toStdString());
        const auto told = failureReason(error, output, clips);
        VLM_LOGE("Render failed: " + label + ": " + told.reason);
        // Out of tries with a whole movie of this type on disk (made before, as without music): it stays this
        // type's movie, and the jump says the new one could not be made.
        const bool madeBefore = isWholeMovie(output);
        if (retryCount() >= maxRetries() && madeBefore) {
            VLM_LOGW("Render type " + m_renderType.id() + " of " + uuidText(p->id()) +
                     " keeps the movie made before: it could not be made again");
            setFailure(title() + " could not be made again: " + told.reason + ". The movie made before is kept",
                       told.retryWhen);
            co_return;
        }
        setFailure(title() + (madeBefore ? " could not be made again: " : " could not be made: ") + told.reason,
                   told.retryWhen);
    }
    if (failed) {
        if (retryCount() >= 1) {
            auto scanning = validateTracks(p);
            co_await std::move(scanning);
        }
        std::rethrow_exception(error);
    }
    // Success is the service's word and a movie that reads whole: a reply without a complete file is a failure.
    if (!isWholeMovie(output)) {
        VLM_LOGE("Render reported success without a complete movie: " + label);
        const ProcessStepFail incomplete(ProcessStepFail::Case::noRenderPath);
        setFailure(title() + " could not be made: " + failureReason(std::make_exception_ptr(incomplete), output).reason);
        throw incomplete;
    }
    setFailure(std::nullopt);
    VLM_LOGI("Finished exportRender");
    // Made with the clips' own sound where the music would play: made again once music comes.
    if (plan->lacksMusic())
        VLM_LOGW("Render type " + m_renderType.id() + " rendered for " + uuidText(p->id()) +
                 " without music: there is none to play");
    p->recordRenderedWithoutMusic(m_renderType, plan->lacksMusic(), musicSeconds);
    // With tracks to choose from, the plan found none long enough: staff are told, as of an empty library.
    std::optional<double> tooShortFor;
    if (tracksToChoose)
        tooShortFor = musicSeconds;
    if (tooShortFor != m_musicTooShortFor) {
        m_musicTooShortFor = tooShortFor;
        emit projectErrorsChanged();
    }
    VLM_LOGI("Finished doRender: " + label);
}

QCoro::Task<void> RenderStep::validateTracks(std::shared_ptr<Project> project) {
    const bool alreadyScanned = project->integrityCheckStarted();
    if (alreadyScanned) {
        VLM_LOGI("Render failed - media already scanned for this jump, not scanning again");
        // Another render's scan may still be running: this render's retry waits for what it finds.
        auto ending = project->integrityCheckEnded();
        co_await std::move(ending);
        co_return;
    }
    // The scan records damage on the clips; the clips it censored are those whose report changed.
    const auto clipsOf = [&project] {
        const auto sources = project->videoSources();
        return sources ? sources->allClips() : ClipList{};
    };
    std::map<const Clip*, std::optional<ClipIntegrityReport>> before;
    for (const auto& clip : clipsOf())
        before[clip.get()] = clip->integrityReport();
    auto scanning = project->checkIntegrityIfNeeded();
    co_await std::move(scanning);
    std::vector<std::string> damaged;
    for (const auto& clip : clipsOf()) {
        const auto& report = clip->integrityReport();
        if (report && !report->isClean() && !(before[clip.get()] == report))
            damaged.push_back(clip->path().stem().string());
    }
    if (damaged.empty()) {
        VLM_LOGW("Render failed but every clip decoded cleanly - the render failure is something else");
        co_return;
    }
    std::string names;
    for (const auto& name : damaged)
        names += (names.empty() ? "" : ", ") + name;
    VLM_LOGE("Render failure - censored damaged tracks on: " + names);
}

} // namespace vlm
