// A whole day at a dropzone, in the application with its window on screen (offscreen), against the real vision
// and render services and the stand-in web service (bookings, filmers, the dropzone record, music, jumps and the
// object store). Two cards come in one after the other through the volume layer, each with a QR card naming a
// booking and a filmer: each becomes a jump, imported, analysed, typed and rendered with music, and linked to its
// booking and filmer from the card. One jump is trimmed in the Edit column and generated again. The application
// is closed and made again on the same data folder while the second jump is on its road. Both jumps are approved
// in the Review column, uploaded, listed by the local media server and backed up to a backup drive. What the
// customer gets is checked last: every uploaded movie plays to its end, has sound and shows a picture.
#include "Analyser/Analyser.h"
#include "Analyser/AnalysisClipQueries.h"
#include "Analyser/VisionQRDetector.h"
#include "Analyser/XPCVisionClient.h"
#include "DZInfo/DZInfoManager.h"
#include "Platform/Volumes/FakeVolumes.h"
#include "RenderClient/XPCRenderClient.h"
#include "TYHelpers/EventWait.h"
#include "VLMAPI/BookingsVM.h"
#include "VLMAPI/DataFolders.h"
#include "VLMAPI/tests/SharedSessions.h"
#include "VLMHelpers/Defaults.h"
#include "Velmora/Features/App/tests/ReviewSteps.h"
#include "Velmora/Features/Editor/ClipEditorVM.h"
#include "Velmora/Features/Editor/ProjectEditorVM.h"
#include "TYHelpers/FileDigest.h"
#include "Velmora/Features/MediaServer/tests/Curl.h"
#include "Velmora/Features/MissionControl/ProjectListModel.h"
#include "Velmora/Features/Structure/LiveServices.h"
#include "Velmora/Models/Importer/MainHardDrive.h"
#include "Velmora/Models/Pipeline/PipelineServices.h"
#include "Velmora/Models/Pipeline/ProjectPipeline.h"
#include "Velmora/Models/Pipeline/RenderStep.h"
#include "Velmora/Models/Pipeline/UploadStep.h"
#include "Velmora/Models/Uploads/tests/JumpUploadFixture.h"
#include "tests/support/MediaFixtures/BlankFrames.h"
#include "tests/support/MediaFixtures/FFprobe.h"
#include "tests/support/MediaFixtures/MediaFixtureWriter.h"
#include "tests/support/VisionFixtures/VisionFixtures.h"
#include "tests/support/WebService/StandInRoutes.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <map>
#include <set>

namespace vlm {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int windowDeadlineMs = 60000;
// A jump's road (analysis, photos, four renders) or an upload: about a minute on an idle machine, several on two
// loaded cores. The bound only turns a hang into a failure that names the step.
constexpr auto roadLimit = 900s;

// One card of the day: the filmer's QR card, the aircraft, the freefall, the canopy flight and the landing, as a
// videographer's GoPro keeps them.
struct Card {
    std::string volume;     // the card's name in the slot
    std::string link;       // the booking the QR card names
    std::int64_t filmer;    // the filmer it names
    std::int64_t bookingId; // the booking of that link at the web service
    std::string customer;
};

const Card cards[] = {{"CARD_A", "DAY-1", 11, 501, "Ana Alder"}, {"CARD_B", "DAY-2", 12, 502, "Ben Birch"}};

// A row of the project list as staff see it (its state follows the road, which runs again after a start).
struct Row {
    QString id, name, filmer;
    bool hasBooking = false;
    bool operator==(const Row&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Row& r) {
    return out << r.name.toStdString() << " (" << r.id.toStdString() << ", filmer '" << r.filmer.toStdString()
               << "', booking " << r.hasBooking << ")";
}

class DropzoneDay : public test::JumpUploadTest, public test::LiveShell {
protected:
    test::TempDir home;
    fs::path dataFolder;
    std::shared_ptr<XPCVisionClient> vision;
    std::shared_ptr<XPCRenderClient> renders;
    std::shared_ptr<FakeVolumes> volumes = std::make_shared<FakeVolumes>();
    std::shared_ptr<FakeServiceAnnouncer> announcer = std::make_shared<FakeServiceAnnouncer>();
    std::shared_ptr<DummyDZInfo> dropzone = std::make_shared<DummyDZInfo>();
    std::shared_ptr<BookingsVM> bookings;
    test::SharedSessions webSessions; // one session per time-out class, as the application keeps them
    std::vector<std::shared_ptr<void>> overrides; // undone last first
    std::unique_ptr<LiveServices> live;

