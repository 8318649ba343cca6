// The render service as the render step calls it, through the real render client and transport, against the
// transport's test service under the render service's name: what the step makes of the service's refusal of a
// plan's music.
#include "Velmora/Models/Pipeline/tests/PipelineFixtures.h"

#include "Music/MusicHealth.h"
#include "Music/MusicStore.h"
#include "Platform/XPC/XPCError.h"
#include "RenderClient/XPCRenderClient.h"
#include "RenderTypes/RenderServiceErrors.h"
#include "tests/support/MediaFixtures/DropzoneMusic.h"

#include <gtest/gtest.h>

using namespace vlm;
using namespace vlm::test;

namespace {

namespace fs = std::filesystem;

// A render client whose service is the transport's test service, its time-outs on `clock`.
struct TestServiceClient {
    TempDir services;
    std::shared_ptr<XPCRenderClient> client;
    explicit TestServiceClient(std::shared_ptr<TestClock> clock) {
        fs::create_symlink(fs::path(VLM_XPC_TEST_SERVICE_DIR) / "xpctestrender", services / "corrabin");
        XPCClientOptions options;
        options.serviceDirectory = services.path();
        options.clock = std::move(clock);
        client = std::make_shared<XPCRenderClient>(options);
    }
};

RenderPlan planWithMusic(std::optional<fs::path> music) {
    CalculatedVideoStep step;
    step.clip = std::make_shared<RenderClip>(QUrl::fromLocalFile("/footage/canopy.mp4"), ClipType::canopy,
                                             MediaTime::seconds(20), Orientation::up, std::nullopt, std::nullopt,
                                             std::nullopt);
    step.sourceRange = MediaTimeRange::seconds(0, 5);
    step.destinationMainRange = MediaTimeRange::seconds(0, 5);
    std::optional<MusicSource> source;
    if (music) {
        source.emplace();
        source->music.file = music->stem().string();
        source->url = QUrl::fromLocalFile(QString::fromStdString(music->string()));
        source->sourceRange = MediaTimeRange::seconds(0, 5);
    }
    auto dropzone = std::make_shared<DropzoneDisplayDetails>("Skydive Test", std::nullopt, std::nullopt, std::nullopt,
                                                             std::nullopt, std::nullopt, std::nullopt);
    return RenderPlan({step}, std::nullopt, MediaTime::zero(), MediaTime::zero(), std::move(source), std::nullopt, {},
                      std::move(dropzone), {RenderKind::main, RenderSource::videographer});
}

} // namespace

// The service's refusal of a plan's music sets that track aside before its error goes on: the file is no track
// until it is replaced, and the Status window names it with the service's words. Another error of the service, or
// a plan without music, sets nothing aside.
TEST(PipelineRenderService, TheServicesRefusalOfTheMusicSetsTheTrackAside) {
    TempDir dir;
    auto clock = std::make_shared<TestClock>();
    TestServiceClient service(clock);
    const auto renders = renderServiceOf(service.client);
    auto health = std::make_shared<MusicHealth>();
    Dependencies::Override<MusicHealthKey> healthOverride(health);
    const MusicStore store(dir / "music");
    writeDropzoneMusic(store, {}, 5);
    writeDropzoneMusic(store, {}, 6);
    const auto refused = store.audioURL("road-5-sum");
    const auto other = store.audioURL("road-6-sum");
    struct Case {
        const char* name;
        const char* service;
        std::optional<fs::path> music;
        long long code;
    };
    const Case cases[] = {
        {"another error of the service", "/fail", refused, 1002},
        {"its music refused, without music", "/refuse-music", std::nullopt, renderServiceError::musicRefused},
        {"its music refused", "/refuse-music", refused, renderServiceError::musicRefused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            run(renders->exportRender(c.service, "token", dir / "out.mp4", planWithMusic(c.music),
                                      {Resolution::_720p, false}, {}, 60, {}, {}));
            ADD_FAILURE() << "rendered";
        } catch (const XPCRemoteError& e) {
            EXPECT_EQ(e.code(), c.code) << e.description();
        }
        EXPECT_EQ(store.existingAudio("road-6-sum"), other);
    }
    EXPECT_FALSE(store.existingAudio("road-5-sum"));
    EXPECT_EQ(store.loadAll().size(), 1u);
    EXPECT_EQ(health->unplayableTracks(),
              std::vector<std::string>{"Road (road-5-sum.m4a): the render service refused it: The music file cannot be "
                                       "played: " + refused.string()});

    // Downloaded again, it is a track again.
    writeMusicAudio(dir / "download.tmp", 5);
    store.install(dir / "download.tmp", "road-5-sum");
    EXPECT_EQ(store.existingAudio("road-5-sum"), refused);
}
