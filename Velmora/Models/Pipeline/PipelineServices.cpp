/*
 * Supplies what the steps call for planning, rendering, type allocation and photo extraction, as
 * plain coroutines and as small adapters behind the abstract interfaces. Most calls pass straight
 * through; rendering adds one thing, as a failed export of a plan with music goes through
 * setAsideRefusedMusic before its error reaches the step. The live set is built once and shared
 * with previews, while each request for the test value gets a set of its own.
 */
#include "Velmora/Models/Pipeline/PipelineServices.h"

#include "Music/MusicHealth.h"
#include "Music/MusicStore.h"
#include "Platform/XPC/XPCError.h"
#include "RenderClient/XPCRenderClient.h"
#include "RenderTypes/RenderServiceErrors.h"
#include "TYHelpers/Dependencies.h"
#include "Velmora/Models/Photos/Processing/GeneratedPhotoExtractor.h"
#include "RenderPlanner/Shot.h"
#include "RenderPlanner/TelemetryFlipFinder.h"
#include "Velmora/Models/TypeAllocator/MultiSourceTypeAllocator.h"

namespace vlm {

namespace {

class ClientRenderService final : public RenderService {
public:
    explicit ClientRenderService(std::shared_ptr<XPCRenderClient> client) : m_client(std::move(client)) {}
    QCoro::Task<void> exportRender(std::string name, std::string cancellationToken, std::filesystem::path to,
                                   RenderPlan plan, RenderFormat format, ImageRenderConfig config, double timeout,
                                   std::function<void(float)> progress, CancellationToken cancel) override {
        // Looked up at each export rather than at construction, so building the services does not
        // yet touch the shared client.
        auto client = m_client ? m_client : XPCRenderClient::shared();
        // Read now, because the plan is moved into the client call below and can't be asked
        // afterwards.
        const auto music = plan.musicSource();
        std::exception_ptr error;
        try {
            auto rendering = client->exportRender(std::move(name), std::move(cancellationToken), std::move(to),
                                                  std::move(plan), format, config, timeout, std::move(progress), cancel);
            co_await std::move(rendering);
        } catch (...) {
            error = std::current_exception();
        }
        if (!error)
            co_return;
        // Cancellations and time-outs come through here too; the callee picks out the refusal, and
        // the caller gets the same exception either way.
        if (music)
            setAsideRefusedMusic(*music, error);
        std::rethrow_exception(error);
    }

private:
    std::shared_ptr<XPCRenderClient> m_client;
};

// The generated photo extractor behind the photos step's seam.
class GeneratedPhotoExtraction final : public PhotoExtraction {
public:
    GeneratedPhotoExtraction(ClipList clips, std::optional<ImageRenderConfig> renderConfig, std::filesystem::path photos)
        : m_extractor(std::move(clips), std::move(renderConfig), std::move(photos)) {}
    std::shared_ptr<TYProgress> progress() const override { return m_extractor.progress(); }
    // Works on the member extractor, so the caller must keep this object alive until the task has
    // finished.
    QCoro::Task<void> extract(bool clearingFolder, int clipIndexOffset) override {
        auto extracting = m_extractor.extract(clearingFolder, clipIndexOffset);
        co_await std::move(extracting);
    }

private:
    GeneratedPhotoExtractor m_extractor;
};

// Each call makes its own audio group maker and flip finder, so plans running side by side share
// neither.
QCoro::Task<RenderPlan> planWithFlipFinder(Perspectives perspectives, PlanRequest request,
                                           std::shared_ptr<MusicSourcePicker> music,
                                           std::shared_ptr<DropzoneDisplayDetails> dropzone) {
    auto cooking = RenderPlanner::makePlan(std::move(perspectives), std::move(music), std::move(dropzone), request,
                                           AudioGroupMaker(), std::make_shared<TelemetryFlipFinder>());
    RenderPlan plan = co_await std::move(cooking);
    co_return plan;
}

QCoro::Task<void> allocateWithAllocator(VideoSourcesRef sources,
                                        std::function<void(std::shared_ptr<TYProgress>)> progress,
                                        CancellationToken cancel) {
    // Lives in this coroutine's frame and so outlasts the awaited work below.
    MultiSourceTypeAllocator allocator(std::move(sources));
    // Handed out before the allocation starts, so that a display can follow it from the beginning;
    // an empty callback is allowed.
    if (progress)
        progress(allocator.tyProgress());
    auto allocating = allocator.allocate(true, cancel);
    co_await std::move(allocating);
}

} // namespace

// The error must not be null: it is thrown again here to get its type back, and only an
// XPCRemoteError is looked at further.
void setAsideRefusedMusic(const MusicSource& music, const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const XPCRemoteError& e) {
        // The domain is compared as well, since a code number has a meaning only within its
        // domain.
        if (e.domain() != renderServiceError::domain || e.code() != renderServiceError::musicRefused)
            return;
        const std::filesystem::path audio = music.url.toLocalFile().toStdString();
        // The health list is read again only when the store says it set the track aside, and from
        // the folder that holds the file, so the list covers that folder's other unplayable tracks
        // too.
        if (MusicStore::setAside(audio, e.description()))
            Dependencies::get<MusicHealthKey>()->setUnplayableTracks(MusicStore(audio.parent_path()).unplayableTracks());
    } catch (...) {
    }
}

std::shared_ptr<RenderService> renderServiceOf(std::shared_ptr<XPCRenderClient> client) {
    return std::make_shared<ClientRenderService>(std::move(client));
}

std::shared_ptr<PipelineServices> PipelineServices::live() {
    auto services = std::make_shared<PipelineServices>();
    services->planRender = planWithFlipFinder;
    services->renderService = renderServiceOf(nullptr);
    services->allocateTypes = allocateWithAllocator;
    services->photoExtraction = [](ClipList clips, std::optional<ImageRenderConfig> renderConfig,
                                   std::filesystem::path photos) -> std::shared_ptr<PhotoExtraction> {
        return std::make_shared<GeneratedPhotoExtraction>(std::move(clips), std::move(renderConfig), std::move(photos));
    };
    return services;
}

PipelineServicesKey::Value PipelineServicesKey::liveValue() {
    // Initialised once, at the first request. All holders get the same object, so replacing a
    // member in it would change it for every one of them.
    static const Value value = PipelineServices::live();
    return value;
}

PipelineServicesKey::Value PipelineServicesKey::previewValue() { return liveValue(); }

// A new set at each request, so a member replaced in one does not show up in another.
PipelineServicesKey::Value PipelineServicesKey::testValue() { return PipelineServices::live(); }

} // namespace vlm
