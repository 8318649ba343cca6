// The road of one jump, end to end: generated footage (a filmer's QR card, two freefall clips with GoPro
// telemetry, a canopy clip) is imported, analysed by the real `mirelet`, made into a project, matched to a
// booking of the stand-in web service, given its photos by the generated photo extractor and one real render
// per render type from the real `corrabin` (the renders in flight together), and stops at the upload step waiting
// for approval. Each service is killed (SIGKILL) once while it works, the render service with several renders in
// flight: the steps retry and the road still ends there. Then the jump is
// approved and the upload queue sends it to the stand-in web service and object store: created, updated on a
// rerun that transfers nothing, its videos replaced after a new render run (paused once on the way), then
// marked favourite and deleted. A dropzone without music still gets every movie, and then their music, also at
// the next start, offline, when the application was killed while it made them again, and when it was killed or
// quit while the render service made the first ones (the movies the service finished after it are known as made
// without music); an Insta360 camera's jump
// (its telemetry in a trailer after each movie) goes the whole road too.
#include "Analyser/Analyser.h"
#include "Analyser/AnalysisClipQueries.h"
#include "Analyser/VisionQRDetector.h"
#include "Analyser/XPCVisionClient.h"
#include "AnalysisResults/ClipAnalysis.h"
#include "DZInfo/DZInfoManager.h"
#include "RenderClient/XPCRenderClient.h"
#include "TYHelpers/Dependencies.h"
#include "VLMAPI/BookingsVM.h"
#include "VLMAPI/Endpoints.h"
#include "VLMAPI/TokenProvider.h"
#include "VLMAPI/tests/SharedSessions.h"
#include "VLMHelpers/Defaults.h"
#include "Velmora/Models/Clip/ClipAnalysisQueries.h"
#include "Velmora/Models/Clip/ClipTypeAdditions.h"
#include "Velmora/Models/Folders/FolderProvider.h"
#include "Velmora/Models/Importer/Importer.h"
#include "Velmora/Models/Importer/MainHardDrive.h"
#include "Velmora/Models/Photos/GeneratedPhoto.h"
#include "Velmora/Models/Photos/PhotoFilename.h"
#include "Velmora/Models/Pipeline/tests/PipelineFixtures.h"
#include "Velmora/Models/Project/BookingCoordinator.h"
#include "Velmora/Models/Project/ProjectListState.h"
#include "Velmora/Models/Project/ProjectListing.h"
#include "Velmora/Models/Project/StillsSourceManager.h"
#include "Velmora/Models/Uploads/UploadQueue.h"
#include "Velmora/Models/Uploads/tests/JumpUploadFixture.h"
#include "Music/MusicDownloader.h"
#include "Music/MusicStore.h"
#include "VLMAPI/DataFolders.h"
#include "TYHelpers/WriteTemporaries.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/KillChild.h"
#include "tests/support/MediaFixtures/DropzoneMusic.h"
#include "tests/support/MediaFixtures/FFprobe.h"
#include "tests/support/MediaFixtures/CameraTelemetryFixture.h"
#include "Insta360Parser/tests/Insta360TestWriter.h"
#include "tests/support/VisionFixtures/VisionFixtures.h"
#include "tests/support/WebService/StandInRoutes.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QTimer>

#include <csignal>
#include <sys/prctl.h>
#include <set>

using namespace vlm;
using namespace vlm::test;
using namespace std::chrono_literals;

// The road of the jump (analysis, photos, the renders of a debug build): about a minute on an idle machine, many
// on two loaded cores. The bound only turns a hang into a failure that names the step.
constexpr auto roadLimit = 900s;
namespace fs = std::filesystem;
// The home of the road that a child run of this program (the application killed during its work) goes on with.
constexpr const char* childHomeVar = "VLM_ROAD_CHILD_HOME";

