// The analysis front against the real `mirelet`: the vision client, the provider's turns and permits, the purge
// after a new analysis, the QR detector and the imported-file model wired to them.
#include "Analyser/Analyser.h"
#include "Analyser/VisionQRDetector.h"
#include "Analyser/XPCVisionClient.h"
#include "AnalysisResults/ClipAnalysis.h"
#include "AnalysisResults/FrameAnalysis.h"
#include "Platform/Imaging/ImageFile.h"
#include "TYHelpers/Cancellation.h"
#include "TYHelpers/Clock.h"
#include "TYHelpers/Dependencies.h"
#include "VIDORA/XPCError.h"
#include "Velmora/Models/Folders/FolderProvider.h"
#include "Velmora/Models/Importer/ImportFile.h"
#include "Velmora/Models/Importer/ImportPaths.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"
#include "tests/support/VisionFixtures/VisionFixtures.h"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>
#include <fstream>

using namespace vlm;

namespace {

// Matches a complete log line; use startsWith where the line ends in variable error text.
bool contains(const std::vector<std::string>& lines, const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}
bool startsWith(const std::vector<std::string>& lines, const std::string& prefix) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // that does not scan the line.
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

// Gives each test its own temporary home and its own client, so call counts start at 0 and no
// cache file is left over from another test. The client works on real time, while code that asks
// the dependencies for a clock gets the test clock.
class AnalyserService : public ::testing::Test {
protected:
    test::TempDir home;
    std::filesystem::path dataFolder;
    std::shared_ptr<XPCVisionClient> client;
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    std::unique_ptr<Dependencies::Override<ClockKey>> clockOverride;

    void SetUp() override {
        // The service inherits these: the analysis files must land inside its data folder.
        const std::filesystem::path serviceDir = VLM_SERVICE_DIR;
        dataFolder = test::useServiceHome(home.path(), serviceDir, "mirelet");
        XPCClientOptions options;
        options.serviceDirectory = serviceDir;
        // Transport time-outs on the monotonic clock; retries of the callers on the test clock.
        options.clock = Clock::live();
        client = std::make_shared<XPCVisionClient>(options);
        clockOverride = std::make_unique<Dependencies::Override<ClockKey>>(clock);
    }
    // The clock override goes first, then the client, and the service's home settings are cleared
    // only after the fixture has let go of its connection.
    void TearDown() override {
        clockOverride.reset();
        client.reset();
        test::clearServiceHome();
    }

    // Uses the fixture's client instead of the shared one, so tests can read the call count and
    // the peak. It has to be a shared_ptr, because the provider's coroutines call
    // shared_from_this.
    std::shared_ptr<Analyser> analyser(AnalysisCacheLimits limits = {}, std::filesystem::path models = VLM_MODEL_FOLDER) {
        AnalyserOptions options;
        options.client = client;
        options.limits = limits;
        // A service's start and its first progress: on two loaded cores beside other tests two analyses at once
        // went over a minute without one.
        options.stallTimeout = options.imageTimeout =
            std::chrono::duration<double>(test::patientWait).count();
        return std::make_shared<Analyser>(models, dataFolder / "analysis", options);
    }

    std::filesystem::path clip(const std::string& name, double seconds = 3, std::optional<std::string> qr = std::nullopt) {
        test::JumpClipSpec spec;
        spec.width = 320;
        spec.height = 180;
        spec.durationSeconds = seconds;
        // The picture changes halfway through: at 1.5 seconds for the default clip of 3.
        spec.greenFromSeconds = seconds / 2;
        spec.qrText = qr;
        spec.qrFromSeconds = 0;
        const auto path = home / name;
        test::writeJumpClip(path, spec);
        return path;
    }

