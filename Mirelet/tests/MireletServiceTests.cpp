// The vision service through the real `mirelet` program, and its request handling in process.
#include "Mirelet/AnalysisLoader.h"
#include "Mirelet/MireletService.h"
#include "Platform/Imaging/ImageFile.h"
#include "Platform/Media/MediaAsset.h"
#include "TYHelpers/DomainError.h"
#include "VIDORA/ServiceNames.h"
#include "VIDORA/XPCClient.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"
#include "tests/support/VisionFixtures/FakeVision.h"
#include "tests/support/VisionFixtures/VisionFixtures.h"

#include <QTimer>
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <fstream>

using namespace vlm;

namespace {

using Vision = XPCClient<XPCVisionProtocol>;

SecurePath secure(const std::filesystem::path& p) {
    return SecurePath(p);
}

// Gives each test a fresh home folder and a client for the service program. The coroutines wrap
// the client's calls, and videoError turns a thrown error into a value that can be compared.
class MireletProcess : public ::testing::Test {
protected:
    test::TempDir home;
    std::filesystem::path dataFolder;
    std::unique_ptr<Vision> client;

    void SetUp() override {
        // The service inherits these: its data folder and log files land in the test's folder.
        const std::filesystem::path serviceDir = VLM_SERVICE_DIR;
        // Has to run before the client is made, since a service started earlier would not inherit
        // these settings.
        dataFolder = test::useServiceHome(home.path(), serviceDir, "mirelet");
        XPCClientOptions options;
        options.serviceDirectory = serviceDir;
        client = std::make_unique<Vision>(bundle::visionIdentifier, options);
    }
    void TearDown() override {
        // The client goes first, while the service home is still set. The folder itself is a
        // member of the fixture and is removed only after this function has run.
        client.reset();
        test::clearServiceHome();
    }

    // The arguments are taken by value because a coroutine can be suspended after its caller has
    // moved on; a reference to a temporary path would then dangle. The call copies them once more
    // for the same reason.
    QCoro::Task<void> analyseVideo(std::filesystem::path video, std::filesystem::path destination, std::string token) {
        Vision::EndpointCall call = [video, destination, token](XPCVisionProtocol& proxy, const XPCListenerEndpoint& endpoint,
                                                                XPCErrorReply completion) {
            proxy.analyseVideo(secure(video), secure(destination), token, endpoint, std::move(completion));
        };
        auto task = client->performProgressiveCall(video.filename().string(), 60, 1, std::move(call));
        co_await std::move(task);
    }
    QCoro::Task<void> analyseImage(std::filesystem::path image, std::filesystem::path destination) {
        std::function<void(XPCVisionProtocol&, XPCErrorReply)> call = [image, destination](XPCVisionProtocol& proxy,
                                                                                           XPCErrorReply completion) {
            proxy.analyseImage(secure(image), secure(destination), "image", std::move(completion));
        };
        auto task = client->performVoidThrowingCall(60, std::move(call));
        co_await std::move(task);
    }
    // The reply carries an optional string and no error, so a file that cannot be read shows up as
    // an empty result, just as one without a card does.
    QCoro::Task<std::optional<std::string>> qr(std::filesystem::path path, bool video) {
        std::function<void(XPCVisionProtocol&, std::function<void(std::optional<std::string>)>)> call =
            [path, video](XPCVisionProtocol& proxy, std::function<void(std::optional<std::string>)> reply) {
                if (video)
                    proxy.fetchQRCodeFromVideo(secure(path), "qr", std::move(reply));
                else
                    proxy.fetchQRCodeFromImage(secure(path), "qr", std::move(reply));
            };
        auto task = client->performReturningCall<std::optional<std::string>>(60, std::move(call));
        co_return co_await std::move(task);
    }

    // Runs the call to its end and returns the service's error, or nothing on success. Exceptions
    // of other types pass through and fail the test.
    std::optional<XPCRemoteError> videoError(const std::filesystem::path& video, const std::filesystem::path& destination,
                                             const std::string& token = "T") {
        try {
            test::run(analyseVideo(video, destination, token));
        } catch (const XPCRemoteError& e) {
            return e;
        }
        return std::nullopt;
    }
};

// Error replies collected from worker threads; waits are bounded on the monotonic clock.
struct Replies {
    // Guards the values, which worker threads append while the test thread waits or reads.
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::optional<XPCRemoteError>> values;