    template <class Key>
    void use(typename Key::Value value) {
        overrides.push_back(std::make_shared<Dependencies::Override<Key>>(std::move(value)));
    }

    void SetUp() override {
        const fs::path serviceDir = VLM_SERVICE_DIR;
        dataFolder = test::useServiceHome(home.path(), serviceDir, "corrabin");
        ASSERT_EQ(dataFolder, test::useServiceHome(home.path(), serviceDir, "mirelet"));
        XPCClientOptions options;
        options.serviceDirectory = serviceDir;
        options.clock = Clock::live(); // transport time-outs in real time; the application's clock is the test's
        vision = std::make_shared<XPCVisionClient>(options);
        renders = std::make_shared<XPCRenderClient>(options);

        use<DataFolderKey>(dataFolder);
        use<ProjectFolderProviderKey>(std::make_shared<FixedFolderProvider>(dataFolder / "projects2"));
        use<ImportFolderProviderKey>(std::make_shared<FixedFolderProvider>(dataFolder / "imports"));
        use<RawFootageUploadsFolderProviderKey>(std::make_shared<FixedFolderProvider>(dataFolder / "raw_footage_uploads"));
        use<FreeSpaceReaderKey>([](const fs::path&) { return std::optional<std::int64_t>(500'000'000'000); });
        use<VolumeSourceKey>(volumes);
        use<DZInfoProviderKey>(dropzone);
        bookings = BookingsVM::make(3600);
        use<BookingsProviderKey>(bookings);
        auto pipelineServices = PipelineServices::live();
        pipelineServices->renderService = renderServiceOf(renders);
        use<PipelineServicesKey>(pipelineServices);
        // The application's own services, as its main installs them, on the test clock.
        auto client = vision;
        LiveServices::Choices choices;
        choices.analyses = std::make_shared<Analyser>(VLM_MODEL_FOLDER, dataFolder / "analysis",
                                                      AnalyserOptions{vision, {}, 60, 60, 2});
        choices.qrDetectors = [client](const fs::path& path) -> std::unique_ptr<QRDetector> {
            return std::make_unique<VisionQRDetector>(path, client);
        };
        choices.clock = clock;
        live = std::make_unique<LiveServices>(choices);

        Defaults::vidServerEnabled.write(true);
        Defaults::deleteModeAfterImport.write(DriveDeleteMode::none);
        installWebService();
    }

    void TearDown() override {
        closeShell();
        test::processEvents();
        live.reset();
        while (!overrides.empty())
            overrides.pop_back();
        Defaults::pauseUploads.write(false);
        vision.reset();
        renders.reset();
        test::clearServiceHome();
    }

    // Bookings of the day, the filmers, the dropzone record (720p, no slow motion: quick renders) and one track
    // of music, served as audio over loopback.
    void installWebService() {
        auto list = nlohmann::json::array();
        for (const auto& card : cards) {
            auto booking = test::bookingJson(card.bookingId, card.customer, "2024-05-01", card.link);
            // The edit and the freefall cut: two movies a jump keep the day short.
            booking["product"] = {{"name", "Video"}, {"id", 3}, {"either_video", true}, {"selfie", false},
                                  {"videographer", true}, {"entitled_videos", {"main", "freefall"}}};
            list.push_back(booking);
        }
        test::installBookingsRoutes(server, list,
                                    nlohmann::json::array({test::filmerJson(11, "Vic Video", false, true),
                                                           test::filmerJson(12, "Wes Wing", false, true)}));
        auto record = test::dropzoneJson("Skydive Day");
        record["upload_resolution"] = "_720p";
        record["edit_uses_slowmo"] = false;
        test::installDropzoneRoute(server, record);
        test::installDropzoneTaskRoutes(server, std::make_shared<test::StandInTasks>());
        test::installDeviceRegistrationRoute(server);

        const auto audio = home.path() / "day-music.m4a";
        test::MediaFixtureSpec spec;
        spec.withVideo = false;
        spec.durationSeconds = 120;
        spec.audio = test::FixtureAudio{};
        test::writeMediaFixture(audio, spec);
        std::ifstream in(audio, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        nlohmann::json track = {{"id", 7},
                                {"slug", "day"},
                                {"name", "day-120"},
                                {"title", "Day"},
                                {"duration_ms", 120000},
                                {"crescendos_ms", {20000}},
                                {"checksum", "daysum=="},
                                {"download_url", server.baseUrl() + "/audio/day.m4a"}};
        server.script("GET", test::apiPath("music_tracks"),
                      {test::WebReply::json(200, {{"music_tracks", nlohmann::json::array({track})}})});
        server.script("GET", "/audio/day.m4a", {test::WebReply::text(200, bytes, "audio/mp4")});
    }

    VelmoraApp::Options appOptions() const {
        VelmoraApp::Options options;
        options.loadingRepaintMs = 0;
        options.mediaServerAnnouncer = announcer;
        options.loopbackMusic = true;
        return options;
    }

    // The application opened on the data folder: the window shown, every start-up step run.
    void startApp() {
        const auto announced = announcer->published().size();
        open(appOptions());
        ASSERT_TRUE(shell->drivesVM());
        ASSERT_TRUE(shell->mediaServer());
        // The network takes the local server's announcement.
        ASSERT_TRUE(dayUntil([&] { return announcer->published().size() > announced; }, 60s));
        announcer->report(true);
    }

    // Closed as at the end of a day's session: pending saves written (as on quit), the window, then the
    // application's objects.
    void quitApp() {
        Project::flushPendingSaves();
        closeShell();
        test::processEvents();
    }

    // Runs the application's loop with the test clock at 100 times real time (1 s every 10 ms) until `done`
    // holds or `limit` of real time has passed.
    std::chrono::steady_clock::time_point dayStart = std::chrono::steady_clock::now();
    void mark(const char* what) const {
        std::cerr << fmt::format("DAY {:6.1f} s {}\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - dayStart).count(), what);
    }

    bool dayUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
        const test::Deadline deadline(limit);
        auto lastTick = std::chrono::steady_clock::now();
        while (!done()) {
            if (deadline.passed())
                return done();
            waitForEvents(10ms);
            if (const auto now = std::chrono::steady_clock::now(); now - lastTick >= 10ms) {
                clock->advance(1s);
                lastTick = now;
            }
        }
        return true;
    }

    static std::vector<std::string> folderNames(const fs::path& folder) {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folder, ec))
            names.push_back(e.path().filename().string());
        return names;
    }

    // The card's files as its camera wrote them, and its volume mounted and announced.
    fs::path insertCard(const Card& card) {
        const auto root = home.path() / "media" / card.volume;
        const auto dcim = root / "DCIM" / "100GOPRO";
        fs::create_directories(dcim);
        struct Shot {
            test::JumpPlace place;
            double seconds;
        };
        // Long enough for a jump's twenty photos and movies over the upload check's 5 MB floor, after a trim.
        const Shot shots[] = {{test::JumpPlace::card, 3},
                              {test::JumpPlace::aircraft, 4},
                              {test::JumpPlace::sky, 12},
                              {test::JumpPlace::canopy, 6},
                              {test::JumpPlace::ground, 5}};
        int n = 1;
        for (const auto& shot : shots) {
            test::SceneClipSpec spec;
            spec.place = shot.place;
            spec.face = shot.place == test::JumpPlace::card ? test::FaceDistance::none : test::FaceDistance::far;
            spec.durationSeconds = shot.seconds;
            // A camera's grain: the movies come out as large as a jump's movies are, over the upload check's floor.
            spec.grain = 8;
            if (shot.place == test::JumpPlace::card)
                spec.qrText = fmt::format("f:{}:{}:v", card.link, card.filmer);
            test::writeSceneClip(dcim / fmt::format("GX01{:04d}.MP4", n++), spec);
        }
        volumes->mount(root);
        volumes->post(VolumeEvent::appeared);
        return root;
    }

    ProjectRef projectOf(const Card& card) const {
        for (const auto& p : shell->projectListVM()->projects())
            if (const auto& sources = p->videoSources())
                for (const auto& source : sources->sources())
                    if (source->qrInfo() && source->qrInfo()->link == card.link)
                        return p;
        return nullptr;
    }

    static std::shared_ptr<ProjectPipeline> pipelineOf(const ProjectRef& p) { return p ? ProjectPipeline::of(*p) : nullptr; }

    // Every render done, its movie in the current renders folder, and the upload step waiting for approval.
    static bool waitsForApproval(const ProjectRef& p) {
        const auto pipeline = pipelineOf(p);
        if (!pipeline || pipeline->hasSequentialProcessingTask() || !p->rendersFolder())
            return false;
        const auto steps = pipeline->renderSteps();
        return !steps.empty() && pipeline->firstStep(ProcessStepType::upload)->status() == StepStatus::blocked() &&
               std::all_of(steps.begin(), steps.end(), [&](const auto& s) {
                   return s->status() == StepStatus::done() &&
                          fs::is_regular_file(*p->rendersFolder() / (s->renderType().id() + ".mp4"));
               });
    }
    static bool failedStep(const ProjectRef& p) {
        const auto pipeline = pipelineOf(p);
        return pipeline && pipeline->hasFailedStep();
    }
    static std::string road(const ProjectRef& p) {
        std::string out;
        if (const auto pipeline = pipelineOf(p))
            for (const auto& s : pipeline->processSteps())
                out += "\n  " + s->summaryLine();
        return out;
    }

    // The rows of the list on screen, in their order.
    std::vector<Row> rows() const {
        std::vector<Row> out;
        auto* model = shell->projectRows();
        for (int i = 0; i < model->count(); ++i) {
            const auto index = model->index(i);
            out.push_back({model->data(index, ProjectListModel::ProjectIdRole).toString(),
                           model->data(index, ProjectListModel::NameRole).toString(),
                           model->data(index, ProjectListModel::FilmerLineRole).toString(),
                           model->data(index, ProjectListModel::HasBookingRole).toBool()});
        }
        return out;
    }
    int rowOf(const ProjectRef& p) const {
        const auto id = uuidText(p->id());
        const auto list = rows();
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i].id.compare(QString::fromStdString(id), Qt::CaseInsensitive) == 0)
                return int(i);
        return -1;
    }