    // Runs a task to its end while the test clock moves on, so callers' retry pauses pass at once.
    template <class T>
    T runAdvancing(QCoro::Task<T>&& task) {
        bool done = false;
        // An optional lets T be a type without a default constructor. A task without a value
        // stores an int in its place.
        std::optional<std::conditional_t<std::is_void_v<T>, int, T>> result;
        std::exception_ptr error;
        // Captures nothing and takes its state as parameters, because the lambda object is gone
        // after this statement while the coroutine may still be suspended. The task is moved into
        // the coroutine's frame; the references point to locals of the loop below.
        auto wrapper = [](QCoro::Task<T> inner, bool& finished, auto& out, std::exception_ptr& err) -> QCoro::Task<void> {
            try {
                if constexpr (std::is_void_v<T>) {
                    co_await std::move(inner);
                    out.emplace(0);
                } else {
                    out.emplace(co_await std::move(inner));
                }
            } catch (...) {
                err = std::current_exception();
            }
            finished = true;
        }(std::move(task), done, result, error);
        // Bounded on the monotonic clock: a real service answers well within a minute.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        // Each round handles events and then moves the test clock by 200 ms, so a retry pause of
        // one second is over after five rounds without a real second passing.
        while (!done && std::chrono::steady_clock::now() < limit) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
            clock->advance(std::chrono::milliseconds(200));
        }
        EXPECT_TRUE(done);
        // Rethrown here, outside the coroutine, so that a test can expect the exception from
        // runAdvancing itself.
        if (error)
            std::rethrow_exception(error);
        if constexpr (!std::is_void_v<T>)
            return std::move(*result);
    }
};

} // namespace

TEST_F(AnalyserService, ClientAnalysesIntoTheGivenFileAndReadsCodes) {
    const auto video = clip("GX010001.MP4", 3, std::string("f:DZ-9:v"));
    const auto destination = dataFolder / "analysis" / "one.json";
    // The client is called directly, without a provider or its cache in between, so the test makes
    // the folder for the result itself.
    std::filesystem::create_directories(destination.parent_path());
    test::run(client->analyseVideo(video, destination, 60));
    ASSERT_TRUE(std::filesystem::exists(destination));
    // Six entries for a clip of three seconds, two for each second.
    EXPECT_EQ(ClipAnalysis::fromJson(nlohmann::json::parse(test::readText(destination))).analysis().size(), 6u);
    EXPECT_EQ(client->lastToken().size(), 36u);
    EXPECT_EQ(test::run(client->fetchQRCodeFromVideo(video)), std::optional<std::string>("f:DZ-9:v"));

    const auto card = home / "card.jpg";
    ImageFile::write(test::jumpPicture(800, 450, true, false, std::string("f:DZ-9:s")), card, ImageCodec::jpeg, 0.9);
    EXPECT_EQ(test::run(client->fetchQRCodeFromImage(card)), std::optional<std::string>("f:DZ-9:s"));
    const auto plain = home / "plain.jpg";
    ImageFile::write(test::jumpPicture(800, 450, true, false, std::nullopt), plain, ImageCodec::jpeg, 0.9);
    // Starts after the earlier calls, so the check below sees only the log of the picture without
    // a code.
    test::LogCapture log;
    EXPECT_EQ(test::run(client->fetchQRCodeFromImage(plain)), std::nullopt);
    // No code is no failure: nothing cancelled.
    EXPECT_FALSE(startsWith(log.texts(), "Abandoned vision work"));
}