namespace {

class OneProject final : public ProjectListing {
public:
    std::vector<ProjectRef> list;
    std::vector<ProjectRef> projects() const override { return list; }
    bool canMerge(const std::vector<ProjectRef>&, const ProjectRef&) const override { return false; }
    void merge(const std::vector<ProjectRef>&) override {}
};

// Frames of `look` (sky-blue ones by default) whose telemetry (a GoPro's GPMF track by default) is a jump's
// accelerometer: on the plane, exit at 4 s, freefall, opening at `opening` s, canopy.
void writeFreefallClip(const fs::path& path, int seconds, double opening, std::optional<FixtureAudio> sound = std::nullopt,
                       std::optional<JumpPlace> look = std::nullopt, TelemetryMaker maker = TelemetryMaker::goPro) {
    MediaFixtureSpec spec;
    spec.audio = std::move(sound);
    spec.width = 320;
    spec.height = 180;
    spec.frameRateNum = 30;
    spec.durationSeconds = seconds;
    spec.drawFrame = [look](std::vector<uint8_t>& rgba, int width, int height, int64_t frame) {
        if (look) {
            // The videographer's view of the student, far off.
            SceneClipSpec scene;
            scene.place = *look;
            scene.face = FaceDistance::far;
            scene.width = width;
            scene.height = height;
            const auto image = scenePicture(scene, frame);
            rgba.assign(image.mat().data, image.mat().data + std::size_t(width) * height * 4);
            return;
        }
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
    addCameraTelemetry(spec, maker, seconds, jumpAcceleration(4, opening));
    writeMediaFixture(path, spec);
}

// The uploader tests' stand-in web service and object store (with the jump endpoints), clock and key.
class PipelineRoad : public JumpUploadTest {
protected:
    TempDir home;
    TempDir footage;
    fs::path dataFolder;
    std::shared_ptr<XPCVisionClient> vision;
    std::shared_ptr<Analyser> analyser;
    std::shared_ptr<XPCRenderClient> renders;
    SharedSessions webSessions; // the booking list refreshes every hour of the test clock, which runs fast
    std::vector<std::shared_ptr<void>> overrides; // undone last first
    std::shared_ptr<BookingsVM> bookings;
    std::shared_ptr<PipelineProjectServices> projectServices;

    template <class Key>
    void use(typename Key::Value value) {
        overrides.push_back(std::make_shared<Dependencies::Override<Key>>(std::move(value)));
    }

    // The application's services on the test's data folder: the real analysis and QR detection through the
    // vision service, the dropzone (720p, no slow motion: quick renders), the bookings of the stand-in web
    // service and the real pipeline with the real render service.
    void useRoadServices() {
        use<DataFolderKey>(dataFolder);
        use<ProjectFolderProviderKey>(std::make_shared<FixedFolderProvider>(dataFolder / "projects2"));
        use<ImportFolderProviderKey>(std::make_shared<FixedFolderProvider>(dataFolder / "imports"));
        use<FreeSpaceReaderKey>([](const fs::path&) { return std::optional<std::int64_t>(50'000'000'000); });
        analyser = std::make_shared<Analyser>(VLM_MODEL_FOLDER, dataFolder / "analysis", AnalyserOptions{vision, {}, 60, 60, 2});
        use<AnalysisProviderKey>(analyser);
        auto client = vision;
        use<QRDetectorFactoryKey>([client](const fs::path& path) -> std::unique_ptr<QRDetector> {
            return std::make_unique<VisionQRDetector>(path, client);
        });
        use<ClipAnalysisQueriesKey>(std::make_shared<AnalysisClipQueries>());
        auto dz = std::make_shared<DummyDZInfo>();
        dz->modifyInfo([](DZInfo& info) {
            info.uploadResolution = Resolution::_720p;
            info.editUsesSlowmo = false;
        });
        use<DZInfoProviderKey>(dz);
        bookings = BookingsVM::make(3600);
        use<BookingsProviderKey>(bookings);
        projectServices = std::make_shared<PipelineProjectServices>();
        use<ProjectServicesKey>(projectServices);
        auto pipelineServices = PipelineServices::live();
        pipelineServices->renderService = renderServiceOf(renders);
        use<PipelineServicesKey>(pipelineServices);
    }

    struct Jump {
        std::shared_ptr<VideoMediaSource> source;
        ProjectRef project;
        std::shared_ptr<OneProject> listing;
        std::shared_ptr<BookingCoordinator> coordinator;
        std::shared_ptr<ProjectPipeline> pipeline;
    };

    // How long the clips of a card are (seconds), and when the first freefall's canopy opens.
    struct Footage {
        int firstFreefall = 20;
        double opening = 14;
        int secondFreefall = 12;
        double canopy = 8;
        std::optional<FixtureAudio> sound; // each camera's own sound; none by default
        // How the freefall clips look; sky-blue by default.
        std::optional<JumpPlace> freefallLook;
    };

    // One jump's card (QR card, two freefalls with telemetry, canopy), imported and made into a project whose
    // processing has started.
    Jump startJump() { return startJump(Footage{}); }
    Jump startJump(const Footage& footageSpec) {
        const auto& sound = footageSpec.sound;
        JumpClipSpec card = roadCard();
        card.audio = sound;
        writeJumpClip(footage / "GX010001.MP4", card);
        writeFreefallClip(footage / "GX010002.MP4", footageSpec.firstFreefall, footageSpec.opening, sound,
                          footageSpec.freefallLook);
        writeFreefallClip(footage / "GX010003.MP4", footageSpec.secondFreefall, 30, sound, footageSpec.freefallLook);
        JumpClipSpec canopy;
        canopy.width = 320;
        canopy.height = 180;
        canopy.durationSeconds = footageSpec.canopy;
        canopy.greenFromSeconds = 0;
        canopy.faceFromSeconds = 1;
        canopy.audio = sound;
        writeJumpClip(footage / "GX010004.MP4", canopy);
        return importJump(4);
    }
    // Short clips, for a road whose movies are made twice; each camera's sound a high tone.
    static Footage briefFootage() {
        Footage brief;
        brief.firstFreefall = 14;
        brief.opening = 10;
        brief.secondFreefall = 8;
        brief.canopy = 5;
        brief.sound = FixtureAudio{};
        brief.sound->toneHz = 3000;
        return brief;
    }
    // The videographer's card of booking ROAD1 held up in the aircraft: 3 s.
    static JumpClipSpec roadCard() {
        JumpClipSpec card;
        card.width = 320;
        card.height = 180;
        card.durationSeconds = 3;
        card.qrText = "f:ROAD1:3:v";
        card.qrFromSeconds = 0;
        card.greenFromSeconds = 3;
        return card;
    }
    // The road is at the upload step, waiting for approval, with every movie made.
    static bool moviesMade(const ProjectPipeline& pipeline) {
        const auto steps = pipeline.renderSteps();
        return pipeline.firstStep(ProcessStepType::upload)->status() == StepStatus::blocked() && !steps.empty() &&
               std::all_of(steps.begin(), steps.end(), [](const auto& s) { return s->status() == StepStatus::done(); });
    }
    // The `files` movies of the footage folder, imported and made into a project of one videographer source
    // whose processing has started.
    Jump importJump(std::size_t files) {
        Importer importer(TYProgress::make(0, 0), {footage.path()}, nullptr);
        const auto copies = run(importer.doImport());
        EXPECT_EQ(copies.size(), files);
        ClipList clips;
        for (const auto& [from, copy] : copies) {
            const fs::path path = copy;
            auto file = ImportFile::make(path.parent_path().filename().string(), path.filename().string());
            clips.push_back(run(Clip::createAsync(file)));
        }
        Jump jump;
        jump.source = VideoMediaSource::make(CameraType::videographer, clips);
        jump.project = Project::make(VideoSources::make({jump.source}), nullptr, "Road import", std::nullopt);
        jump.listing = std::make_shared<OneProject>();
        jump.listing->list.push_back(jump.project);
        jump.coordinator = BookingCoordinator::make(jump.listing);
        jump.coordinator->start();
        jump.pipeline = ProjectPipeline::of(*jump.project);
        jump.project->startProcessingIfNeeded();
        return jump;
    }

    void SetUp() override {
        const fs::path serviceDir = VLM_SERVICE_DIR;
        // A child run of this program works in its parent's home.
        const char* parentHome = std::getenv(childHomeVar);
        const fs::path homePath = parentHome && *parentHome ? fs::path(parentHome) : home.path();
        dataFolder = useServiceHome(homePath, serviceDir, "corrabin");
        ASSERT_EQ(dataFolder, useServiceHome(homePath, serviceDir, "mirelet"));
        XPCClientOptions options;
        options.serviceDirectory = serviceDir;
        options.clock = Clock::live(); // transport time-outs in real time; the pipeline's retries on the test clock
        vision = std::make_shared<XPCVisionClient>(options);
        renders = std::make_shared<XPCRenderClient>(options);
        installBookingsRoutes(server, nlohmann::json::array({bookingJson(41, "Road Customer", "2024-05-01", "ROAD1")}),
                              nlohmann::json::array());
    }
    void TearDown() override {
        while (!overrides.empty())
            overrides.pop_back();
        Defaults::pauseUploads.write(false);
        analyser.reset();
        vision.reset();
        renders.reset();
        clearServiceHome();
    }

    // Drives the event loop and the test clock (a hundred times faster than real time, 1 s per 10 ms) until
    // `done` holds or `limit` of real time has passed; `eachTurn` runs after every turn.
    bool driveUntil(const std::function<bool()>& done, std::chrono::seconds limit,
                    const std::function<void()>& eachTurn = {}) {
        auto lastTick = std::chrono::steady_clock::now();
        const auto deadline = lastTick + limit;
        QTimer wake; // the loop sleeps until an event comes, and at least every 10 ms
        wake.start(10);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            if (eachTurn)
                eachTurn();
            if (const auto now = std::chrono::steady_clock::now(); now - lastTick >= 10ms) {
                clock->advance(1s);
                lastTick = now;
            }
        }
        return done();
    }

    // Each video edit's render id is `renderId` and its object is the render file byte for byte.
    void expectVideosOf(const Project& project, const std::string& renderId) {
        const auto folder = *project.rendersFolder();
        for (const auto& edit : jumps.edits) {
            const RenderType type{edit.body["kind"].get<RenderKind>(), edit.body["render_source"].get<RenderSource>()};
            SCOPED_TRACE(type.id());
            EXPECT_EQ(edit.body["render_id"], renderId);
            std::optional<std::string> key;
            for (const auto& u : store.uploads())
                if (u.signedId == edit.body["video"])
                    key = u.key;
            ASSERT_TRUE(key);
            EXPECT_EQ(store.objectMd5(*key), ObjectStore::md5Hex(readText(folder / (type.id() + ".mp4"))));
        }
    }
    std::size_t requests(const std::string& method, const std::string& prefix) const {
        std::size_t n = 0;
        for (const auto& r : server.journal())
            n += r.method == method && r.path.rfind(prefix, 0) == 0;
        return n;
    }
};

} // namespace

TEST_F(PipelineRoad, OneJumpRunsThroughKilledServicesAndUploadsOnceApproved) {
    useRoadServices();
    // The dropzone's music as the library keeps it: an edit whose sound is music alone has something to play.
    writeDropzoneMusic(MusicStore(DataFolders::music()));
    run(bookings->refreshTask());
    ASSERT_TRUE(bookings->booking("ROAD1", true));

    const auto jump = startJump();
    const auto& source = jump.source;
    const auto& project = jump.project;
    const auto& listing = jump.listing;
    const auto& pipeline = jump.pipeline;
    ASSERT_TRUE(pipeline);

    // Drives the event loop and the test clock until the road is at the upload step, killing each service once
    // while it works. The clock runs a hundred times faster than real time (1 s per 10 ms), so retry pauses pass
    // quickly; moved on every turn instead, it would fire the hourly booking refresh thousands of times.
    std::optional<pid_t> killedVision, killedRender;
    std::size_t rendersHit = 0;
    auto atUpload = [&] { return moviesMade(*pipeline); };
    driveUntil(atUpload, roadLimit, [&] {
        if (!killedVision && vision->client().pendingCallCount() > 0) {
            if (const auto pid = vision->client().servicePID(); pid && pipeline->firstStep(ProcessStepType::analyse)->status() == StepStatus::running()) {
                ::kill(*pid, SIGKILL);
                killedVision = pid;
            }
        }
        // Killed once the service has reported the render under way (progress short of the end).
        const auto rendering = [&] {
            for (const auto& s : pipeline->renderSteps())
                if (const auto& progress = s->tyProgress();
                    progress && s->status() == StepStatus::running() && progress->done() > 0 &&
                    progress->done() < progress->required())
                    return true;
            return false;
        };
        // The jump's renders are in flight together: the kill hits several of them.
        if (!killedRender && renders->client().pendingCallCount() >= 2 && rendering()) {
            if (const auto pid = renders->client().servicePID()) {
                rendersHit = renders->client().pendingCallCount();
                ::kill(*pid, SIGKILL);
                killedRender = pid;
            }
        }
    });
    // The booking list refreshed once per hour of the test clock, a handful of times (each refresh asks for
    // bookings and filmers), not in a flood.
    EXPECT_LT(server.count("GET", "/api/f1/bookings"), 40u);
    for (const auto& s : pipeline->processSteps())
        std::cerr << s->summaryLine() << "\n";
    std::cerr << "renders in flight when the render service was killed: " << rendersHit << "\n";
    ASSERT_TRUE(atUpload());
    EXPECT_TRUE(killedVision);
    ASSERT_TRUE(killedRender);

    // Every render the kill hit was tried again after its back-off, by a new service process, and finished.
    EXPECT_GE(rendersHit, 2u);
    EXPECT_GE(log.count("Retrying Full Adventure. Attempt #1") + log.count("Retrying WOW - Highlights. Attempt #1") +
                  log.count("Retrying Insta. Attempt #1") + log.count("Retrying Freefall Videographer. Attempt #1"),
              rendersHit);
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
    // Beside the finished renders, nothing of the killed service's partial movies.
    for (const auto& entry : fs::directory_iterator(renderFolder))
        EXPECT_FALSE(entry.path().filename().string().ends_with(".part")) << entry.path();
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
    auto* upload = static_cast<UploadStep*>(pipeline->firstStep(ProcessStepType::upload));
    EXPECT_EQ(upload->statusText(), "Waiting for approval");

    // Approved: the upload step checks the movies and photos. These movies of generated footage are about 1 MB,
    // under the 5 MB the check asks of a jump's movie, so it refuses them; the step is then put in the queue as a
    // passing check would leave it, and the upload queue sends the jump.
    projectServices->remoteJump = true;
    Dependencies::Override<RawFootageUploadsFolderProviderKey> rawFolders(
        std::make_shared<FixedFolderProvider>(dataFolder / "raw_footage_uploads"));
    auto queue = startUploadQueue([listing] { return listing->list; });
    const auto passPauses = passRetryPauses();
    auto uploadEnds = [&] {
        const bool ended = eventually([&] {
            passPauses();
            return upload->status() == StepStatus::done() || upload->status() == StepStatus::failed();
        });
        return ended && upload->status() == StepStatus::done();
    };
    project->setApproved(true);
    ASSERT_TRUE(eventually([&] { return upload->status() == StepStatus::failed(); })) << statusDescription(upload->status());
    EXPECT_EQ(upload->failureReason(), UploadStep::FailureReason::videosTooShort);
    upload->setStatus(StepStatus::waitingForUpload(), std::nullopt);
    ASSERT_TRUE(uploadEnds()) << statusDescription(upload->status()) << ": " << upload->failureText();

    // The jump was created for booking 41, then updated as uploaded; every render and photo went up.
    ASSERT_TRUE(project->jumpClaimId());
    const auto claim = uuidText(*project->jumpClaimId());
    EXPECT_EQ(server.count("POST", "/api/f1/jumps"), 1u);
    ASSERT_TRUE(jumps.hasJump());
    EXPECT_EQ(jumps.jump()["booking_id"], 41);
    EXPECT_EQ(jumps.jump()["uuid"], claim);
    ASSERT_EQ(jumps.patches.size(), 1u);
    EXPECT_TRUE(jumps.patches[0].contains("upload_completed_at"));
    EXPECT_TRUE(project->uploadFinishedAt());
    ASSERT_EQ(jumps.edits.size(), pipeline->renderSteps().size());
    expectVideosOf(*project, uuidText(project->renderedInfo()->uuid));
    std::set<std::string> photoNames;
    for (const auto& file : photoFiles)
        photoNames.insert(file.stem().string());
    ASSERT_EQ(jumps.photos.size(), photoFiles.size());
    for (const auto& p : jumps.photos) {
        EXPECT_TRUE(photoNames.count(p.body["stable_name"].get<std::string>())) << p.body["stable_name"];
        EXPECT_TRUE(store.directObject(p.body["image"].get<std::string>()));
    }
    // The videos name their poster photos among the jump's photos; the main video has one.
    std::size_t posters = 0;
    for (const auto& edit : jumps.edits) {
        if (!edit.body.contains("suggested_thumbnail_stable_name"))
            continue;
        ++posters;
        EXPECT_TRUE(photoNames.count(edit.body["suggested_thumbnail_stable_name"].get<std::string>()))
            << edit.body["suggested_thumbnail_stable_name"];
    }
    EXPECT_TRUE(std::any_of(jumps.edits.begin(), jumps.edits.end(), [](const auto& e) {
        return e.body["kind"] == "main" && e.body.contains("suggested_thumbnail_stable_name");
    }));
    EXPECT_GE(posters, 1u);
    EXPECT_TRUE(store.openUploads().empty());

    // Uploaded again: the jump is updated, nothing is transferred or recorded anew.
    server.clearJournal();
    const auto linesBefore = log.texts().size();
    upload->setStatus(StepStatus::waitingForUpload(), std::nullopt);
    ASSERT_TRUE(uploadEnds()) << statusDescription(upload->status()) << ": " << upload->failureText();
    EXPECT_EQ(requests("POST", "/api/f1/multipart_uploads"), 0u);
    EXPECT_EQ(requests("POST", "/api/f1/direct_uploads"), 0u);
    EXPECT_EQ(requests("POST", "/api/f1/video_edits"), 0u);
    EXPECT_EQ(requests("POST", "/api/f1/photos"), 0u);
    EXPECT_EQ(requests("POST", "/api/f1/jumps"), 0u);
    EXPECT_EQ(requests("DELETE", "/api/f1/"), 0u);
    EXPECT_EQ(server.count("PATCH", "/api/f1/jumps/" + claim), 2u);
    std::size_t already = 0;
    const auto texts = log.texts();
    for (std::size_t i = linesBefore; i < texts.size(); ++i)
        already += texts[i].find(" is already uploaded") != std::string::npos;
    EXPECT_EQ(already, jumps.edits.size());

    // A new render run (a new render id, its movies and photos in folders of their own: here the same movies
    // and photos again, so the services need not render twice) replaces every video. The first part of the
    // first movie is held, and pausing the uploads sends the step back to waiting until they resume.
    const auto oldRenders = *project->rendersFolder();
    const auto oldPhotos = *project->photosFolder();
    const auto editsBefore = jumps.edits.size();
    project->setRenderedInfo(RenderedInfo::make(project->id(), project->videoSources()));
    ASSERT_NE(*project->rendersFolder(), oldRenders);
    fs::copy(oldRenders, *project->rendersFolder(), fs::copy_options::recursive);
    fs::copy(oldPhotos, *project->photosFolder(), fs::copy_options::recursive);
    project->stillsSources()->setExtractedPhotoDirectory(project->photosFolder()); // as the photos step leaves it
    server.clearJournal();
    store.clearPartPuts();
    store.scriptPart(1, {WebReply::held(WebReply::empty(500))});
    upload->setStatus(StepStatus::waitingForUpload(), std::nullopt);
    ASSERT_TRUE(eventually([&] {
        passPauses();
        return store.partPuts().count(1) > 0;
    }));
    EXPECT_EQ(upload->status(), StepStatus::running());
    Defaults::pauseUploads.write(true);
    ASSERT_TRUE(eventually([&] { return upload->status() == StepStatus::waitingForUpload(); }))
        << statusDescription(upload->status());
    EXPECT_EQ(upload->statusText(), "Paused");
    EXPECT_EQ(log.count("Upload cancelled. Requeueing " + project->name()), 1u);
    server.release();
    Defaults::pauseUploads.write(false);
    ASSERT_TRUE(uploadEnds()) << statusDescription(upload->status()) << ": " << upload->failureText();
    ASSERT_EQ(jumps.edits.size(), editsBefore);
    expectVideosOf(*project, uuidText(project->renderedInfo()->uuid));
    // Each old edit went only once its successor was recorded.
    std::vector<std::string> order;
    for (const auto& r : server.journal())
        if (r.path.rfind("/api/f1/video_edits", 0) == 0)
            order.push_back(r.method);
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < editsBefore; ++i) {
        expected.push_back("POST");
        expected.push_back("DELETE");
    }
    EXPECT_EQ(order, expected);
    EXPECT_EQ(requests("POST", "/api/f1/photos"), 0u);
    EXPECT_EQ(jumps.photos.size(), photoFiles.size());

    // Favourite, then deletion: both reach the web service under the jump's claim.
    project->setFavourite(true);
    project->setFavouriteComment(std::string("Best exit of the day"));
    project->sendFavourite();
    ASSERT_TRUE(eventually([&] { return jumps.jump().value("favourite", false); }));
    EXPECT_EQ(jumps.jump()["favourite_comment"], "Best exit of the day");
    EXPECT_EQ(jumps.patches.back()["uuid"], claim);
    run(project->destroyJump(std::string("Road Customer")));
    EXPECT_EQ(jumps.deletedClaims, std::vector<std::string>{claim});
    EXPECT_FALSE(jumps.hasJump());
    EXPECT_FALSE(project->jumpClaimId());

    pipeline->cancel();
    queue.reset();
    processEvents();
}

// A dropzone offline with no music downloaded: every movie of the jump is still made, with the clips' own sound
// (a high tone here) wherever the music would have played, so no stretch of any movie is silent; the jump names
// the movies made without music. The jump's freefall shows the horizon behind the jumpers, which the colour
// rules read as canopy: it is typed from the camera's accelerometer, so the three freefall movies are made too.
// Once the music library has a track (a low tone), the movies of the jump, not yet approved, are made again with
// it, and the jump no longer names them; the one whose music is longer than the track is made again without it,
// still named, and the jump's problems say why. The render service is killed while they are made again: every
// movie, which staff may have reviewed, is still there and plays whole, and the renders tried again replace them.
// The same track again makes nothing more.
TEST_F(PipelineRoad, AJumpWithoutMusicHasSoundInEveryMovieAndGetsItsMusicOnceItComes) {
    useRoadServices();
    run(bookings->refreshTask());
    ASSERT_TRUE(bookings->booking("ROAD1", true));
    // Short clips: the movies are made twice.
    auto brief = briefFootage();
    brief.freefallLook = JumpPlace::freefallHorizon;
    const auto jump = startJump(brief);
    const auto& project = jump.project;
    const auto& pipeline = jump.pipeline;
    ASSERT_TRUE(pipeline);

    const auto rendersDone = [&] { return moviesMade(*pipeline); };
    // The music tone, below 400 Hz, against the camera's tone far above it: the music lifts a movie's low band
    // well above what the camera's sound leaves there.
    const auto lowBand = [](const fs::path& movie) { return lowBandMeanDbfs(movie, 400); };
    const auto movies = [&] {
        std::vector<std::pair<RenderType, fs::path>> list;
        for (const auto& step : pipeline->renderSteps())
            list.emplace_back(step->renderType(), *project->rendersFolder() / (step->renderType().id() + ".mp4"));
        return list;
    };
    const auto expectSoundThroughout = [](const fs::path& movie) {
        ASSERT_TRUE(fs::exists(movie));
        ASSERT_FALSE(ffprobeStream(ffprobe(movie), "audio").is_null());
        for (const auto& quiet : silentStretches(movie, -50, 1))
            ADD_FAILURE() << "silent from " << quiet.start << " s to " << quiet.end << " s";
    };

    ASSERT_TRUE(driveUntil(rendersDone, roadLimit));
    const auto& clips = jump.source->clips();
    ASSERT_EQ(clips.size(), 4u);
    const auto moments = run(analyser->analysisForVideo(clips[1]->path()))->telemetryMoments();
    ASSERT_TRUE(moments) << "the horizon clip was typed from its picture alone";
    EXPECT_NEAR(moments->exit, 4, 1.5);
    EXPECT_NEAR(moments->opening, brief.opening, 1.5);
    // The second freefall clip's accelerometer has an exit but no opening, so its picture decides; before the
    // landing, the videographer's clip is hidden.
    std::vector<std::string> types;
    for (const auto& clip : clips)
        types.push_back(clipType::displayName(clip->type()));
    EXPECT_EQ(types, (std::vector<std::string>{"QR Code", "Freefall", "Hide", "Landing"}));
    const auto made = movies();
    std::set<RenderKind> kinds;
    for (const auto& [type, movie] : made)
        kinds.insert(type.kind);
    ASSERT_EQ(made.size(), 4u);
    EXPECT_EQ(kinds, (std::set<RenderKind>{RenderKind::main, RenderKind::freefall, RenderKind::highlights, RenderKind::insta}));
    std::string named;
    std::map<std::string, double> withoutMusic; // the low band of each movie (type id)
    for (const auto& [type, movie] : made) {
        SCOPED_TRACE(type.id());
        expectSoundThroughout(movie);
        withoutMusic[type.id()] = lowBand(movie);
        EXPECT_TRUE(project->renderedInfo()->madeWithoutMusic(type));
        EXPECT_TRUE(log.count("Render type " + type.id() + " rendered for " + uuidText(project->id()) +
                              " without music: there is none to play") >= 1);
        named += (named.empty() ? "" : ", ") + type.headline("combo");
    }
    EXPECT_EQ(project->withoutMusicLine(), "Made without music: " + named);

    // The music comes, as the downloader leaves it and says so: a track of 30 s, long enough for the music of every
    // edit but the highlights' (35 s).
    FixtureAudio musicSound;
    musicSound.toneHz = 220;
    writeDropzoneMusic(MusicStore(DataFolders::music()), musicSound, 30);
    postNotification(MusicDownloader::libraryChangedNotification);
    const RenderType highlights{RenderKind::highlights, RenderSource::videographer};
    std::optional<pid_t> killed;
    driveUntil([&] { return killed.has_value() || rendersDone(); }, roadLimit, [&] {
        for (const auto& s : pipeline->renderSteps())
            if (const auto& progress = s->tyProgress(); progress && s->status() == StepStatus::running() &&
                                                        progress->done() > 0 && progress->done() < progress->required())
                if (const auto pid = renders->client().servicePID(); pid && !killed) {
                    ::kill(*pid, SIGKILL);
                    killed = pid;
                }
    });
    ASSERT_TRUE(killed) << "no render was seen under way";
    for (const auto& [type, movie] : movies()) {
        SCOPED_TRACE(type.id());
        ASSERT_TRUE(fs::exists(movie)) << "the killed render left no movie";
        const auto played = playWhole(movie);
        EXPECT_TRUE(played.decodedToEnd) << played.errors;
        EXPECT_GT(played.videoFrames, 0);
        EXPECT_GT(played.duration, 5.0);
    }
    ASSERT_TRUE(driveUntil(rendersDone, roadLimit));
    ASSERT_EQ(movies().size(), 4u);
    const auto remade = [&](const RenderType& type) {
        return log.count("Music has come: " + pipeline->renderStep(type)->title() + " of " + uuidText(project->id()) +
                         " is made again with it");
    };
    for (const auto& [type, movie] : movies()) {
        SCOPED_TRACE(type.id());
        expectSoundThroughout(movie);
        EXPECT_EQ(remade(type), 1u);
        if (type == highlights)
            continue;
        EXPECT_GT(lowBand(movie), withoutMusic[type.id()] + 12) << "without music " << withoutMusic[type.id()];
        EXPECT_TRUE(project->renderedInfo()->musicAllocations.allocation(type));
    }
    // The highlights are made again with the clips' own sound, and the jump says why where staff look.
    EXPECT_EQ(project->renderedInfo()->rendersWithoutMusic, std::vector<RenderType>{highlights});
    EXPECT_EQ(project->withoutMusicLine(), "Made without music: " + highlights.headline("combo"));
    const std::string tooShort = "Renders will have no music: no track of the music library is long enough for " +
                                 pipeline->renderStep(highlights)->title() + " (";
    std::vector<std::string> told;
    for (const auto& e : project->projectErrors())
        if (e.message().rfind(tooShort, 0) == 0)
            told.push_back(e.message());
    ASSERT_EQ(told.size(), 1u) << tooShort;
    EXPECT_EQ(told.front(), tooShort + "35 s of music)");

    // Another word from the library with the same track makes nothing again, though a movie still lacks music.
    postNotification(MusicDownloader::libraryChangedNotification);
    processEvents();
    EXPECT_TRUE(rendersDone());
    EXPECT_EQ(remade(highlights), 1u);
    pipeline->cancel();
    processEvents();
}

namespace {

// The application as it starts: the jump of the projects folder loaded and its processing started, with no word
// from the music library.
struct Started {
    ProjectRef project;
    std::shared_ptr<ProjectPipeline> pipeline;
};
// A movie being written under `folder`: the render service's temporary beside it, with something in it.
bool aMovieIsWritten(const fs::path& folder) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        std::error_code sizeError;
        if (isWriteTemporaryName(entry.path().filename().string()) && entry.file_size(sizeError) > 0 && !sizeError)
            return true;
    }
    return false;
}

Started startFromDisk() {
    auto loaded = Project::loadAll();
    if (loaded.size() != 1)
        return {};
    Started started{loaded.front(), ProjectPipeline::of(*loaded.front())};
    started.project->startProcessingIfNeeded();
    return started;
}

} // namespace

