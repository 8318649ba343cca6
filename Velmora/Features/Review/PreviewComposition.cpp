/*
 * Turns a project's edit into what the preview player shows and plays. The coroutine waits in turn
 * for the rendered information, the render plan and the build, and each stage needs the result of
 * the one before. The build alone goes to a serial queue. The caller gets a shared, read-only
 * result, or a null pointer when there are no video sources.
 */
#include "Velmora/Features/Review/PreviewComposition.h"

#include "DZInfo/DZInfoManager.h"
#include "Platform/Log/Log.h"
#include "RenderComposition/Composition.h"
#include "TYHelpers/Dependencies.h"
#include "TYHelpers/SerialQueue.h"
#include "VLMHelpers/Defaults.h"
#include "Velmora/Models/Pipeline/PipelineServices.h"

namespace vlm {

namespace {

// Building reads every clip's header: never on the main thread.
SerialQueue& buildQueue() {
    // One queue serves every caller, so two previews asked for together are built one after the
    // other.
    static SerialQueue queue("PreviewCompositionBuild");
    return queue;
}

} // namespace

RenderFormat previewFormat(const RenderFormat& uploadFormat) { return RenderFormat{Resolution::vga, uploadFormat.portrait}; }

QCoro::Task<std::shared_ptr<const PreviewComposition>> composePreview(ProjectRef project, RenderType type,
                                                                      RenderFormat format) {
    auto fetching = project->fetchRenderedInfo(false, "initial creation");
    co_await std::move(fetching);
    // Looked at after the fetch has finished, and not read again once the plan has been asked for.
    const auto& info = project->renderedInfo();
    if (!info || !info->videoSources)
        co_return std::shared_ptr<const PreviewComposition>();
    const DZInfo dz = Dependencies::get<DZInfoProviderKey>()->info();
    const PlanRequest request{type, dz.editUsesSlowmo, dz.audioMixStyle, Defaults::allowExtraTellTheStoryClips.read()};
    const auto services = Dependencies::get<PipelineServicesKey>();
    auto planning = services->planRender(info->videoSources->perspectives(), request, info->musicPicker(),
                                         dz.dropzoneDisplayDetails());
    RenderPlan plan = co_await std::move(planning);
    // Has to come before the plan is moved into the composition below.
    project->recordMusicAllocation(plan);
    auto composition = std::make_shared<Composition>(std::move(plan), format,
                                                     Defaults::currentImageRenderConfig<ImageRenderConfig>(), false);
    // The job holds its own share of the composition, which therefore lives until the build ends.
    auto building = buildQueue().run([composition]() -> std::shared_ptr<const PreviewComposition> {
        auto details = composition->build();
        auto preview = std::make_shared<PreviewComposition>();
        // Read before the next line moves the composition out of the details.
        preview->duration = details.composition->duration();
        preview->composition = std::move(details.composition);
        preview->video = std::move(details.videoComposition);
        // The player draws the titles and logo into the picture itself, at the frame's own time.
        preview->video.overlay = composition->animationLayer();
        preview->audio = std::move(details.audioMix);
        return preview;
    });
    auto preview = co_await std::move(building);
    VLM_LOGI("New composed player");
    co_return preview;
}

} // namespace vlm