TEST_F(AnalyserService, AFailedCallIsLoggedAndCancelledRemotely) {
    test::LogCapture log;
    // Never created, so the service has nothing to open and the call ends in an error.
    const auto gone = home / "gone.mp4";
    EXPECT_ANY_THROW(test::run(client->analyseVideo(gone, dataFolder / "analysis" / "x.json", 60)));
    EXPECT_TRUE(startsWith(log.texts(), "Abandoned vision work, cancelling it remotely: analyse gone.mp4 - "));

    // Long enough that the analysis is still going on when the cancellation arrives.
    const auto video = clip("GX010002.MP4", 20);
    CancellationSource source;
    auto task = client->analyseVideo(video, dataFolder / "analysis" / "y.json", 60, source.token());
    // Waits for the call to be pending; cancelling earlier would test a call that was never sent.
    ASSERT_TRUE(test::spinUntil([&] { return client->client().pendingCallCount() > 0; }));
    source.cancel();
    // The original cancellation error must come out, although the client has caught it, logged it
    // and sent a cancel message in between.
    EXPECT_THROW(test::run(std::move(task)), CancellationError);
    EXPECT_TRUE(contains(log.texts(), "Cancelled vision work: analyse GX010002.MP4"));
    EXPECT_FALSE(std::filesystem::exists(dataFolder / "analysis" / "y.json"));

    // The service ends with its channel, also while its cancelled run is winding down.
    const auto pid = client->client().servicePID();
    ASSERT_TRUE(pid);
    // Drops the fixture's reference to the client, which closes the connection. The process number
    // was read beforehand, since it can no longer be asked for afterwards.
    client.reset();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < limit) {
        test::processEvents();
        // On Linux the line begins with the process number, the name in parentheses and the state.
        // Three reads therefore leave the state in field, which works because this program's name
        // has no space.
        std::ifstream stat("/proc/" + std::to_string(*pid) + "/stat");
        std::string field;
        // Gone, or a zombie waiting for its parent.
        ended = !stat || (stat >> field >> field >> field && field == "Z");
        if (!ended)
            std::this_thread::yield();
    }
    EXPECT_TRUE(ended) << "mirelet " << *pid << " outlived its channel";
}

TEST_F(AnalyserService, AServiceThatDiesMidCallFailsItAndTheNextCallStartsANewOne) {
    const auto video = clip("GX010003.MP4", 20);
    auto task = client->analyseVideo(video, dataFolder / "analysis" / "z.json", 60);
    std::optional<pid_t> pid;
    // Both conditions are needed: the process must exist to be killed, and the call must be
    // pending to be interrupted by it.
    ASSERT_TRUE(test::spinUntil([&] {
        pid = client->client().servicePID();
        return client->client().pendingCallCount() > 0 && pid;
    }));
    ASSERT_TRUE(pid);
    ::kill(*pid, SIGKILL);
    // Written out instead of using EXPECT_THROW because the case inside the error matters too: an
    // interrupted connection, not a time-out or a service error.
    try {
        test::run(std::move(task));
        FAIL() << "the call survived the service";
    } catch (const XPCError& e) {
        EXPECT_EQ(e.errorCase(), XPCError::connectionInterrupted);
    }
    const auto card = home / "card.jpg";
    ImageFile::write(test::jumpPicture(800, 450, true, false, std::string("f:DZ-3:s")), card, ImageCodec::jpeg, 0.9);
    EXPECT_EQ(test::run(client->fetchQRCodeFromImage(card)), std::optional<std::string>("f:DZ-3:s"));
    // A different process number shows that the second call was answered by a new service and not
    // by a survivor.
    const auto next = client->client().servicePID();
    ASSERT_TRUE(next);
    EXPECT_NE(*next, *pid);
}

TEST_F(AnalyserService, ConcurrentRequestsForOneFileMakeOneServiceCall) {
    auto provider = analyser();
    const auto video = clip("GX010010.MP4");
    // The same content under another name shares the cache file and the turn.
    std::filesystem::copy_file(video, home / "copy.MP4");
    // A QCoro task starts when it is created, so both requests are under way before either is
    // awaited. The second gets the same key and has to wait for its turn.
    auto first = provider->analysisForVideo(video);
    auto second = provider->analysisForVideo(home / "copy.MP4");
    auto a = test::run(std::move(first));
    auto b = test::run(std::move(second));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->analysis(), b->analysis());
    // One call for two requests: the second found the first one's file when it looked in the cache
    // after its wait.
    EXPECT_EQ(client->callCount(), 1);
    // Both turns were given back and the entry left the map with the last of them.
    EXPECT_EQ(provider->turnCount(), 0u);
    // Served from the cache from now on.
    EXPECT_TRUE(test::run(provider->cachedAnalysisForVideo(video)));
    test::run(provider->analysisForVideo(video));
    EXPECT_EQ(client->callCount(), 1);
    test::run(provider->removeAnalysisForVideo(video));
    EXPECT_FALSE(test::run(provider->cachedAnalysisForVideo(video)));
}

