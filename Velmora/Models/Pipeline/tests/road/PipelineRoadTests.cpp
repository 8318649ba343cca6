// The road of one jump, end to end: generated footage (a filmer's QR card, two freefall clips with GoPro
// telemetry, a canopy clip) is imported, analysed by the real `mirelet`, made into a project, matched to a
// booking of the stand-in web service, given its photos by the generated photo extractor and one real render per render type from the real `corrabin`, and stops at the upload step waiting for
// approval. Each service is killed (SIGKILL) once while it works: the steps retry and the road still ends there.
#include "Analyser/Analyser.h"
#include "Analyser/AnalysisClipQueries.h"
#include "Analyser/VisionQRDetector.h"
#include "Analyser/XPCVisionClient.h"
#include "DZInfo/DZInfoManager.h"
#include "RenderClient/XPCRenderClient.h"
#include "TYHelpers/Dependencies.h"
#include "VLMAPI/BookingsVM.h"
#include "VLMAPI/Endpoints.h"
#include "VLMAPI/TokenProvider.h"
#include "Velmora/Models/Clip/ClipAnalysisQueries.h"
#include "Velmora/Models/Folders/FolderProvider.h"
#include "Velmora/Models/Importer/Importer.h"
#include "Velmora/Models/Importer/MainHardDrive.h"
#include "Velmora/Models/Photos/GeneratedPhoto.h"
#include "Velmora/Models/Photos/PhotoFilename.h"
#include "Velmora/Models/Pipeline/tests/PipelineFixtures.h"
#include "Velmora/Models/Project/BookingCoordinator.h"
#include "Velmora/Models/Project/ProjectListing.h"
#include "GoProParser/tests/GpmfTestWriter.h"
#include "tests/support/KillChild.h"
#include "tests/support/MediaFixtures/FFprobe.h"
#include "tests/support/MediaFixtures/GoProTelemetryFixture.h"
#include "tests/support/VisionFixtures/VisionFixtures.h"
#include "tests/support/WebService/StandInRoutes.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>

using namespace vlm;
using namespace vlm::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr std::chrono::seconds kNoonFirstOfMay{1714564800}; // 2024-05-01T12:00:00Z

class OneProject final : public ProjectListing {
public:
    std::vector<ProjectRef> list;
    std::vector<ProjectRef> projects() const override { return list; }
    bool canMerge(const std::vector<ProjectRef>&, const ProjectRef&) const override { return false; }
    void merge(const std::vector<ProjectRef>&) override {}
};

// Sky-blue frames whose GPMF track says: on the plane, exit at 4 s, freefall, opening at `opening` s, canopy.
void writeFreefallClip(const fs::path& path, int seconds, double opening) {
    MediaFixtureSpec spec;
    spec.width = 320;
    spec.height = 180;
    spec.frameRateNum = 30;
    spec.durationSeconds = seconds;
    spec.drawFrame = [](std::vector<uint8_t>& rgba, int width, int height, int64_t frame) {
        rgba.resize(std::size_t(width) * height * 4);
        for (int i = 0; i < width * height; ++i) {
            rgba[4 * i] = skyBlue[0];
            rgba[4 * i + 1] = skyBlue[1];
            rgba[4 * i + 2] = skyBlue[2];
            rgba[4 * i + 3] = 255;
        }
        // A moving stripe so the encoder has something to say.
        const int x = int(frame * 3 % width);
        for (int y = 0; y < height; ++y)
            rgba[4 * (y * width + x)] = 255;
    };
    const auto payloads = accelPayloads(seconds, [opening](double t) {
        if (t < 4)
            return 9.8;
        if (t < opening)
            return 1.5;
        if (t < opening + 3)
            return 25.0;
        return 9.8;
    });
    FixtureDataTrack track;
    track.codecTag = "gpmd";
    track.timescale = 1000;
    for (std::size_t i = 0; i < payloads.size(); ++i)
        track.samples.push_back({double(i), 1.0, payloads[i]});
    spec.dataTracks.push_back(track);
    spec.make = "GoPro";
    spec.model = "HERO Test";
    writeMediaFixture(path, spec);
}

class PipelineRoad : public ::testing::Test {
protected:
    TempDir home;
    TempDir footage;
    fs::path dataFolder;
    std::shared_ptr<XPCVisionClient> vision;
    std::shared_ptr<XPCRenderClient> renders;
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>(TestClock::TimePoint(kNoonFirstOfMay));
    WebService server;