// The application killed while it makes the movies of a jump again with the music that came: this program run
// again on the road of its parent, killed by it while a movie is written.
TEST_F(PipelineRoad, DISABLED_MakesTheMoviesAgainWithTheMusicUntilKilled) {
    useRoadServices();
    const auto started = startFromDisk();
    ASSERT_TRUE(started.project);
    // The word the downloader sends once a catalogue sync has brought the tracks.
    postNotification(MusicDownloader::libraryChangedNotification);
    driveUntil([] { return false; }, roadLimit);
    ADD_FAILURE() << "not killed";
}

// The music came and the application was killed (SIGKILL) while it made a jump's movies again with it: at the
// next start, offline (the web service gone, no catalogue sync, no word from the library), the movies made without
// music are made again with the track on disk, their steps run again and the jump no longer names them; the
// approval waits for them meanwhile. Before that, a start whose library holds only a track too short for every
// movie's music makes nothing again.
TEST_F(PipelineRoad, MusicThatCameBeforeAKillIsUsedAtTheNextStartOffline) {
    useRoadServices();
    run(bookings->refreshTask());
    ASSERT_TRUE(bookings->booking("ROAD1", true));
    const auto brief = briefFootage();
    auto jump = startJump(brief);
    ASSERT_TRUE(jump.pipeline);
    ASSERT_TRUE(driveUntil([&] { return moviesMade(*jump.pipeline); }, roadLimit));
    const auto rendersFolder = *jump.project->rendersFolder();
    const auto id = uuidText(jump.project->id());
    std::vector<RenderType> types;
    for (const auto& step : jump.pipeline->renderSteps())
        types.push_back(step->renderType());
    ASSERT_EQ(types.size(), 4u);
    ASSERT_EQ(jump.project->renderedInfo()->rendersWithoutMusic.size(), 4u);
    const auto lowBand = [](const fs::path& movie) { return lowBandMeanDbfs(movie, 400); };
    std::map<std::string, double> withoutMusic; // each movie's low band (type id)
    std::map<std::string, std::string> madeFirst; // each movie's md5
    for (const auto& type : types) {
        const auto movie = rendersFolder / (type.id() + ".mp4");
        withoutMusic[type.id()] = lowBand(movie);
        madeFirst[type.id()] = ObjectStore::md5Hex(readText(movie));
        const auto needed = jump.project->renderedInfo()->musicSecondsNeeded(type);
        ASSERT_TRUE(needed) << type.id();
        EXPECT_GT(*needed, 5) << type.id();
        EXPECT_LT(*needed, 40) << type.id();
    }
    // What the disk holds is what the next start knows.
    const auto saved = jump.project->projectPath() / "project2.json";
    // How many movies the saved rendered information names as made without music; none without a record.
    const auto savedWithoutMusic = [&]() -> std::optional<std::size_t> {
        const auto json = nlohmann::json::parse(readText(saved), nullptr, false);
        if (!json.is_object() || !json.contains("renderedInfo") || !json["renderedInfo"].is_object())
            return std::nullopt;
        const auto& info = json["renderedInfo"];
        return info.contains("rendersWithoutMusic") ? info["rendersWithoutMusic"].size() : 0;
    };
    ASSERT_TRUE(driveUntil([&] { return savedWithoutMusic() == std::size_t(4); }, 60s));
    jump.pipeline->cancel();
    jump = {};
    processEvents();
    server.stop();
    const auto remadeLines = [&](const RenderType& type) {
        return log.count("Music has come: " + type.headline("combo") + " of " + id + " is made again with it");
    };

    // A start whose library holds a track of 5 s, too short for any movie's music: nothing is made again.
    writeDropzoneMusic(MusicStore(DataFolders::music()), {}, 5);
    {
        const auto started = startFromDisk();
        ASSERT_TRUE(started.project);
        ASSERT_TRUE(driveUntil([&] { return moviesMade(*started.pipeline) && !started.pipeline->hasSequentialProcessingTask(); },
                               roadLimit));
        EXPECT_EQ(started.project->renderedInfo()->rendersWithoutMusic.size(), 4u);
        for (const auto& type : types) {
            SCOPED_TRACE(type.id());
            EXPECT_EQ(remadeLines(type), 0u);
            EXPECT_EQ(ObjectStore::md5Hex(readText(rendersFolder / (type.id() + ".mp4"))), madeFirst[type.id()]);
        }
        started.pipeline->cancel();
        processEvents();
    }

    // A track of 40 s (a low tone) comes and the application is killed while it makes the movies again with it.
    FixtureAudio musicSound;
    musicSound.toneHz = 220;
    writeDropzoneMusic(MusicStore(DataFolders::music()), musicSound, 40);
    ::setenv(childHomeVar, home.path().c_str(), 1);
    const pid_t child = startQuietChild("/proc/self/exe",
                                        {"--gtest_also_run_disabled_tests",
                                         "--gtest_filter=PipelineRoad.DISABLED_MakesTheMoviesAgainWithTheMusicUntilKilled"});
    ::unsetenv(childHomeVar);
    const auto writing = [&] { return aMovieIsWritten(rendersFolder); };
    bool sawWriting = false;
    bool childEnded = false;
    int status = 0;
    driveUntil([&] {
        sawWriting = writing();
        childEnded = !sawWriting && ::waitpid(child, &status, WNOHANG) == child;
        return sawWriting || childEnded;
    }, roadLimit);
    if (!childEnded) {
        ::kill(child, SIGKILL);
        status = waitForChild(child);
    }
    ASSERT_TRUE(sawWriting) << "no movie was seen made again, the child's wait status " << status;
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "wait status " << status;
    // Every movie is still there, whole: the one being written was beside it.
    for (const auto& type : types)
        EXPECT_TRUE(Project::isCompleteMovie(rendersFolder / (type.id() + ".mp4"))) << type.id();

    // The next start, offline: the movies are made again with the music.
    const auto started = startFromDisk();
    ASSERT_TRUE(started.project);
    const auto& project = started.project;
    const auto& pipeline = started.pipeline;
    EXPECT_TRUE(pipeline->remakingWithMusic()) << "nothing is made again at the start";
    ASSERT_TRUE(driveUntil([&] { return moviesMade(*pipeline) && !pipeline->remakingWithMusic(); }, roadLimit));
    for (const auto& type : types) {
        SCOPED_TRACE(type.id());
        const auto movie = rendersFolder / (type.id() + ".mp4");
        EXPECT_EQ(remadeLines(type), 1u);
        EXPECT_EQ(pipeline->renderStep(type)->status(), StepStatus::done());
        EXPECT_FALSE(project->renderedInfo()->madeWithoutMusic(type));
        const auto music = project->renderedInfo()->musicAllocations.allocation(type);
        ASSERT_TRUE(music);
        EXPECT_EQ(music->length.toSeconds(), 40);
        EXPECT_NE(ObjectStore::md5Hex(readText(movie)), madeFirst[type.id()]);
        EXPECT_GT(lowBand(movie), withoutMusic[type.id()] + 12) << "without music " << withoutMusic[type.id()];
    }
    EXPECT_FALSE(project->withoutMusicLine());
    // The project's file says so too.
    EXPECT_TRUE(driveUntil([&] { return savedWithoutMusic() == std::size_t(0); }, 60s));
    pipeline->cancel();
    processEvents();
}