    // The jump's problems as staff read them; without the moments positioning could not place, whose marks the
    // project file does not keep (a restart forgets them).
    static std::set<std::string> problemsOf(const ProjectRef& p, bool withUnplacedMoments = true) {
        std::set<std::string> out;
        for (const auto& e : p->projectErrors())
            if (withUnplacedMoments || e.kind() != ProjectError::Case::interestPointNotPositioned)
                out.insert(e.message());
        return out;
    }

    // The movies of the jump's current renders, by render type.
    static std::map<std::string, fs::path> movies(const ProjectRef& p) {
        std::map<std::string, fs::path> out;
        for (const auto& step : pipelineOf(p)->renderSteps())
            out[step->renderType().id()] = *p->rendersFolder() / (step->renderType().id() + ".mp4");
        return out;
    }

    // Each current render's length in seconds, by render type, for the kinds that show the whole freefall.
    static std::map<std::string, double> freefallCutLengths(const ProjectRef& p) {
        std::map<std::string, double> out;
        for (const auto& step : pipelineOf(p)->renderSteps()) {
            const auto kind = step->renderType().kind;
            if (kind != RenderKind::main && kind != RenderKind::freefall)
                continue;
            const auto probe = test::ffprobe(*p->rendersFolder() / (step->renderType().id() + ".mp4"));
            out[step->renderType().id()] = std::stod(probe.at("format").at("duration").get<std::string>());
        }
        return out;
    }