TEST_F(AnalyserService, AtMostTwoVideoAnalysesRunAtOnce) {
    auto provider = analyser();
    std::vector<QCoro::Task<ClipAnalysisRef>> tasks;
    // Lengths of 3, 4 and 5 seconds make three different contents, hence three cache files. With
    // equal content the requests would queue for one turn and never compete for the permits.
    for (int i = 0; i < 3; ++i)
        tasks.push_back(provider->analysisForVideo(clip("GX01002" + std::to_string(i) + ".MP4", 3 + i)));
    for (auto& task : tasks)
        EXPECT_TRUE(test::run(std::move(task)));
    EXPECT_EQ(client->callCount(), 3);
    // Exactly 2 shows both sides: the third analysis had to wait for a permit, and the first two
    // really overlapped.
    EXPECT_EQ(client->peakVideoAnalyses(), 2);
}

TEST_F(AnalyserService, ImagesAreAnalysedOnceAndDamagedCacheFilesAreMadeAgain) {
    auto provider = analyser();
    const auto still = home / "still.jpg";
    ImageFile::write(test::jumpPicture(800, 450, true, true, std::nullopt), still, ImageCodec::jpeg, 0.9);
    EXPECT_TRUE(test::run(provider->analysisForImage(still)));
    EXPECT_TRUE(test::run(provider->analysisForImage(still)));
    // The second request was answered from the file the first one made.
    EXPECT_EQ(client->callCount(), 1);

    const auto video = clip("GX010030.MP4");
    EXPECT_TRUE(test::run(provider->analysisForVideo(video)));
    const auto key = provider->fileCache()->cacheKeyForVideo(video);
    // Replaces the analysis with JSON that breaks off in the middle. The temporary stream closes
    // at the end of the statement, so the damage is on disk before the next request.
    std::ofstream(key.path, std::ios::trunc) << "{\"analysis\": [";
    test::LogCapture log;
    EXPECT_TRUE(test::run(provider->analysisForVideo(video)));
    EXPECT_TRUE(startsWith(log.texts(), "Failed to decode ClipAnalysis: "));
    // One call for the image, one for the video and one more after the damage, because an
    // undecodable file counts as a miss.
    EXPECT_EQ(client->callCount(), 3);
    EXPECT_NO_THROW(ClipAnalysis::fromJson(nlohmann::json::parse(test::readText(key.path))));
}

TEST_F(AnalyserService, ANewAnalysisPurgesTheFullCache) {
    // Three old files and the new analysis make four, the first limit; the two files that remain
    // match the second.
    auto provider = analyser(AnalysisCacheLimits{4, 2});
    const auto folder = dataFolder / "analysis";
    std::vector<std::filesystem::path> old;
    for (int i = 0; i < 3; ++i) {
        old.push_back(folder / ("old" + std::to_string(i) + ".json"));
        std::ofstream(old.back()) << "{}";
        // Access and modification time, set to 1000, 1001 and 1002 seconds after the epoch, so
        // old0 is clearly the oldest and the new analysis by far the youngest.
        const timespec times[2] = {{1000 + i, 0}, {1000 + i, 0}};
        ::utimensat(AT_FDCWD, old.back().c_str(), times, 0);
    }
    const auto video = clip("GX010040.MP4");
    EXPECT_TRUE(test::run(provider->analysisForVideo(video)));
    // The purge runs behind the request on the cache's queue; a removal queued after it waits for it.
    test::run(provider->fileCache()->remove(FileCacheKey{folder / "none"}));
    EXPECT_FALSE(std::filesystem::exists(old[0]));
    EXPECT_FALSE(std::filesystem::exists(old[1]));
    EXPECT_TRUE(std::filesystem::exists(old[2]));
    // The analysis just made must survive the purge that it set off.
    EXPECT_TRUE(std::filesystem::exists(provider->fileCache()->cacheKeyForVideo(video).path));
}