namespace {

// Set in a child run that quits by itself once this many movies of its jump are whole.
constexpr const char* quitAtVar = "VLM_ROAD_QUIT_AT";

// A render service that never answers: the road stops at its renders.
class UnansweredRenders final : public RenderService {
public:
    QCoro::Task<void> exportRender(std::string, std::string, fs::path, RenderPlan, RenderFormat, ImageRenderConfig, double,
                                   std::function<void(float)>, CancellationToken cancel) override {
        ++asked;
        auto waiting = Dependencies::get<ClockKey>()->sleep(std::chrono::hours(24 * 365), cancel);
        co_await std::move(waiting);
        throw CancellationError();
    }
    int asked = 0;
};

// The movies under `folder` that read whole.
int wholeMovies(const fs::path& folder) {
    int n = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const auto name = entry.path().filename().string();
        n += name.front() != '.' && entry.path().extension() == ".mp4" && Project::isCompleteMovie(entry.path());
    }
    return n;
}

// Waits, up to `limit`, until the processes named `name` that this one adopted (as their subreaper) once their
// parent ended, `except` aside, have ended; whether they have.
bool waitForAdopted(const std::string& name, std::optional<pid_t> except, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        bool left = false;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator("/proc", ec)) {
            const auto pidText = entry.path().filename().string();
            if (pidText.find_first_not_of("0123456789") != std::string::npos)
                continue;
            const std::string stat = readText(entry.path() / "stat");
            const auto open = stat.find('(');
            const auto close = stat.rfind(')');
            if (open == std::string::npos || close == std::string::npos || close + 4 >= stat.size())
                continue;
            const pid_t pid = std::stoi(pidText);
            const pid_t parent = std::atoi(stat.c_str() + close + 4);
            if (parent != ::getpid() || stat.substr(open + 1, close - open - 1) != name || pid == except)
                continue;
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) != pid)
                left = true;
        }
        if (!left)
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        pauseReal(20ms);
    }
}

} // namespace