    // Checks what the jump holds after its road: its booking and filmer from the card, typed clips, renders.
    void expectJumpOfCard(const ProjectRef& p, const Card& card) {
        SCOPED_TRACE(card.volume);
        ASSERT_TRUE(p->booking()) << road(p);
        EXPECT_EQ(p->booking()->id, card.bookingId);
        EXPECT_EQ(p->booking()->name, card.customer);
        EXPECT_EQ(p->filmerVideographerId(), card.filmer);
        ASSERT_TRUE(p->videoSources());
        ASSERT_EQ(p->videoSources()->sources().size(), 1u);
        const auto& source = p->videoSources()->sources().front();
        EXPECT_EQ(source->cameraType(), CameraType::videographer);
        std::set<ClipType> types;
        for (const auto& clip : source->clips()) {
            EXPECT_NE(clip->type(), ClipType::undetermined) << clip->path();
            types.insert(clip->type());
        }
        EXPECT_TRUE(types.count(ClipType::qrCode));
        EXPECT_TRUE(types.count(ClipType::freefall)) << ::testing::PrintToString(source->clips().size());
        const auto files = movies(p);
        EXPECT_GE(files.size(), 2u);
        for (const auto& [type, movie] : files)
            EXPECT_TRUE(fs::is_regular_file(movie)) << type;
    }