    void SetUp() override {
        const fs::path serviceDir = VLM_SERVICE_DIR;
        dataFolder = useServiceHome(home.path(), serviceDir, "corrabin");
        ASSERT_EQ(dataFolder, useServiceHome(home.path(), serviceDir, "mirelet"));
        XPCClientOptions options;
        options.serviceDirectory = serviceDir;
        options.clock = Clock::live(); // transport time-outs in real time; the pipeline's retries on the test clock
        vision = std::make_shared<XPCVisionClient>(options);
        renders = std::make_shared<XPCRenderClient>(options);
        server.start();
        server.requireAuthorization("1234");
        installBookingsRoutes(server, nlohmann::json::array({bookingJson(41, "Road Customer", "2024-05-01", "ROAD1")}),
                              nlohmann::json::array());
    }
    void TearDown() override {
        vision.reset();
        renders.reset();
        server.stop();
        clearServiceHome();
    }
};

} // namespace

TEST_F(PipelineRoad, OneJumpRunsToTheUploadStepThroughKilledServices) {
    Dependencies::Override<ClockKey> clockOverride(clock);
    Dependencies::Override<DataFolderKey> dataOverride(dataFolder);
    Dependencies::Override<ProjectFolderProviderKey> projectsOverride(std::make_shared<FixedFolderProvider>(dataFolder / "projects2"));
    Dependencies::Override<ImportFolderProviderKey> importsOverride(std::make_shared<FixedFolderProvider>(dataFolder / "imports"));
    Dependencies::Override<FreeSpaceReaderKey> space([](const fs::path&) { return std::optional<std::int64_t>(50'000'000'000); });
    Dependencies::Override<AnalysisProviderKey> analyses(std::make_shared<Analyser>(
        VLM_MODEL_FOLDER, dataFolder / "analysis", AnalyserOptions{vision, {}, 60, 60, 2}));
    auto client = vision;
    Dependencies::Override<QRDetectorFactoryKey> detectors([client](const fs::path& path) -> std::unique_ptr<QRDetector> {
        return std::make_unique<VisionQRDetector>(path, client);
    });
    Dependencies::Override<ClipAnalysisQueriesKey> queries(std::make_shared<AnalysisClipQueries>());
    auto dz = std::make_shared<DummyDZInfo>();
    dz->modifyInfo([](DZInfo& info) {
        info.uploadResolution = Resolution::_720p;
        info.editUsesSlowmo = false;
    });
    Dependencies::Override<DZInfoProviderKey> dzOverride(dz);
    QUrl root(QString::fromStdString(server.baseUrl()));
    Dependencies::Override<EndpointsKey> endpoints(std::make_shared<const Endpoints>(TestingServerLocationProvider(root, root)));
    Dependencies::Override<TokenProviderKey> tokens(std::make_shared<DummyTokenProvider>(std::string("1234")));
    auto bookings = BookingsVM::make(3600);
    Dependencies::Override<BookingsProviderKey> bookingsOverride(bookings);
    auto projectServices = std::make_shared<PipelineProjectServices>();
    Dependencies::Override<ProjectServicesKey> servicesOverride(projectServices);
    auto pipelineServices = PipelineServices::live();
    pipelineServices->renderService = renderServiceOf(renders);
    Dependencies::Override<PipelineServicesKey> pipelineOverride(pipelineServices);
    LogCapture log;

    run(bookings->refreshTask());
    ASSERT_TRUE(bookings->booking("ROAD1", true));

    // One jump's card: QR card, two freefalls with telemetry, canopy.
    {
        JumpClipSpec card;
        card.width = 320;
        card.height = 180;
        card.durationSeconds = 3;
        card.qrText = "f:ROAD1:3:v";
        card.qrFromSeconds = 0;
        card.greenFromSeconds = 3;
        writeJumpClip(footage / "GX010001.MP4", card);
        writeFreefallClip(footage / "GX010002.MP4", 20, 14);
        writeFreefallClip(footage / "GX010003.MP4", 12, 30);
        JumpClipSpec canopy;
        canopy.width = 320;
        canopy.height = 180;
        canopy.durationSeconds = 8;
        canopy.greenFromSeconds = 0;
        canopy.faceFromSeconds = 1;
        writeJumpClip(footage / "GX010004.MP4", canopy);
    }

    Importer importer(TYProgress::make(0, 0), {footage.path()}, nullptr);
    const auto copies = run(importer.doImport());
    ASSERT_EQ(copies.size(), 4u);
    ClipList clips;
    for (const auto& [source, copy] : copies) {
        const fs::path path = copy;
        auto file = ImportFile::make(path.parent_path().filename().string(), path.filename().string());
        clips.push_back(run(Clip::createAsync(file)));
    }
    auto source = VideoMediaSource::make(CameraType::videographer, clips);
    auto project = Project::make(VideoSources::make({source}), nullptr, "Road import", std::nullopt);
    auto listing = std::make_shared<OneProject>();
    listing->list.push_back(project);
    auto coordinator = BookingCoordinator::make(listing);
    coordinator->start();
    auto pipeline = ProjectPipeline::of(*project);
    ASSERT_TRUE(pipeline);
    project->startProcessingIfNeeded();

    // Drives the event loop and the test clock (1 s per turn, so retry pauses pass) until the road is at the
    // upload step, killing each service once while it works.
    std::optional<pid_t> killedVision, killedRender;
    auto atUpload = [&] {
        const auto* upload = pipeline->firstStep(ProcessStepType::upload);
        const auto renderSteps = pipeline->renderSteps();
        return upload->status() == StepStatus::blocked() && !renderSteps.empty() &&
               std::all_of(renderSteps.begin(), renderSteps.end(), [](const auto& s) { return s->status() == StepStatus::done(); });
    };
    const auto limit = std::chrono::steady_clock::now() + 400s;
    while (!atUpload() && std::chrono::steady_clock::now() < limit) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
        if (!killedVision && vision->client().pendingCallCount() > 0) {
            if (const auto pid = vision->client().servicePID(); pid && pipeline->firstStep(ProcessStepType::analyse)->status() == StepStatus::running()) {
                ::kill(*pid, SIGKILL);
                killedVision = pid;
            }
        }
        if (!killedRender && renders->client().pendingCallCount() > 0) {
            if (const auto pid = renders->client().servicePID()) {
                pauseReal(300ms); // well into the render
                ::kill(*pid, SIGKILL);
                killedRender = pid;
            }
        }
        clock->advance(1s);
    }
    for (const auto& s : pipeline->processSteps())
        std::cerr << s->summaryLine() << "\n";
    ASSERT_TRUE(atUpload());
    EXPECT_TRUE(killedVision);
    ASSERT_TRUE(killedRender);

    // The killed render was tried again after its back-off, by a new service process.
    EXPECT_GE(log.count("Retrying Full Adventure. Attempt #1") + log.count("Retrying WOW - Highlights. Attempt #1") +
                  log.count("Retrying Insta. Attempt #1") + log.count("Retrying Freefall Videographer. Attempt #1"),
              1u);
    EXPECT_NE(renders->client().servicePID(), killedRender);
    // The analysis of the killed call was asked again of a new vision service.
    EXPECT_NE(vision->client().servicePID(), killedVision);

    // Booking matched through the card's link.
    ASSERT_TRUE(project->booking());
    EXPECT_EQ(project->booking()->id, 41);
    EXPECT_EQ(source->qrInfo()->link, "ROAD1");

    // Every clip has a type; the renders play; the photos folder is complete.
    for (const auto& clip : source->clips())
        EXPECT_NE(clip->type(), ClipType::undetermined) << clip->path();
    const auto renderFolder = *project->rendersFolder();
    for (const auto& step : pipeline->renderSteps()) {
        const auto movie = renderFolder / (step->renderType().id() + ".mp4");
        SCOPED_TRACE(movie.string());
        const auto probe = ffprobe(movie);
        const auto video = ffprobeStream(probe, "video");
        ASSERT_FALSE(video.is_null());
        const bool portrait = step->renderType().kind == RenderKind::insta;
        EXPECT_EQ(video.at("width").get<int>(), portrait ? 720 : 1280);
        EXPECT_GT(std::stod(probe.at("format").at("duration").get<std::string>()), 5.0);
    }
    const auto photos = *project->photosFolder();
    EXPECT_TRUE(fs::exists(photos / photosGeneratedMarker));
    EXPECT_TRUE(fs::exists(photos / photosListFile));
    // Photos of the freefall and canopy clips, none of the card; every name says its clip and type.
    const auto photoFiles = GeneratedPhoto::photoFiles(photos);
    EXPECT_FALSE(photoFiles.empty());
    for (const auto& file : photoFiles) {
        const auto info = PhotoFilenameInfo::parse(file.stem().string());
        ASSERT_TRUE(info) << file;
        EXPECT_NE(info->clipType, ClipType::qrCode) << file;
    }

    // What "project2.json" says once the last save has gone out.
    project->save();
    const auto saved = nlohmann::json::parse(readText(project->projectPath() / Project::fileName));
    EXPECT_EQ(saved.at("booking").at("id").get<std::int64_t>(), 41);
    EXPECT_EQ(saved.at("renderedInfo").at("uuid").get<std::string>(), renderFolder.filename().string());
    EXPECT_FALSE(saved.at("approved").get<bool>());
    EXPECT_EQ(pipeline->firstStep(ProcessStepType::upload)->status(), StepStatus::blocked());
    EXPECT_EQ(static_cast<UploadStep*>(pipeline->firstStep(ProcessStepType::upload))->statusText(), "Waiting for approval");

    pipeline->cancel();
    processEvents();
}
