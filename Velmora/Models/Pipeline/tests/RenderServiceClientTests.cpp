// The render service as the render step calls it, through the real render client and transport, against the
// transport's test service under the render service's name: what the step makes of the service's refusal of a
// plan's music, and of a cancel the service never answers.
#include "Velmora/Models/Pipeline/tests/PipelineFixtures.h"

#include "Music/MusicDownloader.h"
#include "Music/MusicHealth.h"
#include "Music/MusicStore.h"
#include "Platform/XPC/XPCError.h"
#include "RenderClient/XPCRenderClient.h"
#include "RenderTypes/RenderServiceErrors.h"
#include "TYObserver/NotificationCenter.h"
#include "VLMAPI/DataFolders.h"
#include "tests/support/MediaFixtures/DropzoneMusic.h"

#include <gtest/gtest.h>

using namespace vlm;
using namespace vlm::test;
using namespace std::chrono_literals;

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

// Sends every render under one name, which tells the test service what to do with it.
class NamedRenders final : public RenderService {
public:
    NamedRenders(std::shared_ptr<RenderService> service, std::string name)
        : m_service(std::move(service)), m_name(std::move(name)) {}
    QCoro::Task<void> exportRender(std::string, std::string token, fs::path to, RenderPlan plan, RenderFormat format,
                                   ImageRenderConfig config, double timeout, std::function<void(float)> progress,
                                   CancellationToken cancel) override {
        outputs.push_back(to);
        auto rendering = m_service->exportRender(m_name, std::move(token), std::move(to), std::move(plan), format,
                                                 config, timeout, std::move(progress), cancel);
        co_await std::move(rendering);
    }
    std::vector<fs::path> outputs;

private:
    std::shared_ptr<RenderService> m_service;
    std::string m_name;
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

// A remake whose render is cancelled while the service has gone silent (it stopped just after renaming the new
// movie into place, or before): once the client's wait is over, the jump's record says what is on disk. The new
// movie there is the type's movie, made with its music; without one, the movie made before (without music) stays,
// byte for byte, and the record says so.
TEST(PipelineRenderService, ACancelTheServiceNeverAnswersIsRecordedAsWhatIsOnDisk) {
    struct Case {
        const char* name;
        bool renamedBeforeTheSilence;
    };
    const Case cases[] = {{"the new movie renamed into place", true}, {"nothing new on disk", false}};
    const RenderType highlights{RenderKind::highlights, RenderSource::videographer};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PipelineEnv env;
        Dependencies::Override<DataFolderKey> data(env.dir.path() / "data");
        (*env.plans)[highlights.id()] = {{{ClipType::freefall, 6.0}}, true, false};
        // The jump's other movies have their music.
        for (const auto kind : {RenderKind::main, RenderKind::freefall, RenderKind::insta})
            (*env.plans)[RenderType{kind, RenderSource::videographer}.id()] = {{{ClipType::freefall, 1.0}}, true, true};
        auto p = env.processedProject();
        auto pipeline = PipelineEnv::pipeline(p);
        ASSERT_EQ(p->renderedInfo()->rendersWithoutMusic, std::vector<RenderType>{highlights});
        ASSERT_TRUE(p->renderedInfo()->madeWithoutMusic(highlights));
        const auto movie = *p->rendersFolder() / (highlights.id() + ".mp4");
        const auto madeBefore = readBytes(movie);

        // The music comes; the remake goes to a service that never answers.
        TestServiceClient service(env.clock);
        auto deaf = std::make_shared<NamedRenders>(renderServiceOf(service.client), "/deaf");
        env.services->renderService = deaf;
        writeDropzoneMusic(MusicStore(DataFolders::music()), {}, 10);
        (*env.plans)[highlights.id()].music = true;
        postNotification(MusicDownloader::libraryChangedNotification);
        ASSERT_TRUE(spinUntil([&] { return !deaf->outputs.empty(); }));
        ASSERT_EQ(deaf->outputs.front(), movie);
        if (c.renamedBeforeTheSilence) {
            const auto written = movie.parent_path() / ".new.tmp";
            MediaFixtureSpec newer;
            newer.width = 160;
            newer.height = 90;
            newer.durationSeconds = 2;
            writeMediaFixture(written, newer);
            fs::rename(written, movie);
        }
        const auto timersBefore = env.clock->pendingTimers();
        pipeline->cancel();
        ASSERT_TRUE(spinUntil([&] { return env.clock->pendingTimers() > timersBefore; })) << "no wait for the service";
        env.clock->advance(std::chrono::seconds(static_cast<int>(XPCRenderClient::cancelGrace) + 1));
        ASSERT_TRUE(spinUntil([&] {
            return env.loggedContaining("Render made before the cancel reached it") ||
                   env.loggedContaining("Cancelled render: ");
        }));
        processEvents();
        EXPECT_EQ(p->renderedInfo()->madeWithoutMusic(highlights), !c.renamedBeforeTheSilence);
        EXPECT_EQ(p->withoutMusicLine().has_value(), !c.renamedBeforeTheSilence);
        if (!c.renamedBeforeTheSilence) {
            EXPECT_TRUE(readBytes(movie) == madeBefore) << "the movie made before was changed";
        }
        EXPECT_TRUE(Project::isCompleteMovie(movie));
        env.services->renderService = env.renderer;
    }
}
