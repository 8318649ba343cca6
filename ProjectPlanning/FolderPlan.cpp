/*
 * Turns a project folder into a render plan. FolderPlan::make first puts the folder providers and
 * services in place, then reads the project, which resolves its clips against them, and finally
 * hands the perspectives, music, dropzone and flip finder to the planner. Those overrides are
 * locals of the coroutine, so they stay alive across its co_await until the plan is done. Failures
 * are thrown inside the coroutine and reach the caller when it awaits the task.
 */
#include "ProjectPlanning/FolderPlan.h"

#include "AnalyserCache/AnalysisFileCache.h"
#include "AnalysisResults/ClipAnalysis.h"
#include "Mirelet/AnalysisLoader.h"
#include "Music/MusicStore.h"
#include "Platform/Log/Log.h"
#include "RenderPlanner/TelemetryFlipFinder.h"
#include "TYHelpers/Bundle.h"
#include "TYHelpers/Dependencies.h"
#include "Velmora/Features/Structure/LiveServices.h"
#include "Velmora/Models/Folders/FolderProvider.h"
#include "Velmora/Models/Importer/AnalysisProvider.h"
#include "Velmora/Models/Project/Project.h"
#include "Velmora/Models/Project/VideoSources.h"

#include <nlohmann/json.hpp>

namespace vlm {
namespace {

namespace fs = std::filesystem;

// Answers from the analysis cache only: a plan never starts the vision service. A file without a cached
// analysis gets an empty one, which the clip queries answer as they answer a clip without analysis; a failure
// instead would have each query wait out the import file's retries.
class CachedAnalyses final : public AnalysisProvider {
public:
    CachedAnalyses(fs::path folder, std::string fingerprint) : m_cache(std::move(folder), std::move(fingerprint)) {}