// The application making a jump's first movies until it ends: this program run again on the road of its parent.
// With VLM_ROAD_QUIT_AT=n it quits as File > Quit does once n of the movies are whole (the saves still waiting are
// written, then everything goes, the render service's connection last); otherwise its parent kills it.
TEST_F(PipelineRoad, DISABLED_MakesTheFirstMoviesUntilItEnds) {
    useRoadServices();
    auto started = startFromDisk();
    ASSERT_TRUE(started.project);
    const auto folder = started.project->rendersFolder();
    ASSERT_TRUE(folder);
    const char* quitAt = std::getenv(quitAtVar);
    if (!quitAt) {
        driveUntil([] { return false; }, roadLimit);
        ADD_FAILURE() << "not killed";
        return;
    }
    const int movies = std::atoi(quitAt);
    ASSERT_TRUE(driveUntil([&] { return wholeMovies(*folder) >= movies; }, roadLimit));
    Project::flushPendingSaves();
    started = {};
}

namespace {

// How a trial's child run of the application ends.
struct EndedTrial {
    const char* name;
    bool quit;
    int landed; // the movies whole when it ends; none: as soon as one is written
    bool musicOnline;
};

// Trials of the application ended while the render service makes a jump's first movies, with no music in the
// library. The service may finish movies after the application has gone. At the next start every movie under the
// jump's renders folder must be known for what it is: made without music, named so, and made again once music
// comes (online after the start, or at an offline start), so that all four end with music.
class PipelineRoadEnded : public PipelineRoad {
protected:
    void runTrials(const std::vector<EndedTrial>& trials);
};

} // namespace