    // Each callback appends one entry in order of arrival, and an empty entry means success. The
    // callback holds a pointer to this object, so the object has to outlive the requests it was
    // given to.
    XPCErrorReply reply() {
        return [this](std::optional<XPCRemoteError> error) {
            std::lock_guard lock(mutex);
            values.push_back(std::move(error));
            arrived.notify_all();
        };
    }
    // Counts all replies since the start, not new ones: after one reply has been seen, waiting for
    // the next means asking for 2. Returns false if the time runs out.
    bool waitFor(std::size_t count) {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, std::chrono::seconds(60), [&] { return values.size() >= count; });
    }
    // Returns a copy, so the result stays valid when a later reply makes the vector grow. An index
    // that has not arrived yet throws, hence the call to waitFor beforehand.
    std::optional<XPCRemoteError> at(std::size_t i) {
        std::lock_guard lock(mutex);
        return values.at(i);
    }
};

} // namespace

TEST_F(MireletProcess, AnalysesAJumpClipAndReadsItsCard) {
    test::JumpClipSpec spec;
    spec.durationSeconds = 6;
    // The picture turns green halfway, which is what moves the expected labels from freefall to
    // landed and from before to after.
    spec.greenFromSeconds = 3;
    spec.qrText = "f:DZ-17:v";
    spec.qrFromSeconds = 2;
    const auto clip = home / "GX010042.MP4";
    test::writeJumpClip(clip, spec);
    // Placed under the data folder because the service refuses to write anywhere else.
    const auto destination = dataFolder / "analysis" / "clip.json";

    test::run(analyseVideo(clip, destination, "A1"));
    const auto text = test::readText(destination);
    EXPECT_EQ(text.rfind("{\n  \"analysis\": [\n", 0), 0u);
    const auto json = nlohmann::json::parse(text);
    // Lets no other key through, so a clip without telemetry must not carry an entry for its
    // moments.
    for (const auto& [key, value] : json.items())
        EXPECT_TRUE(key == "analysis" || key == "sourceAspectRatio") << key;
    EXPECT_EQ(json["sourceAspectRatio"].dump(), "[640.0,360.0]");
    const auto analysis = ClipAnalysis::fromJson(json);
    // Six seconds at two samples a second.
    ASSERT_EQ(analysis.analysis().size(), 12u);
    int withFace = 0;
    for (std::size_t i = 0; i < analysis.analysis().size(); ++i) {
        const auto& frame = analysis.analysis()[i];
        SCOPED_TRACE(frame.actualSeconds);
        EXPECT_DOUBLE_EQ(frame.actualSeconds, double(i) * 0.5);
        // One entry for each model, whether or not it suits the kind of clip.
        EXPECT_EQ(frame.modelClassifications.size(), 7u);
        // The change falls exactly on a sample: frames 0 to 5 (up to 2.5 s) are before it, and
        // frame 6 at 3.0 s already counts as green.
        const bool green = frame.actualSeconds >= 3;
        // The face drawn two-fifths of the picture high: the wrist camera's view of the student.
        EXPECT_EQ(frame.modelClassifications.at("scenes").identifier, green ? "h_landed" : "h_freefall");
        EXPECT_EQ(frame.modelClassifications.at("landing.videographer").identifier, green ? "after" : "before");
        EXPECT_EQ(frame.modelClassifications.at("opening.handcam").identifier, green ? "after" : "before");
        // Asserted because the loop below dereferences it.
        ASSERT_TRUE(frame.faceInfos);
        ASSERT_TRUE(frame.humanRects);
        ASSERT_TRUE(frame.saliencyHotspot);
        // The face drawn at x 80...224 of 640 (mid-x 0.24).
        for (const auto& face : *frame.faceInfos)
            if (std::abs(face.rect.midX() - 0.24) < 0.05 && face.quality > 0.5f && face.quality <= 1.f)
                ++withFace;
    }
    // The middle of the drawn face is (80 + 224) / 2 / 640 = 0.2375, well within 0.05 of 0.24.
    // Faces found elsewhere are not counted, so the total comes to one for each of the 12 frames.
    EXPECT_EQ(withFace, 12);

    EXPECT_EQ(test::run(qr(clip, true)), "f:DZ-17:v");
    const auto card = home / "card.jpg";
    // A still picture with the green ground, the face and a card, used twice: for its code, and
    // below for a frame record.
    ImageFile::write(test::jumpPicture(1600, 900, true, true, std::string("f:DZ-17:s")), card, ImageCodec::jpeg, 0.9);
    EXPECT_EQ(test::run(qr(card, false)), "f:DZ-17:s");
    EXPECT_EQ(test::run(qr(home / "none.jpg", false)), std::nullopt);

    const auto photo = dataFolder / "analysis" / "photo.json";
    test::run(analyseImage(card, photo));
    const auto frame = FrameAnalysis::fromJson(nlohmann::json::parse(test::readText(photo)));
    EXPECT_EQ(frame.actualSeconds, 0.0);
    EXPECT_EQ(frame.modelClassifications.at("scenes").identifier, "h_landed");
    EXPECT_EQ(frame.headCount(), 1);
}