    // Approves the jump from its row: Review, its first movie played, Approve, and "Approve Anyway" where the
    // jump's lesser problems are asked about.
    void approveInWindow(const ProjectRef& p) {
        ASSERT_TRUE(test::settleWindow(window));
        click(shown("mode_0"));
        const int row = rowOf(p);
        ASSERT_GE(row, 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown(QStringLiteral("review_%1").arg(row)) != nullptr; }, windowDeadlineMs));
        click(shown(QStringLiteral("review_%1").arg(row)));
        ASSERT_EQ(shell->mainWindowVM()->display().kind, MainColumnNav::Kind::review);
        ASSERT_EQ(shell->mainWindowVM()->display().project, p);
        auto* column = shell->reviewColumn();
        ASSERT_TRUE(test::playsFirstRenderedTab(*this, *column, windowDeadlineMs));
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown("approveButton") != nullptr; }, windowDeadlineMs));
        click(shown("approveButton"));
        auto* error = column->vm()->approvalError();
        if (!p->approved() && error->shown()) {
            ASSERT_TRUE(error->hasAction()) << error->message().toStdString();
            ASSERT_TRUE(QTest::qWaitFor([&] { return shown("alertAction") != nullptr; }, windowDeadlineMs));
            click(shown("alertAction"));
        }
        ASSERT_TRUE(dayUntil([&] { return p->approved(); }, 60s));
    }

    // The movie the customer is sent, as the object store holds it.
    fs::path uploadedMovie(const std::string& signedId, const std::string& name) {
        for (const auto& u : store.uploads())
            if (u.signedId == signedId) {
                const auto bytes = store.objectBytes(u.key);
                if (!bytes)
                    return {};
                const auto path = home.path() / "customer" / name;
                fs::create_directories(path.parent_path());
                std::ofstream(path, std::ios::binary) << *bytes;
                return path;
            }
        return {};
    }
};