void PipelineRoadEnded::runTrials(const std::vector<EndedTrial>& trials) {
    // The render service of a child run outlives it a while: adopted here, it is waited for.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    struct Adopting {
        ~Adopting() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
    } adopting;
    useRoadServices();
    run(bookings->refreshTask());
    ASSERT_TRUE(bookings->booking("ROAD1", true));
    // The road up to its renders, whose service never answers: the analysis and the photos done.
    const auto unanswered = std::make_shared<UnansweredRenders>();
    auto services = std::make_shared<PipelineServices>(*Dependencies::get<PipelineServicesKey>());
    services->renderService = unanswered;
    use<PipelineServicesKey>(services);
    auto jump = startJump(briefFootage());
    ASSERT_TRUE(jump.pipeline);
    ASSERT_TRUE(driveUntil([&] {
        return unanswered->asked > 0 && jump.pipeline->firstStep(ProcessStepType::photos)->status() == StepStatus::done();
    }, roadLimit));
    std::vector<RenderType> types;
    for (const auto& step : jump.pipeline->renderSteps())
        types.push_back(step->renderType());
    ASSERT_EQ(types.size(), 4u);
    const auto rendersFolder = *jump.project->rendersFolder();
    const auto projectFile = jump.project->projectPath() / Project::fileName;
    jump.pipeline->cancel();
    processEvents();
    Project::flushPendingSaves();
    jump = {};
    processEvents();
    overrides.pop_back();
    const auto projects = dataFolder / "projects2";
    const auto atTheRenders = home.path() / "projects at the renders";
    fs::copy(projects, atTheRenders, fs::copy_options::recursive);

    const auto lowBand = [](const fs::path& movie) { return lowBandMeanDbfs(movie, 400); };
    const auto movieOf = [&](const RenderType& type) { return rendersFolder / (type.id() + ".mp4"); };
    const auto writing = [&] { return aMovieIsWritten(rendersFolder); };
    int finishedAfterTheEnd = 0;
    for (const auto& t : trials) {
        SCOPED_TRACE(t.name);
        // Each trial from the same jump, its renders not made, and no music.
        fs::remove_all(projects);
        fs::copy(atTheRenders, projects, fs::copy_options::recursive);
        fs::remove_all(DataFolders::music());
        fs::create_directories(DataFolders::music());

        ::setenv(childHomeVar, home.path().c_str(), 1);
        if (t.quit)
            ::setenv(quitAtVar, std::to_string(t.landed).c_str(), 1);
        const pid_t child = startQuietChild("/proc/self/exe", {"--gtest_also_run_disabled_tests",
                                                               "--gtest_filter=PipelineRoad.DISABLED_MakesTheFirstMoviesUntilItEnds"});
        ::unsetenv(childHomeVar);
        ::unsetenv(quitAtVar);
        int status = 0;
        bool ended = false;
        driveUntil([&] {
            ended = ::waitpid(child, &status, WNOHANG) == child;
            return ended || (!t.quit && (t.landed == 0 ? writing() : wholeMovies(rendersFolder) >= t.landed));
        }, roadLimit);
        if (!ended) {
            ::kill(child, SIGKILL);
            status = waitForChild(child);
        }
        const bool endedAsMeant = t.quit ? WIFEXITED(status) && WEXITSTATUS(status) == 0
                                         : WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        ASSERT_TRUE(endedAsMeant) << "wait status " << status;
        // What the application had written of its movies when it ended.
        std::set<std::string> recorded;
        const auto saved = nlohmann::json::parse(readText(projectFile), nullptr, false);
        if (saved.is_object() && saved.contains("renderedInfo") && saved["renderedInfo"].contains("rendersWithoutMusic"))
            for (const auto& type : saved["renderedInfo"]["rendersWithoutMusic"])
                recorded.insert(type.get<RenderType>().id());
        ASSERT_TRUE(waitForAdopted("corrabin", renders->client().servicePID(), 120s)) << "the render service goes on";
        int whole = 0;
        int late = 0;
        for (const auto& type : types)
            if (Project::isCompleteMovie(movieOf(type))) {
                ++whole;
                late += !recorded.contains(type.id());
            }
        finishedAfterTheEnd += late;
        std::cerr << t.name << ": " << whole << " movies whole once the render service ended, " << late
                  << " of them not recorded by the application\n";

        // The next start knows every movie on disk for what it is, and makes the others.
        auto started = startFromDisk();
        ASSERT_TRUE(started.project);
        for (const auto& type : types) {
            if (Project::isCompleteMovie(movieOf(type))) {
                EXPECT_TRUE(started.project->renderedInfo()->madeWithoutMusic(type)) << type.id();
            }
        }
        ASSERT_TRUE(driveUntil([&] { return moviesMade(*started.pipeline) && !started.pipeline->hasSequentialProcessingTask(); },
                               roadLimit));
        EXPECT_TRUE(started.project->rendersUnderWay().empty());
        std::string named;
        for (const auto& type : started.project->renderTypes().value_or(std::vector<RenderType>{}))
            named += (named.empty() ? "" : ", ") + type.headline("combo");
        EXPECT_EQ(started.project->withoutMusicLine(), "Made without music: " + named);
        std::map<std::string, double> withoutMusic; // each movie's low band (type id)
        std::map<std::string, std::string> madeFirst; // and its md5
        for (const auto& type : types) {
            withoutMusic[type.id()] = lowBand(movieOf(type));
            madeFirst[type.id()] = ObjectStore::md5Hex(readText(movieOf(type)));
        }

        // The music comes: a track of 40 s (a low tone), long enough for every movie's music.
        FixtureAudio musicSound;
        musicSound.toneHz = 220;
        writeDropzoneMusic(MusicStore(DataFolders::music()), musicSound, 40);
        if (t.musicOnline) {
            postNotification(MusicDownloader::libraryChangedNotification);
        } else {
            started.pipeline->cancel();
            processEvents();
            Project::flushPendingSaves();
            started = {};
            processEvents();
            started = startFromDisk();
            ASSERT_TRUE(started.project);
        }
        EXPECT_TRUE(started.pipeline->remakingWithMusic()) << "nothing is made again";
        ASSERT_TRUE(driveUntil([&] { return moviesMade(*started.pipeline) && !started.pipeline->remakingWithMusic(); },
                               roadLimit));
        for (const auto& type : types) {
            SCOPED_TRACE(type.id());
            EXPECT_FALSE(started.project->renderedInfo()->madeWithoutMusic(type));
            EXPECT_NE(ObjectStore::md5Hex(readText(movieOf(type))), madeFirst[type.id()]);
            EXPECT_GT(lowBand(movieOf(type)), withoutMusic[type.id()] + 12) << "without music " << withoutMusic[type.id()];
        }
        EXPECT_FALSE(started.project->withoutMusicLine());
        started.pipeline->cancel();
        processEvents();
        Project::flushPendingSaves();
        started = {};
        processEvents();
    }
    // Else the trials showed nothing of what they are for.
    EXPECT_GT(finishedAfterTheEnd, 0) << "no movie was finished after the application ended";
}