TEST_F(MireletProcess, CancelStopsTheRunWithNoFileLeft) {
    test::JumpClipSpec spec;
    // Long enough, at 60 sampled frames, for the cancel to arrive while the run is still going.
    spec.durationSeconds = 30;
    spec.qrText.reset();
    const auto clip = home / "long.mp4";
    test::writeJumpClip(clip, spec);
    const auto destination = dataFolder / "analysis" / "long.json";
    // Sent once the event loop runs, after the request.
    QTimer::singleShot(0, [this] {
        // The token has to be the one the request is sent with below; the service finds the work
        // to cancel by it.
        client->sendCancel("C1", [](XPCVisionProtocol& proxy, const std::string& token) { proxy.cancelVisionWork(token); });
    });
    auto error = videoError(clip, destination, "C1");
    // Without an error the run would have finished before the cancel took hold.
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), cancellationErrorDomain);
    EXPECT_FALSE(std::filesystem::exists(destination));
    // The folder may be missing or present but empty. Existence is tested first because is_empty
    // throws on a path that is not there.
    EXPECT_FALSE(std::filesystem::exists(destination.parent_path()) && !std::filesystem::is_empty(destination.parent_path()));

    // The service stays usable: a cancel for a token nobody uses changes nothing.
    client->sendCancel("nobody", [](XPCVisionProtocol& proxy, const std::string& token) { proxy.cancelVisionWork(token); });
    // An answer to a further request shows that the service is still running after both cancels.
    EXPECT_EQ(test::run(qr(home / "none.mp4", true)), std::nullopt);
}

// A file that gives no duration because it is cut short, or because the tail of its Insta360 trailer is damaged,
// is named in the error with what the media layer found, as the render service says it; the application's
// domain and code stay.
TEST_F(MireletProcess, AFileCutShortOrDamagedIsNamedInTheError) {
    test::JumpClipSpec spec;
    spec.durationSeconds = 2;
    const auto whole = home / "whole.MP4";
    test::writeJumpClip(whole, spec);
    const auto cut = home / "GX010043.MP4";
    std::filesystem::copy_file(whole, cut);
    // Multiplied before dividing, because 6 / 10 on its own is 0 in integer arithmetic and would
    // empty the file.
    std::filesystem::resize_file(cut, std::filesystem::file_size(whole) * 6 / 10);
    // The One R sample with the last bytes of its trailer (the format identifier) overwritten.
    const auto damaged = home / "VID_20221218_201815_00_003.insv";
    std::filesystem::copy_file(test::testdataDir() / "insta360" / "one-r-sample.insv", damaged);
    {
        // Opened for both reading and writing because out alone would truncate the file. The inner
        // block closes the stream, so the bytes are on disk before anything loads the file.
        std::fstream file(damaged, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(-32, std::ios::end);
        // Built from a count and a character, since a string made from a literal would end at its
        // first null. It replaces exactly the last 32 bytes, so the file keeps its length.
        file << std::string(32, '\0');
    }
    for (const auto& video : {cut, damaged}) {
        SCOPED_TRACE(video.filename().string());
        // Filled by loading the file in the test's own process. If the load did not throw, it
        // stays empty and the assertion after the try block stops the test.
        std::string mediaSays;
        try {
            MediaAsset::load(video);
        } catch (const MediaError& e) {
            EXPECT_EQ(e.kind(), MediaError::Case::damaged);
            mediaSays = e.what();
        }
        ASSERT_NE(mediaSays.find(video.filename().string() + ": file is cut short"), std::string::npos) << mediaSays;
        const auto destination = dataFolder / "analysis" / (video.filename().string() + ".json");
        const auto error = videoError(video, destination);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), "com.TessalySoftware.VLM.Analyser");
        EXPECT_EQ(error->code(), 1001);
        // The service's text has to be the analyser's usual message followed by exactly what the
        // media layer said here, so a change in the wording of either shows up.
        EXPECT_EQ(error->description(), "Unable to get valid clip duration: " + mediaSays);
        EXPECT_FALSE(std::filesystem::exists(destination));
    }
}