TEST_F(AnalyserService, AModelFolderWithoutModelsFailsTheFileInsteadOfTheProgram) {
    test::LogCapture log;
    // The folder exists but is empty, so this is about missing models and not about a missing
    // path.
    std::filesystem::create_directories(home / "empty models");
    auto provider = analyser({}, home / "empty models");
    EXPECT_TRUE(contains(log.texts(), "No models for fingerprint"));
    const auto video = clip("GX010050.MP4");
    EXPECT_THROW(test::run(provider->analysisForVideo(video)), Analyser::Fail);
    // Asking the cache alone gives an empty answer here, where asking for an analysis throws.
    EXPECT_FALSE(test::run(provider->cachedAnalysisForVideo(video)));

    // Through the imported-file model: three attempts, then the file is marked failed.
    Dependencies::Override<ImportFolderProviderKey> imports(std::make_shared<FixedFolderProvider>(home / "imports"));
    Dependencies::Override<AnalysisProviderKey> providerKey(provider);
    std::filesystem::create_directories(home / "imports" / "2026_1217_0100#A");
    // The model finds its file by folder and file name below the imports folder, so the clip has
    // to lie there.
    std::filesystem::copy_file(video, home / "imports" / "2026_1217_0100#A" / "GX010050.MP4");
    auto file = ImportFile::make("2026_1217_0100#A", "GX010050.MP4");
    // Needs the moving test clock, as the pauses between the model's attempts would not pass on
    // their own.
    EXPECT_FALSE(runAdvancing(file->loadClipAnalysis()));
    EXPECT_EQ(file->analysisState().kind, ImportFile::AnalysisState::Kind::failed);
    // The provider gives up before it builds a service call, so even repeated attempts leave the
    // count at 0.
    EXPECT_EQ(client->callCount(), 0);
}