// Killed (SIGKILL) while the first movie is written, once one has landed and once two have.
TEST_F(PipelineRoadEnded, MoviesTheServiceFinishesAfterAKillAreKnownAsMadeWithoutMusic) {
    runTrials({{"killed while the first movie is written", false, 0, true},
               {"killed once a movie has landed", false, 1, false},
               {"killed once two movies have landed", false, 2, true}});
}

// Quit (File > Quit: the saves waiting are written, then everything goes) once one movie has landed and once two
// have.
TEST_F(PipelineRoadEnded, MoviesTheServiceFinishesAfterAQuitAreKnownAsMadeWithoutMusic) {
    runTrials({{"quit once a movie has landed", true, 1, true}, {"quit once two movies have landed", true, 2, false}});
}

// An Insta360 camera's jump: the camera keeps its telemetry in a trailer after each movie's last box, which
// every service reads past. The card is read through the vision service, the freefall (the horizon behind the
// jumpers, which the colour rules read as canopy) is typed Freefall from the trailer's accelerometer, and the
// jump gets its photos and every movie from the render service.
TEST_F(PipelineRoad, AnInsta360JumpIsTypedFromItsTrailerAndGetsItsPhotosAndMovies) {
    useRoadServices();
    run(bookings->refreshTask());
    ASSERT_TRUE(bookings->booking("ROAD1", true));
    JumpClipSpec card = roadCard();
    card.trailer = insta360::jumpTrailer(3, jumpAcceleration(1e9, 2e9)); // at rest in the aircraft
    writeJumpClip(footage / "VID_20240501_120000_00_001.mp4", card);
    constexpr double opening = 10;
    writeFreefallClip(footage / "VID_20240501_120100_00_002.mp4", 14, opening, std::nullopt, JumpPlace::freefallHorizon,
                      TelemetryMaker::insta360);
    const auto jump = importJump(2);
    const auto& project = jump.project;
    const auto& pipeline = jump.pipeline;
    ASSERT_TRUE(pipeline);

    // Until the road rests: at the upload step with every movie made, or a step failed.
    const auto failed = [&] {
        const auto steps = pipeline->processSteps();
        return std::any_of(steps.begin(), steps.end(), [](const auto& s) { return s->status() == StepStatus::failed(); });
    };
    driveUntil([&] { return moviesMade(*pipeline) || failed(); }, roadLimit);
    for (const auto& s : pipeline->processSteps())
        std::cerr << s->summaryLine() << "\n";
    ASSERT_TRUE(moviesMade(*pipeline));

    // The card's booking, read from the Insta360 movie.
    ASSERT_TRUE(jump.source->qrInfo());
    EXPECT_EQ(jump.source->qrInfo()->link, "ROAD1");
    ASSERT_TRUE(project->booking());
    EXPECT_EQ(project->booking()->id, 41);
    const auto& clips = jump.source->clips();
    ASSERT_EQ(clips.size(), 2u);
    EXPECT_TRUE(run(analyser->analysisForVideo(clips[0]->path())));
    const auto analysis = run(analyser->analysisForVideo(clips[1]->path()));
    ASSERT_TRUE(analysis);
    ASSERT_TRUE(analysis->telemetryMoments()) << "the horizon clip was typed from its picture alone";
    EXPECT_NEAR(analysis->telemetryMoments()->exit, 4, 1.5);
    EXPECT_NEAR(analysis->telemetryMoments()->opening, opening, 1.5);
    std::vector<std::string> types;
    for (const auto& clip : clips)
        types.push_back(clipType::displayName(clip->type()));
    EXPECT_EQ(types, (std::vector<std::string>{"QR Code", "Freefall"}));

    // The movies cut from the freefall, and the whole jump's.
    const auto renderFolder = *project->rendersFolder();
    std::set<RenderKind> kinds;
    for (const auto& step : pipeline->renderSteps()) {
        kinds.insert(step->renderType().kind);
        const auto movie = renderFolder / (step->renderType().id() + ".mp4");
        SCOPED_TRACE(movie.string());
        const auto probe = ffprobe(movie);
        ASSERT_FALSE(ffprobeStream(probe, "video").is_null());
        EXPECT_GT(std::stod(probe.at("format").at("duration").get<std::string>()), 3.0);
    }
    EXPECT_EQ(kinds, (std::set<RenderKind>{RenderKind::main, RenderKind::freefall, RenderKind::highlights, RenderKind::insta}));
    // Photos of the freefall, none of the card.
    const auto photos = *project->photosFolder();
    EXPECT_TRUE(fs::exists(photos / photosGeneratedMarker));
    const auto photoFiles = GeneratedPhoto::photoFiles(photos);
    EXPECT_FALSE(photoFiles.empty());
    for (const auto& file : photoFiles) {
        const auto info = PhotoFilenameInfo::parse(file.stem().string());
        ASSERT_TRUE(info) << file;
        EXPECT_EQ(info->clipType, ClipType::freefall) << file;
    }
    pipeline->cancel();
    processEvents();
}

namespace {

// The real render service behind the pipeline, with a word to the test as each render is sent and at its first
// progress.
class WatchedRenders final : public RenderService {
public:
    explicit WatchedRenders(std::shared_ptr<RenderService> inner) : m_inner(std::move(inner)) {}
    std::function<void()> sending;
    std::function<void()> sent;
    std::function<void()> progressed;

    QCoro::Task<void> exportRender(std::string name, std::string token, fs::path to, RenderPlan plan, RenderFormat format,
                                   ImageRenderConfig config, double timeout, std::function<void(float)> progress,
                                   CancellationToken cancel) override {
        auto watched = [this, progress](float fraction) {
            if (progressed)
                std::exchange(progressed, nullptr)();
            if (progress)
                progress(fraction);
        };
        if (sending)
            std::exchange(sending, nullptr)();
        // Tasks start at once: the request has reached the service (started for it) when this returns.
        auto rendering = m_inner->exportRender(std::move(name), std::move(token), std::move(to), std::move(plan), format,
                                               config, timeout, watched, std::move(cancel));
        if (sent)
            std::exchange(sent, nullptr)();
        co_await std::move(rendering);
    }

private:
    std::shared_ptr<RenderService> m_inner;
};

} // namespace

