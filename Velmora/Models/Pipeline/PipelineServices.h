// What the pipeline's steps reach beyond the project: the render planner, the render service, the clip-type
// allocation and the photo extraction from clips. One value in the dependency container (PipelineServicesKey);
// the live value is the planner with the telemetry flip finder, the shared render client, the type allocator
// and the generated photo extractor. Without a photo extraction the photos step fails with
// photoExtractionFailed and says so in the log. Tests replace any member.
#pragma once

#include "DZInfo/DZInfo.h"
#include "RenderTypes/ImageRenderConfig.h"
#include "RenderTypes/Perspectives.h"
#include "RenderTypes/RenderPlan.h"
#include "RenderTypes/RenderType.h"
#include "RenderTypes/Resolution.h"
#include "RenderPlanner/MusicSourcePicker.h"
#include "RenderPlanner/RecipeBook.h"
#include "TYHelpers/Cancellation.h"
#include "TYHelpers/TYProgress.h"
#include "Velmora/Models/Clip/Clip.h"
#include "Velmora/Models/Project/VideoSources.h"

#include <QCoroTask>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vlm {

// One extraction of photos from clips into a photos folder (the generated photo extractor): `progress` counts
// the frames; `extract` writes the photos, "photos.json" and the "vlm_photos_generated" marker last, emptying
// the folder first when asked and numbering clips from the offset. Throws CancellationError or another error.
class PhotoExtraction {
public:
    virtual ~PhotoExtraction() = default;
    virtual std::shared_ptr<TYProgress> progress() const = 0;
    virtual QCoro::Task<void> extract(bool clearingFolder, int clipIndexOffset) = 0;
};

// Makes the extraction of the given clips, with the project's override settings (absent: the current settings),
// into the photos folder. Main thread.
using PhotoExtractionFactory = std::function<std::shared_ptr<PhotoExtraction>(
    ClipList clips, std::optional<ImageRenderConfig> renderConfig, std::filesystem::path photosPath)>;

// The render service as the render step calls it (XPCRenderClient::exportRender).
class RenderService {
public:
    virtual ~RenderService() = default;
    // Returns once the service replied success; throws its error, a time-out, a connection error or
    // CancellationError.
    virtual QCoro::Task<void> exportRender(std::string name, std::string cancellationToken, std::filesystem::path to,
                                           RenderPlan plan, RenderFormat format, ImageRenderConfig config,
                                           double timeout, std::function<void(float)> progress,
                                           CancellationToken cancel) = 0;
};

// Plans one render of the perspectives (RenderPlanner::makePlan with the flip finder).
using RenderPlanning = std::function<QCoro::Task<RenderPlan>(Perspectives perspectives, PlanRequest request,
                                                            std::shared_ptr<MusicSourcePicker> music,
                                                            std::shared_ptr<DropzoneDisplayDetails> dropzone)>;

// Allocates the clip types of the sources (placing interest points even where a type stays), showing its
// progress through `progress` as soon as it has one. Throws on failure.
using TypeAllocation = std::function<QCoro::Task<void>(
    VideoSourcesRef sources, std::function<void(std::shared_ptr<TYProgress>)> progress, CancellationToken cancel)>;

class XPCRenderClient;
// The render service behind a given client (the live services use the shared one). A render whose music the
// service refuses sets that music aside (setAsideRefusedMusic) before its error goes on.
std::shared_ptr<RenderService> renderServiceOf(std::shared_ptr<XPCRenderClient> client);

// The render service refused this music (its musicRefused error): its file, as it is now, is no track until it is
// replaced (MusicStore::setAside), so no plan chooses it again, and the Status window names it. Any other error
// changes nothing. Main thread.
void setAsideRefusedMusic(const MusicSource& music, const std::exception_ptr& error);

struct PipelineServices {
    RenderPlanning planRender;
    std::shared_ptr<RenderService> renderService;
    TypeAllocation allocateTypes;
    PhotoExtractionFactory photoExtraction;

    // The planner, the shared render client, the type allocator and the generated photo extractor.
    static std::shared_ptr<PipelineServices> live();
};

struct PipelineServicesKey {
    using Value = std::shared_ptr<PipelineServices>;
    static Value liveValue();
    static Value previewValue();
    static Value testValue();
};

} // namespace vlm