TEST_F(AnalyserService, QRDetectorPrefersTheSidecarOfAVideo) {
    struct Case {
        const char* name;
        const char* file;
        std::optional<std::string> sidecar;
        std::optional<std::string> expected;
        int calls;
    };
    const auto card = home / "card.jpg";
    ImageFile::write(test::jumpPicture(800, 450, true, false, std::string("f:DZ-1:s")), card, ImageCodec::jpeg, 0.9);
    // The last row shares its stem with the first, so clip.qr.txt already lies beside clip.heic
    // when its turn comes. It still yields no code, which shows that the sidecar is read for
    // videos only.
    const std::vector<Case> cases{
        {"video with a code sidecar", "clip.MOV", std::string("f:DZ-2:v"), std::string("f:DZ-2:v"), 0},
        {"video with an empty sidecar", "empty.mp4", std::string(""), std::string(""), 0},
        {"image ignores its sidecar", "card.jpg", std::string("stale"), std::string("f:DZ-1:s"), 1},
        {"another kind of file", "clip.heic", std::nullopt, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = home / c.file;
        // Leaves the real card.jpg alone. The other files can hold a single letter, since their
        // sidecar or their type settles the answer before anything opens them.
        if (!std::filesystem::exists(path))
            std::ofstream(path) << "x";
        if (c.sidecar)
            std::ofstream(VisionQRDetector::qrCodeFile(path)) << *c.sidecar;
        // One client serves all rows, so each row compares the difference and not the total.
        const int before = client->callCount();
        test::LogCapture log;
        VisionQRDetector detector(path, client);
        // An empty string and no value are different results here: the row with the empty sidecar
        // expects the first, the one with the unknown type the second.
        EXPECT_EQ(runAdvancing(detector.fetchCode()), c.expected);
        EXPECT_EQ(client->callCount() - before, c.calls);
        EXPECT_EQ(contains(log.texts(), "Unexpected filetype in QRDetector"), std::string(c.file) == "clip.heic");
    }
    // The extension is replaced, not added to: clip.MOV gives clip.qr.txt.
    EXPECT_EQ(VisionQRDetector::qrCodeFile(home / "clip.MOV"), home / "clip.qr.txt");
}

TEST_F(AnalyserService, QRDetectorRetriesFailedCallsThreeTimes) {
    // A service that cannot be started: every call fails.
    XPCClientOptions options;
    options.serviceDirectory = home / "no services here";
    options.clock = Clock::live();
    // A client of its own, so the fixture's working connection takes no part in the failures.
    auto broken = std::make_shared<XPCVisionClient>(options);
    test::LogCapture log;
    // The picture does not exist either, but its name ends in .jpg, and the type is enough to lead
    // to a service call.
    VisionQRDetector detector(home / "missing.jpg", broken);
    // After the last attempt the error is passed on, not turned into an empty result.
    EXPECT_ANY_THROW(runAdvancing(detector.fetchCode()));
    // The client counts a call before it tries to send it, so attempts without a service show up
    // as well.
    EXPECT_EQ(broken->callCount(), 3);
    const auto lines = log.texts();
    // Attempts are reported from 1 to 3, each on a line of its own that ends in the error text.
    for (int i = 1; i <= 3; ++i)
        EXPECT_TRUE(startsWith(lines, "Failed to fetch QR for missing.jpg. Attempt " + std::to_string(i) + "/3, error: "));
    EXPECT_TRUE(contains(lines, "All attempts failed to fetch QR for missing.jpg. Giving up"));
}

TEST_F(AnalyserService, AnImportedVideosCardIsReadOnceAndKeptInItsSidecar) {
    Dependencies::Override<ImportFolderProviderKey> imports(std::make_shared<FixedFolderProvider>(home / "imports"));
    // Hands out detectors on the fixture's client. The live factory would use the shared one,
    // whose calls this test could not count.
    auto detectors = [this](const std::filesystem::path& path) -> std::unique_ptr<QRDetector> {
        return std::make_unique<VisionQRDetector>(path, client);
    };
    Dependencies::Override<QRDetectorFactoryKey> factory(detectors);
    const std::string folder = "2026_1217_0110#A";
    std::filesystem::create_directories(home / "imports" / folder);
    // Placed in the imports folder before the model is made, with a code that shows from the first
    // frame.
    std::filesystem::copy_file(clip("GX010060.MP4", 3, std::string("f:DZ-60:v")), home / "imports" / folder / "GX010060.MP4");
    auto file = ImportFile::make(folder, "GX010060.MP4");
    EXPECT_EQ(runAdvancing(file->loadQrCode(true)), std::optional<std::string>("f:DZ-60:v"));
    const auto sidecar = importpaths::qrCodeFile(file->path());
    // The model has stored the text beside the video, at the same path a detector looks in.
    EXPECT_EQ(test::readText(sidecar), "f:DZ-60:v");
    EXPECT_EQ(client->callCount(), 1);

    // A new model of the same file (a later run) and a detector of its own both read the sidecar: the service
    // is asked once in all.
    auto again = ImportFile::make(folder, "GX010060.MP4");
    EXPECT_EQ(runAdvancing(again->loadQrCode(true)), std::optional<std::string>("f:DZ-60:v"));
    // Asks without the model in between, which shows that the detector itself finds the sidecar.
    VisionQRDetector detector(file->path(), client);
    EXPECT_EQ(runAdvancing(detector.fetchCode()), std::optional<std::string>("f:DZ-60:v"));
    EXPECT_EQ(client->callCount(), 1);
    // Reading the code again has left the stored text as it was.
    EXPECT_EQ(test::readText(sidecar), "f:DZ-60:v");
}