TEST_F(DropzoneDay, TwoCardsReachTheirCustomersThroughARestart) {
    ASSERT_NO_FATAL_FAILURE(startApp());
    mark("started");
    // The day's bookings and filmers, the dropzone record and its music come from the web service.
    ASSERT_TRUE(dayUntil(
        [&] {
            return bookings->booking(cards[1].link, false) && bookings->filmer(12) &&
                   dropzone->info().name == std::optional<std::string>("Skydive Day") &&
                   fs::exists(DataFolders::music() / "daysum__.m4a");
        },
        120s))
        << "bookings " << bookings->bookingList(true).size() << ", filmers " << bookings->filmers().size()
        << ", dropzone " << dropzone->info().name.value_or("-") << ", music catalogue asked "
        << server.count("GET", test::apiPath("music_tracks")) << ", audio asked " << server.count("GET", "/audio/day.m4a")
        << ", music folder " << ::testing::PrintToString(folderNames(DataFolders::music()));
    EXPECT_EQ(dropzone->info().uploadResolution, Resolution::_720p);

    mark("web service read");
    // A backup drive is in its slot all day.
    const auto backupRoot = home.path() / "media" / "BACKUP";
    fs::create_directories(backupRoot);
    volumes->mount(backupRoot);
    volumes->post(VolumeEvent::appeared);
    DriveRef backupDrive;
    ASSERT_TRUE(dayUntil(
        [&] {
            for (const auto& d : shell->drivesVM()->drives())
                if (d->mediaVolume().url == backupRoot)
                    backupDrive = d;
            return backupDrive != nullptr;
        },
        60s));
    test::run(backupDrive->setBackupMode(BackupDriveMode::backup));
    ASSERT_EQ(backupDrive->backupMode(), BackupDriveMode::backup);

    mark("backup drive");
    // The first card: imported, ejected, made a jump that runs its road to approval.
    insertCard(cards[0]);
    ProjectRef first;
    ASSERT_TRUE(dayUntil(
        [&] {
            first = projectOf(cards[0]);
            return waitsForApproval(first) || failedStep(first);
        },
        roadLimit))
        << (first ? road(first) : "no jump of the first card");
    ASSERT_TRUE(waitsForApproval(first)) << road(first);
    EXPECT_EQ(volumes->ejected().size(), 1u);
    expectJumpOfCard(first, cards[0]);

    mark("first jump waits for approval");
    // Trimmed in the Edit column: the end of the freefall cut by a quarter of the strip, then Re-Generate.
    const auto firstRenders = first->renderedInfo()->uuid;
    const auto untrimmed = freefallCutLengths(first);
    ASSERT_FALSE(untrimmed.empty());
    click(shown("mode_0"));
    click(shown(QStringLiteral("edit_%1").arg(rowOf(first))));
    ASSERT_EQ(shell->mainWindowVM()->display().kind, MainColumnNav::Kind::edit);
    auto* editor = shell->mainWindowVM()->projectEditor();
    ASSERT_TRUE(editor);
    ASSERT_TRUE(editor->showClip(ClipType::freefall));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return editor->clipEditor() && editor->clipEditor()->trimmer() &&
                   editor->clipEditor()->trimmer()->widthValue() > 0;
        },
        windowDeadlineMs));
    ASSERT_TRUE(test::settleWindow(window));
    auto* trimmer = editor->clipEditor()->trimmer();
    auto trimmedClip = trimmer->clip();
    ASSERT_EQ(trimmedClip->type(), ClipType::freefall);
    const double rightBefore = trimmedClip->rightTrimSeconds();
    trimmer->adjustRight(-trimmer->widthValue() / 4);
    const double rightAfter = trimmedClip->rightTrimSeconds();
    EXPECT_GT(rightAfter, rightBefore + 1.0);
    click(shown("editGenerate"));
    ASSERT_TRUE(dayUntil([&] { return first->renderedInfo()->uuid != firstRenders && waitsForApproval(first); }, roadLimit))
        << road(first);
    mark("first jump rendered again");
    // The new movies that show the whole freefall are shorter by the trim.
    EXPECT_NEAR(trimmedClip->rightTrimSeconds(), rightAfter, 1e-9);
    const auto trimmed = freefallCutLengths(first);
    ASSERT_EQ(trimmed.size(), untrimmed.size());
    for (const auto& [type, seconds] : untrimmed)
        EXPECT_LT(trimmed.at(type), seconds - (rightAfter - rightBefore) / 2) << type;
    trimmedClip.reset();
    click(shown("mode_0"));

    mark("checked the trim");
    // The second card comes while the first jump waits; the application is closed and opened again while its
    // jump is on the road.
    insertCard(cards[1]);
    ProjectRef second;
    ASSERT_TRUE(dayUntil(
        [&] {
            second = projectOf(cards[1]);
            const auto pipeline = pipelineOf(second);
            return pipeline && pipeline->firstStep(ProcessStepType::analyse)->status() == StepStatus::done();
        },
        roadLimit))
        << (second ? road(second) : "no jump of the second card");
    EXPECT_EQ(volumes->ejected().size(), 2u);
    const auto secondId = second->id();
    const auto firstId = first->id();
    const auto rowsBefore = rows();
    const auto firstProblems = problemsOf(first, false);
    const auto firstState = first->listState();
    ASSERT_EQ(rowsBefore.size(), 2u);
    const auto firstRendersAfterTrim = first->renderedInfo()->uuid;
    std::map<std::string, fs::file_time_type> firstMovieTimes;
    for (const auto& [type, movie] : movies(first))
        firstMovieTimes[type] = fs::last_write_time(movie);
    first.reset();
    second.reset();
    quitApp();

    ASSERT_NO_FATAL_FAILURE(startApp());
    mark("restarted");
    // Nothing lost: the same rows in the same order, the first jump's trim and movies as they were; once its
    // road has looked at it again, its problems (but for the moments positioning could not place, whose marks
    // the project file does not keep) and its state.
    EXPECT_EQ(rows(), rowsBefore);
    ASSERT_EQ(shell->projectListVM()->projects().size(), 2u);
    first = projectOf(cards[0]);
    second = projectOf(cards[1]);
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_EQ(first->id(), firstId);
    EXPECT_EQ(second->id(), secondId);
    EXPECT_EQ(first->renderedInfo()->uuid, firstRendersAfterTrim);
    bool trimKept = false;
    for (const auto& clip : first->videoSources()->sources().front()->clips())
        trimKept = trimKept || (clip->type() == ClipType::freefall && std::abs(clip->rightTrimSeconds() - rightAfter) < 1e-6);
    EXPECT_TRUE(trimKept);

    ASSERT_TRUE(dayUntil([&] { return (waitsForApproval(first) && waitsForApproval(second)) || failedStep(second); }, roadLimit))
        << road(first) << road(second);
    ASSERT_TRUE(waitsForApproval(second)) << road(second);
    const auto problemsNow = problemsOf(first);
    for (const auto& problem : firstProblems)
        EXPECT_TRUE(problemsNow.count(problem)) << problem << " went with the restart";
    EXPECT_EQ(first->listState(), firstState);
    expectJumpOfCard(second, cards[1]);
    mark("second jump waits for approval");
    // The first jump's movies were kept, not made again.
    for (const auto& [type, movie] : movies(first))
        EXPECT_EQ(fs::last_write_time(movie), firstMovieTimes[type]) << type;

    // Approved in the window, each jump's upload step checks its movies and photos and the queue sends it.
    std::map<QUuid, ProjectRef> jumpsOfDay{{first->id(), first}, {second->id(), second}};
    for (const auto& p : {first, second})
        ASSERT_NO_FATAL_FAILURE(approveInWindow(p));
    const auto uploadFailure = [](const ProjectRef& p) -> std::optional<std::string> {
        const auto* step = pipelineOf(p)->firstStep(ProcessStepType::upload);
        if (step->status() != StepStatus::failed())
            return std::nullopt;
        return p->name() + ": " + step->failureText();
    };
    ASSERT_TRUE(dayUntil(
        [&] {
            return uploadFailure(first) || uploadFailure(second) ||
                   (first->listState() == ProjectListState::uploaded && second->listState() == ProjectListState::uploaded);
        },
        roadLimit))
        << road(first) << road(second);
    ASSERT_FALSE(uploadFailure(first)) << *uploadFailure(first);
    ASSERT_FALSE(uploadFailure(second)) << *uploadFailure(second);
    ASSERT_EQ(first->listState(), ProjectListState::uploaded);
    ASSERT_EQ(second->listState(), ProjectListState::uploaded);

    mark("uploaded");
    // At the web service: one jump per booking, each with its videos and photos, marked complete.
    ASSERT_EQ(jumps.jumpCount(), 2u);
    std::size_t movieCount = 0;
    for (const auto& [id, p] : jumpsOfDay) {
        SCOPED_TRACE(p->name());
        ASSERT_TRUE(p->jumpClaimId());
        const auto jump = jumps.jump(uuidText(*p->jumpClaimId()));
        ASSERT_FALSE(jump.is_null());
        EXPECT_EQ(jump["booking_id"], p->booking()->id);
        EXPECT_TRUE(jump.contains("upload_completed_at"));
        EXPECT_EQ(jump["video_edits"].size(), movies(p).size());
        EXPECT_FALSE(jump["photos"].empty());
        movieCount += jump["video_edits"].size();
    }
    EXPECT_EQ(jumps.edits.size(), movieCount);

    mark("web service checked");
    // The local media server lists both jumps.
    const auto listed = test::curl(*shell->mediaServer()->port(), "/2/jumps");
    EXPECT_EQ(listed.status, "200");
    for (const auto& [id, p] : jumpsOfDay)
        EXPECT_NE(QString::fromStdString(listed.body).indexOf(QString::fromStdString(uuidText(id)), 0, Qt::CaseInsensitive), -1)
            << listed.body;

    mark("media server checked");
    // The backup drive holds both cards' import folders, file for file, and both approved jumps' records.
    ASSERT_TRUE(dayUntil(
        [&] {
            std::size_t folders = 0, records = 0;
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(*backupDrive->backupFolder() / "imports", ec))
                folders += e.is_directory();
            for (const auto& e : fs::directory_iterator(*backupDrive->backupFolder() / "projects", ec))
                records += fs::exists(e.path() / Project::fileName);
            return folders >= 2 && records >= 2;
        },
        120s));
    for (const auto& [id, p] : jumpsOfDay)
        for (const auto& clip : p->videoSources()->sources().front()->clips()) {
            const auto copy = *backupDrive->backupFolder() / "imports" / clip->path().parent_path().filename() /
                              clip->path().filename();
            ASSERT_TRUE(fs::exists(copy)) << copy;
            EXPECT_EQ(filedigest::md5(copy).hex(), filedigest::md5(clip->path()).hex()) << copy;
        }

    mark("backed up");
    // What the customers get: every uploaded movie plays to its end, has sound and shows a picture.
    for (const auto& edit : jumps.edits) {
        const auto name = fmt::format("{}-{}-{}.mp4", edit.body["jump_id"].get<std::int64_t>(),
                                      edit.body["kind"].get<std::string>(), edit.body["render_source"].get<std::string>());
        SCOPED_TRACE(name);
        const auto movie = uploadedMovie(edit.body["video"].get<std::string>(), name);
        ASSERT_FALSE(movie.empty());
        const auto played = test::playWhole(movie);
        EXPECT_TRUE(played.decodedToEnd) << played.errors;
        EXPECT_GT(played.duration, 3.0);
        ASSERT_GT(played.frameRate, 0);
        EXPECT_NEAR(double(played.videoFrames) / played.frameRate, played.duration, 0.5);
        EXPECT_NEAR(played.soundSeconds, played.duration, 0.5);
        EXPECT_GT(played.soundRmsDbfs, -40.0);
        // Sound from the first second to the music's closing fade; only the end card after it is quiet.
        const auto& levels = played.secondsRmsDbfs;
        std::size_t heard = 0;
        while (heard < levels.size() && levels[heard] >= -60)
            ++heard;
        EXPECT_GE(double(heard), played.duration * 0.5) << ::testing::PrintToString(levels);
        EXPECT_LE(double(levels.size() - heard), 8.0) << ::testing::PrintToString(levels);
        const auto picture = test::blankFrames(movie);
        // A picture throughout: a frame of a dissolve or the blank end card before its contents come in may be
        // flat, never a second of it.
        EXPECT_LE(picture.blankPoints.size(), 1u) << ::testing::PrintToString(picture.blankPoints);
        EXPECT_LT(picture.longestBlankSeconds, 1.0);
    }
    mark("customers' movies checked");
}

} // namespace
} // namespace vlm