TEST_F(MireletProcess, RefusesPathsOutsideItsReach) {
    test::JumpClipSpec spec;
    spec.durationSeconds = 1;
    const auto clip = home / "short.mp4";
    test::writeJumpClip(clip, spec);
    // The link below is created inside this folder, so the folder has to exist first.
    std::filesystem::create_directories(dataFolder);
    std::filesystem::create_directories(home / "elsewhere");
    // The link lies inside the data folder while its target does not. A check that only compared
    // the text of the paths would let it through.
    std::filesystem::create_symlink(home / "elsewhere", dataFolder / "link");
    struct Case {
        const char* name;
        std::filesystem::path source;
        std::filesystem::path destination;
        long long code;
    };
    // Each case has one thing wrong: the first three use a good clip with a bad destination, the
    // last two a bad source with a good destination. The code therefore tells which check refused
    // it.
    const Case cases[] = {
        {"destination outside the data folder", clip, home / "out.json", MireletService::destinationNotAllowed},
        {"climbing out with ..", clip, dataFolder / ".." / "out.json", MireletService::destinationNotAllowed},
        {"through a symbolic link", clip, dataFolder / "link" / "out.json", MireletService::destinationNotAllowed},
        {"source is a folder", home.path(), dataFolder / "out.json", MireletService::sourceNotAFile},
        {"source is missing", home / "missing.mp4", dataFolder / "out.json", MireletService::sourceNotAFile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto error = videoError(c.source, c.destination);
        ASSERT_TRUE(error);
        // The service's own domain, not the analyser's, shows that the request was turned down
        // before any analysis.
        EXPECT_EQ(error->domain(), "Mirelet");
        EXPECT_EQ(error->code(), c.code);
    }
    EXPECT_FALSE(std::filesystem::exists(home / "out.json"));
    // The place where the case with the symbolic link would have written.
    EXPECT_FALSE(std::filesystem::exists(home / "elsewhere" / "out.json"));
}

TEST(MireletInProcess, AnUnusableModelFolderFailsTheRequestNamingTheKey) {
    test::TempDir dir;
    // Writes a model for each selection but exit.handcam, so exactly one key is missing and the
    // error has to name it.
    for (const auto& s : ModelSelection::all())
        if (s.prefix() != "exit.handcam")
            std::ofstream(dir / (s.prefix() + ".onnx")) << "after 0.9";
    auto image = dir / "photo.png";
    ImageFile::write(test::jumpPicture(320, 180, false, false, std::nullopt), image, ImageCodec::png, 1);
    MireletService::Environment environment;
    environment.modelFolder = dir.path();
    environment.dataFolder = dir / "data";
    environment.vision = std::make_shared<test::FakeVision>();
    environment.clock = std::make_shared<TestClock>();
    auto service = std::make_shared<MireletService>(environment);

    Replies replies;
    service->analyseImage(secure(image), secure(dir / "data" / "photo.json"), "I1", replies.reply());
    // The reply may come from a worker thread, so the test waits for it before reading.
    ASSERT_TRUE(replies.waitFor(1));
    ASSERT_TRUE(replies.at(0));
    EXPECT_EQ(*replies.at(0), XPCRemoteError("Mirelet", MireletService::modelsUnusable, "No models for exit.handcam"));
    EXPECT_FALSE(std::filesystem::exists(dir / "data" / "photo.json"));
}

TEST(MireletInProcess, ErrorsCrossInTheirTransportForm) {
    // A generic lambda, so each error keeps its own type when it is copied into the exception
    // pointer; a parameter of a common base type would slice it.
    auto form = [](auto error) { return MireletService::transportForm(std::make_exception_ptr(error)); };
    EXPECT_EQ(form(AnalysisError(AnalysisError::Case::unableToGetValidClipDuration)),
              XPCRemoteError("com.TessalySoftware.VLM.Analyser", 1001, "Unable to get valid clip duration"));
    EXPECT_EQ(form(AnalysisError(AnalysisError::Case::noFramesAnalysed)).code(), 1005);
    EXPECT_EQ(form(CancellationError()).domain(), cancellationErrorDomain);
    // Inside means strictly below and is judged by whole path components after ".." is resolved.
    // The folder itself does not count, /a/bc only shares its first letters with /a/b, and
    // /a/b/../x.json is really /a/x.json.
    EXPECT_TRUE(MireletService::isInside("/a/b/c.json", "/a/b"));
    EXPECT_FALSE(MireletService::isInside("/a/b", "/a/b"));
    EXPECT_FALSE(MireletService::isInside("/a/bc/x.json", "/a/b"));
    EXPECT_FALSE(MireletService::isInside("/a/b/../x.json", "/a/b"));
}

TEST(MireletInProcess, VideoAnalysisRunsItsPumpUntilTheReply) {
    test::TempDir dir;
    // All the models get the same text, as this test looks at the timer, the replies and the
    // number of frames, not at the labels.
    for (const auto& s : ModelSelection::all())
        std::ofstream(dir / (s.prefix() + ".onnx")) << "after 0.9";
    test::JumpClipSpec spec;
    spec.width = 160;
    spec.height = 90;
    spec.durationSeconds = 2;
    test::writeJumpClip(dir / "clip.mp4", spec);
    // Kept in a variable of its own so the test can ask how many timers are pending. Time is never
    // advanced here, so the pump is started and stopped without a tick.
    auto clock = std::make_shared<TestClock>();
    MireletService::Environment environment;
    environment.modelFolder = dir.path();
    environment.dataFolder = dir / "data";
    environment.vision = std::make_shared<test::FakeVision>();
    environment.clock = clock;
    auto service = std::make_shared<MireletService>(environment);

    Replies replies;

    // No usable listener: refused at once, nothing started.
    service->analyseVideo(secure(dir / "clip.mp4"), secure(dir / "data" / "a.json"), "V0", XPCListenerEndpoint(), replies.reply());
    ASSERT_TRUE(replies.waitFor(1));
    EXPECT_EQ(*replies.at(0), XPCRemoteError("Mirelet", MireletService::listenerProxyFailed, "Failed to create progress listener proxy"));
    // A refused request must leave neither a timer nor an entry among the running requests,
    // otherwise the counts checked after the next request would be off.
    EXPECT_EQ(clock->pendingTimers(), 0u);
    EXPECT_EQ(service->runningRequests(), 0u);

    service->analyseVideo(secure(dir / "clip.mp4"), secure(dir / "data" / "a.json"), "V1", XPCListenerEndpoint(7), replies.reply());
    // Started with the request; its stop can only come through the main thread's events.
    EXPECT_EQ(clock->pendingTimers(), 1u);
    // The second reply overall, the first being the refusal. This wait blocks the thread without
    // handling events, so the pump cannot be stopped during it.
    ASSERT_TRUE(replies.waitFor(2));
    // An empty entry, meaning that the analysis succeeded.
    EXPECT_FALSE(replies.at(1));
    // The pump is stopped on the main thread once the reply has gone.
    ASSERT_TRUE(test::spinUntil([&] {
        // No event loop runs in this test, so the queued stop is carried out only when events are
        // processed by hand. The condition is tried repeatedly until the timer is gone.
        test::processEvents();
        return clock->pendingTimers() == 0;
    }));
    // Two seconds give four frames, which shows that the request under V1 was analysed in full.
    EXPECT_EQ(ClipAnalysis::fromJson(nlohmann::json::parse(test::readText(dir / "data" / "a.json"))).analysis().size(), 4u);
}