// A render the real `corrabin` cannot make is told among the jump's problems in words staff can act on, after the
// retries: the disk full (a new service under a file size limit) while the movies made without music are made
// again with music, which keeps those movies byte for byte as the types' movies; the disk full at a first render;
// a clip taken away while it renders; the service's executable gone. Once the disk has room again (the service
// under the limit gone, the free space read above what the render needs) or the clip is back, the renders are
// made again on their own and their lines go; the service's executable gone waits for nothing. A plan of two
// generated clips stands in for the planner.
TEST(PipelineRenderFailure, TheRealServicesFailureIsAProblemOfTheJumpAndAMovieMadeBeforeIsKept) {
    enum class Fault { diskFullOnRemake, diskFullFirst, clipRemoved, serviceGone };
    struct Case {
        const char* name;
        Fault fault;
    };
    const Case cases[] = {{"a full disk while the movies are made again with music", Fault::diskFullOnRemake},
                          {"a full disk at a first render", Fault::diskFullFirst},
                          {"a clip removed while it renders", Fault::clipRemoved},
                          {"the render service's executable gone", Fault::serviceGone}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir home;
        TempDir noService;
        const fs::path serviceDir = VLM_SERVICE_DIR;
        const auto dataFolder = useServiceHome(home.path(), serviceDir, "corrabin");
        PipelineEnv env;
        Dependencies::Override<DataFolderKey> data(dataFolder);
        // The renders lie in the service's data folder, as the application's do.
        Dependencies::Override<ProjectFolderProviderKey> projects(std::make_shared<FixedFolderProvider>(dataFolder / "projects2"));
        std::int64_t free = 0;
        Dependencies::Override<FreeSpaceReaderKey> freeSpace([&free](const fs::path&) { return std::optional<std::int64_t>(free); });
        const auto first = env.dir / "GX010002.MP4";
        const auto second = env.dir / "GX010003.MP4";
        MediaFixtureSpec spec;
        spec.width = 320;
        spec.height = 180;
        spec.durationSeconds = 4;
        spec.audio = FixtureAudio{};
        writeMediaFixture(first, spec);
        writeMediaFixture(second, spec);
        // Two steps of 3 s, one of each clip, with the clips' own sound where music would play: made without music.
        env.services->planRender = [first, second](Perspectives, PlanRequest request, std::shared_ptr<MusicSourcePicker>,
                                                   std::shared_ptr<DropzoneDisplayDetails> dropzone) -> QCoro::Task<RenderPlan> {
            std::vector<CalculatedVideoStep> steps;
            for (const auto& clip : {first, second}) {
                CalculatedVideoStep step;
                step.clip = std::make_shared<RenderClip>(QUrl::fromLocalFile(QString::fromStdString(clip.string())),
                                                         ClipType::freefall, MediaTime::seconds(4), std::nullopt,
                                                         std::nullopt, std::nullopt, std::nullopt);
                step.sourceRange = MediaTimeRange::secondsFromTo(0.5, 3.5);
                step.destinationMainRange = MediaTimeRange::secondsFromTo(3.0 * double(steps.size()), 3.0 * double(steps.size() + 1));
                step.needsSourceAudio = true;
                steps.push_back(step);
            }
            co_return RenderPlan(std::move(steps), std::nullopt, MediaTime::zero(), MediaTime::zero(), std::nullopt,
                                 std::vector<AudioInstruction>{AudioInstruction::ramp(1.0f, 1.0f, MediaTimeRange::secondsFromTo(0, 6))},
                                 std::vector<AudioInstruction>{AudioInstruction::fixed(1.0f, MediaTime::zero())},
                                 dropzone, request.renderType);
        };
        XPCClientOptions options;
        options.serviceDirectory = c.fault == Fault::serviceGone ? noService.path() : serviceDir;
        options.clock = Clock::live();
        auto client = std::make_shared<XPCRenderClient>(options);
        auto renders = std::make_shared<WatchedRenders>(renderServiceOf(client));
        env.services->renderService = renders;

        auto p = env.makeProject();
        auto pipeline = PipelineEnv::pipeline(p);
        const auto settle = [&] {
            env.clock->advance(0ms);
            return spinUntil([&] { return !pipeline->hasSequentialProcessingTask(); }, std::chrono::minutes(5));
        };
        const auto retries = [&] {
            for (const auto wait : {10s, 40s, 90s, 160s, 250s}) {
                env.clock->advance(wait + 100ms);
                ASSERT_TRUE(settle());
            }
        };
        std::optional<FileSizeLimit> full;
        // A new service started under the limit, at the next render sent, keeps it for its life; the test lifts its
        // own once the service is started.
        const auto fillTheDisk = [&] {
            renders->sending = [&] {
                full.emplace(4096);
                client->terminateService();
            };
            renders->sent = [&] { full.reset(); };
        };
        if (c.fault == Fault::diskFullFirst)
            fillTheDisk();
        if (c.fault == Fault::clipRemoved)
            renders->progressed = [&] { fs::remove(second); };
        p->startProcessingIfNeeded();
        ASSERT_TRUE(settle());
        full.reset();
        const auto steps = pipeline->renderSteps();
        ASSERT_FALSE(steps.empty());
        std::map<std::string, std::string> madeBefore;
        if (c.fault == Fault::diskFullOnRemake) {
            for (const auto& step : steps) {
                ASSERT_EQ(step->status(), StepStatus::done()) << step->title();
                ASSERT_TRUE(p->renderedInfo()->madeWithoutMusic(step->renderType()));
                madeBefore[step->renderType().id()] = readText(*p->rendersFolder() / (step->renderType().id() + ".mp4"));
            }
            fillTheDisk();
            writeDropzoneMusic(MusicStore(DataFolders::music()));
            postNotification(MusicDownloader::libraryChangedNotification);
            ASSERT_TRUE(settle());
            full.reset();
        }
        retries();
        for (const auto& step : steps) {
            SCOPED_TRACE(step->title());
            const auto& type = step->renderType();
            const auto movie = *p->rendersFolder() / (type.id() + ".mp4");
            std::string reason;
            switch (c.fault) {
            case Fault::diskFullOnRemake:
            case Fault::diskFullFirst:
                reason = "the disk holding the projects is full: 0 bytes free. Free space on it: the movie is made again "
                         "once there is room";
                break;
            case Fault::clipRemoved:
                reason = "GX010003.MP4 is missing (" + second.string() + "). Put its file back: the movie is made again "
                         "with it; or Re-Generate from the edit view to make it without the clip";
                break;
            case Fault::serviceGone: reason = "the render service (corrabin) stopped or could not be started"; break;
            }
            const bool kept = c.fault == Fault::diskFullOnRemake;
            const auto told = RenderStep::failureOf(p->projectErrors(), type);
            ASSERT_TRUE(told) << "no render failure among the jump's problems";
            EXPECT_EQ(*told, step->title() + (kept ? " could not be made again: " : " could not be made: ") + reason +
                                 (kept ? ". The movie made before is kept" : ""));
            if (kept) {
                EXPECT_EQ(step->status(), StepStatus::done());
                EXPECT_TRUE(readText(movie) == madeBefore[type.id()]) << "the movie made before was changed";
                EXPECT_TRUE(p->renderedInfo()->madeWithoutMusic(type));
            } else {
                EXPECT_EQ(step->status(), StepStatus::failed());
                EXPECT_FALSE(fs::exists(movie));
            }
        }
        // Only a render without a whole movie is a processing error.
        EXPECT_EQ(p->listState() == ProjectListState::stepFailed, c.fault != Fault::diskFullOnRemake);

        // Room on the disk again (the service under the limit is gone, the next one has none), or the clip back.
        client->terminateService();
        free = 50'000'000'000;
        if (c.fault == Fault::clipRemoved)
            writeMediaFixture(second, spec);
        bool sentAgain = false;
        renders->sending = [&] { sentAgain = true; };
        env.clock->advance(RetryWhen::checkEvery);
        ASSERT_TRUE(settle());
        EXPECT_EQ(sentAgain, c.fault != Fault::serviceGone);
        for (const auto& step : steps) {
            SCOPED_TRACE(step->title());
            const auto& type = step->renderType();
            if (c.fault == Fault::serviceGone) {
                EXPECT_EQ(step->status(), StepStatus::failed());
                EXPECT_TRUE(RenderStep::failureOf(p->projectErrors(), type)) << "its words stay";
                continue;
            }
            EXPECT_EQ(step->status(), StepStatus::done());
            EXPECT_EQ(RenderStep::failureOf(p->projectErrors(), type), std::nullopt) << "the stale line stays";
            EXPECT_TRUE(Project::isCompleteMovie(*p->rendersFolder() / (type.id() + ".mp4")));
        }
        EXPECT_EQ(p->listState() == ProjectListState::stepFailed, c.fault == Fault::serviceGone);
        pipeline->cancel();
        processEvents();
        clearServiceHome();
    }
}