    QCoro::Task<ClipAnalysisRef> analysisForVideo(fs::path path) override {
        auto reading = cachedAnalysisForVideo(path);
        ClipAnalysisRef analysis = co_await std::move(reading);
        // Replaces a null by an analysis with no frames and no size, so callers can use the result
        // without a null check.
        if (!analysis)
            analysis = std::make_shared<const ClipAnalysis>(std::vector<FrameAnalysis>{}, std::nullopt);
        co_return analysis;
    }
    QCoro::Task<FrameAnalysisRef> analysisForImage(fs::path path) override {
        throw std::runtime_error("no analysis of images here: " + path.string());
        // Not reached, but this co_return makes the function a coroutine, so the exception is kept
        // in the task and surfaces when it is awaited, not at the call.
        co_return FrameAnalysisRef();
    }
    // Passes a null on unchanged, unlike analysisForVideo, so a caller can still see that nothing
    // is cached.
    QCoro::Task<ClipAnalysisRef> cachedAnalysisForVideo(fs::path path) override {
        auto reading = m_cache.cachedAnalysisForVideo(m_cache.cacheKeyForVideo(path));
        ClipAnalysisRef analysis = co_await std::move(reading);
        co_return analysis;
    }
    // Both removals finish at once and leave the cache files alone.
    QCoro::Task<void> removeAnalysisForVideo(fs::path) override { co_return; }
    QCoro::Task<void> removeAnalysisForImage(fs::path) override { co_return; }

private:
    AnalysisFileCache m_cache;
};

} // namespace

// The id must match exactly; "main_everyone", for example, gives nullopt.
std::optional<RenderType> FolderPlan::renderType(const std::string& id) {
    for (const auto& type : RenderType::allTypes())
        if (type.id() == id)
            return type;
    return std::nullopt;
}

QCoro::Task<RenderPlan> FolderPlan::make(fs::path projectFolder, PlanRequest request, FolderPlanOptions options) {
    projectFolder = fs::absolute(projectFolder).lexically_normal();
    // A trailing slash survives normalizing: "/jumps/a/" has an empty filename and becomes
    // "/jumps/a" here. Without this step, parent_path below would give the project folder itself
    // instead of the folder that holds it.
    if (projectFolder.filename().empty())
        projectFolder = projectFolder.parent_path();

    // The project's clips are found relative to the folder that holds the project.
    Dependencies::Override<ProjectFolderProviderKey> projects(
        std::make_shared<FixedFolderProvider>(projectFolder.parent_path()));
    // Declared outside the if so that the override outlives that block; when no folder is given it
    // stays empty and the current provider remains in use.
    std::optional<Dependencies::Override<ImportFolderProviderKey>> imports;
    if (options.importsFolder)
        imports.emplace(std::make_shared<FixedFolderProvider>(fs::absolute(*options.importsFolder)));
    const auto fingerprint = options.analysisFingerprint ? options.analysisFingerprint
                                                         : AnalysisLoader::fingerprint(AnalysisLoader::defaultModelFolder());
    // The application's services, with the analyses read from the cache alone (or none without models): a plan
    // never starts the vision service. The caller's clock stays.
    LiveServices::Choices choices;
    choices.qrDetectors = QRDetectorFactoryKey::unavailable();
    choices.clock = Dependencies::get<ClockKey>();
    // An explicit fingerprint wins over the one from the model folder. value_or computes its
    // argument even when a cache folder is given, so the data folder is looked up either way.
    if (fingerprint)
        choices.analyses = std::make_shared<CachedAnalyses>(
            options.analysisCacheFolder.value_or(Dependencies::get<DataFolderKey>() / "analysis"), *fingerprint);
    else {
        VLM_LOGW("No analysis models: the clips are planned without their analyses");
        choices.analyses = AnalysisProviderKey::unavailable();
    }
    // Held under a name because a temporary would be destroyed at the end of this statement,
    // before the project is read.
    const LiveServices services(std::move(choices));

    // Has to come after the overrides above, which decide where the project's clips are looked
    // for.
    const auto project = Project::from(projectFolder);
    if (!project)
        throw FolderPlanError("no readable project in " + projectFolder.string());
    if (!project->videoSources())
        throw FolderPlanError("the project in " + projectFolder.string() + " has no video sources");
    const auto perspectives = project->videoSources()->perspectives();
    for (const auto& p : perspectives.perspectives())
        VLM_LOGI(std::string(p.camera == CameraType::handcam ? "handcam" : "videographer") +
                 (p.primary ? " (primary)" : "") + ": " + std::to_string(p.clips.size()) + " clips");

    // Stays null without a music folder, and the plan then has no music source.
    std::shared_ptr<MusicSourcePicker> music;
    if (options.musicFolder) {
        // A project that has not been rendered has no info, so the provider starts from empty
        // allocations.
        const auto& info = project->renderedInfo();
        auto provider = RenderedInfo::makeMusicProvider(project->id(), info ? info->musicAllocations : MusicAllocations{},
                                                        std::make_shared<const MusicStore>(*options.musicFolder));
        music = std::make_shared<ProviderMusicPicker>(std::move(provider));
    }
    // A plan always names its dropzone (its JSON requires one).
    auto dropzone = options.dropzone ? options.dropzone
                                     : std::make_shared<DropzoneDisplayDetails>(std::nullopt, std::nullopt, std::nullopt,
                                                                                std::nullopt, std::nullopt, std::nullopt,
                                                                                std::nullopt);
    // With numbering off, an empty AudioGroupMaker is passed.
    auto cooking = RenderPlanner::makePlan(perspectives, std::move(music), std::move(dropzone), request,
                                           options.numberedAudioGroups ? numberedAudioGroups() : AudioGroupMaker(),
                                           std::make_shared<TelemetryFlipFinder>());
    // Awaited here instead of returning the planner's task, which would let the overrides and
    // services go before planning had finished.
    RenderPlan plan = co_await std::move(cooking);
    co_return plan;
}

} // namespace vlm
