/*
 * Checks analysis of videos and images, QR card reading, the timed progress pump and the labelling
 * of frames from telemetry. The tests write small media files into a temporary folder, run the
 * loader on them and read the JSON it leaves there. The AnalysisRun fixture pairs text files
 * standing in as models with a shared FakeVision, so the text written decides the labels and the
 * fake can be inspected or held mid-frame. The telemetry label checks use the models in
 * VLM_MODEL_FOLDER with OpenCV instead. Failures are told apart by error code, and the tests then
 * check that no file was left where none is due.
 */
#include "Mirelet/AnalysisLoader.h"
#include "Mirelet/QRLoader.h"
#include "Mirelet/VisionProgressPump.h"
#include "Platform/Imaging/ImageFile.h"
#include "tests/support/LogCapture.h"
#include "Mirelet/TelemetryCue.h"
#include "Insta360Parser/tests/Insta360TestWriter.h"
#include "tests/support/MediaFixtures/GoProTelemetryFixture.h"
#include "tests/support/MediaFixtures/MediaFixtureWriter.h"
#include "tests/support/TestSupport.h"
#include "tests/support/VisionFixtures/FakeVision.h"
#include "tests/support/VisionFixtures/VisionFixtures.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>

using namespace vlm;

namespace {

// Each selection gets a file named after its prefix, and the text inside is what FakeVision
// answers with: "v_freefall 0.9" yields the label v_freefall, while "fail" makes the analysis of a
// frame fail. Each stream is a temporary that closes at the end of its statement, so the files are
// complete when a loader reads them. A second call truncates and replaces the earlier files.
void writeModels(const std::filesystem::path& folder, const std::string& scenes = "v_freefall 0.9") {
    for (const auto& s : ModelSelection::all())
        std::ofstream(folder / (s.prefix() + ".onnx")) << (s.type == ModelType::scenes ? scenes : "after 0.9");
}

// Keeps the reported values in order of arrival. The vector has no lock, so reports have to come
// on the thread that reads it, as they do when the test advances the clock itself.
struct Recorder final : MonitoredProgressListener {
    std::vector<float> values;
    void reportProgress(float progress) override { values.push_back(progress); }
};

class AnalysisRun : public ::testing::Test {
protected:
    test::TempDir dir;
    // Shared with the loaders under test, so a test can count faceCalls or set onFace after the
    // loader has been built.
    std::shared_ptr<test::FakeVision> vision = std::make_shared<test::FakeVision>();

    // The name is built from duration and rotation only: 3.0 and 90 give "clip-3.000000-90.mp4".
    // Two clips in one test that differ only in width or height would therefore overwrite each
    // other.
    std::filesystem::path clip(double seconds, int width = 160, int height = 90, int rotation = 0) {
        auto path = dir / ("clip-" + std::to_string(seconds) + "-" + std::to_string(rotation) + ".mp4");
        test::MediaFixtureSpec spec;
        spec.width = width;
        spec.height = height;
        spec.durationSeconds = seconds;
        spec.rotationDegrees = rotation;
        test::writeMediaFixture(path, spec);
        return path;
    }
    // Writes the default model texts again on each call, so a test that put "fail" in the folder
    // gets working models back by calling this.
    AnalysisLoader loader() {
        writeModels(dir.path());
        return AnalysisLoader(dir.path(), vision);
    }
};

// Analyses `video` with the baseline models: the analysis keeps the moments, and each frame's scene label is
// the telemetry's phase at its time (the grey frames alone would be "other").
void expectTypedByTelemetry(const std::filesystem::path& video, const std::filesystem::path& destination,
                            const std::optional<TelemetryMoments>& moments) {
    AnalysisLoader loader(VLM_MODEL_FOLDER, makeOpenCVVision());
    loader.analyseVideo(video, destination, {}, {});
    const auto analysis = ClipAnalysis::fromJson(nlohmann::json::parse(test::readText(destination)));
    // Compared exactly, so the moments must come through the JSON unchanged, and the caller has to
    // pass the values read from the video, not the nominal ones of the fixture.
    EXPECT_EQ(analysis.telemetryMoments(), moments);
    // Without this an empty analysis would skip the loop below and pass unnoticed.
    EXPECT_FALSE(analysis.analysis().empty());
    for (const auto& frame : analysis.analysis()) {
        const auto phase = telemetryPhase(moments, frame.actualSeconds);
        const auto label = frame.modelClassifications.at("scenes").identifier;
        // The last branch takes whatever is neither freefall, canopy nor landed, so frames before
        // the exit are expected as v_pre_exit.
        const char* expected = phase == TelemetryPhase::freefall ? "v_freefall"
                               : phase == TelemetryPhase::canopy ? "v_opened"
                               : phase == TelemetryPhase::landed ? "v_landing"
                                                                  : "v_pre_exit";
        EXPECT_EQ(label, expected) << "at " << frame.actualSeconds;
    }
}

} // namespace

// Samples start at 0 and the duration itself is excluded: 10.0 gives 0, 0.5 ... 9.5, which is 20
// times, while 10.2 still has room for 10.0 and gives 21. A clip of 0.3 s keeps the one sample at
// 0.
TEST(SamplingTimes, EveryHalfSecondBelowTheDuration) {
    struct Case {
        double duration;
        std::size_t count;
        double last;
    };
    for (auto c : {Case{10.0, 20, 9.5}, Case{10.2, 21, 10.0}, Case{0.3, 1, 0.0}}) {
        SCOPED_TRACE(c.duration);
        auto times = AnalysisLoader::samplingTimes(c.duration);
        // Has to stop the test on a mismatch, because back() on an empty vector is undefined.
        ASSERT_EQ(times.size(), c.count);
        EXPECT_EQ(times.back(), c.last);
    }
}

TEST_F(AnalysisRun, VideoWritesTheClipAnalysisWithProgress) {
    auto video = clip(3.0, 160, 90, 90);
    // Neither "analysis" nor "nested" exists yet, so the run has to create the parent folders
    // itself.
    auto destination = dir / "analysis" / "nested" / "clip.json";
    std::vector<float> progress;
    auto l = loader();
    l.analyseVideo(video, destination, [&](float p) { progress.push_back(p); }, {});
    // Three seconds at two samples a second make six frames, hence steps of one sixth. The floats
    // are compared exactly, so each value has to be the rounded quotient; adding up sixths could
    // differ in the last bit.
    EXPECT_EQ(progress, (std::vector<float>{1 / 6.f, 2 / 6.f, 3 / 6.f, 4 / 6.f, 5 / 6.f, 1.f}));
    const auto json = nlohmann::json::parse(test::readText(destination));
    // The stored size is kept; the frames come upright.
    EXPECT_EQ(json["sourceAspectRatio"].dump(), "[160.0,90.0]");
    auto analysis = ClipAnalysis::fromJson(json);
    // Stops here on a wrong count, since the next line indexes the fourth frame, which lies at 3 *
    // 0.5 = 1.5 s.
    ASSERT_EQ(analysis.analysis().size(), 6u);
    EXPECT_EQ(analysis.analysis()[3].actualSeconds, 1.5);
    EXPECT_EQ(analysis.sceneTimeline().front().identifier, "v_freefall");
    // One face request per sampled frame, six in all.
    EXPECT_EQ(vision->faceCalls, 6);
    // Pretty-printed with sorted keys.
    EXPECT_NE(test::readText(destination).find("{\n  \"analysis\": [\n"), std::string::npos);
}

TEST_F(AnalysisRun, FailuresAndCancellationWriteNothing) {
    auto video = clip(2.0);
    auto destination = dir / "out.json";
    // Every frame fails: no frames analysed, after progress for every frame.
    writeModels(dir.path(), "fail");
    // Built directly and not through loader(), which would write the working models over the
    // failing ones.
    AnalysisLoader failing(dir.path(), vision);
    std::vector<float> progress;
    test::LogCapture logs;
    try {
        failing.analyseVideo(video, destination, [&](float p) { progress.push_back(p); }, {});
        // Reached only if no exception came. An exception of another type leaves the try block and
        // fails the test as well.
        ADD_FAILURE();
    } catch (const AnalysisError& e) {
        EXPECT_EQ(e.code(), 1005);
        EXPECT_EQ(e.nsError(), XPCRemoteError("com.TessalySoftware.VLM.Analyser", 1005, "No frames were analysed"));
    }
    // Two seconds give four frames, and a frame that fails still moves the progress on by a
    // quarter, up to 1.
    EXPECT_EQ(progress, (std::vector<float>{0.25f, 0.5f, 0.75f, 1.f}));
    EXPECT_FALSE(std::filesystem::exists(destination));

    // Also puts the working models back, so the errors below cannot come from the "fail" texts.
    auto l = loader();
    // Cancelled after the second frame.
    CancellationSource source;
    int frames = 0;
    EXPECT_THROW(l.analyseVideo(video, destination,
                                [&](float) {
                                    // Cancelling from inside the progress callback fixes the
                                    // moment exactly: two of the four frames have been reported,
                                    // and a third report would show that the token is not looked
                                    // at between frames.
                                    if (++frames == 2)
                                        source.cancel();
                                },
                                source.token()),
                 CancellationError);
    EXPECT_EQ(frames, 2);
    EXPECT_FALSE(std::filesystem::exists(destination));

    struct Case {
        const char* name;
        std::filesystem::path source;
        long long code;
    };
    std::ofstream(dir / "text.mp4") << "not a movie";
    // A missing file and one that cannot be read as a movie end in the same code, 1001. The loader
    // from the cancelled run is used again here, so a cancellation must not stick to it.
    for (const auto& c : {Case{"no file", dir / "missing.mp4", 1001}, Case{"not a movie", dir / "text.mp4", 1001}}) {
        SCOPED_TRACE(c.name);
        try {
            l.analyseVideo(c.source, destination, nullptr, {});
            ADD_FAILURE();
        } catch (const AnalysisError& e) {
            EXPECT_EQ(e.code(), c.code);
        }
    }
}

TEST_F(AnalysisRun, ACancelWhileAFrameIsAnalysedLeavesTheFramesDecodedBehindIt) {
    // Frames are decoded while earlier ones are analysed: a cancel must not let those decoded ahead through,
    // nor leave the decoder waiting for room that never comes.
    auto video = clip(3.0);
    auto destination = dir / "out.json";
    auto l = loader();
    std::mutex m;
    std::condition_variable changed;
    bool inside = false, released = false;
    // Runs inside the analysis of a frame and holds it there: it announces that it has arrived,
    // then waits to be released. The wait is bounded, so a failed test still comes to an end.
    vision->onFace = [&] {
        std::unique_lock lock(m);
        inside = true;
        changed.notify_all();
        changed.wait_for(lock, test::patientWait, [&] { return released; });
    };
    CancellationSource source;
    // Atomic because the callback counts on the analysis side while the test thread reads it.
    std::atomic<int> reported{0};
    // The async policy is needed: a deferred task would not start until get(), and the wait for
    // the first frame would time out. The future is declared after the state its task uses, so on
    // an early return its destructor waits for the task before that state is destroyed.
    auto run = std::async(std::launch::async, [&] {
        l.analyseVideo(video, destination, [&](float) { ++reported; }, source.token());
    });
    {
        std::unique_lock lock(m);
        // The predicate is checked before waiting, so nothing is lost if the frame arrived before
        // this thread took the lock.
        ASSERT_TRUE(changed.wait_for(lock, test::patientWait, [&] { return inside; }));
    }
    // Has to come before the release below. The first frame is still held at this point, so frames
    // decoded meanwhile meet a token that is already cancelled.
    source.cancel();
    {
        std::lock_guard lock(m);
        released = true;
    }
    changed.notify_all();
    // A bounded wait, so a decoder stuck on a full queue is reported here as a failure.
    ASSERT_EQ(run.wait_for(test::patientWait), std::future_status::ready);
    EXPECT_THROW(run.get(), CancellationError);
    // Only the held frame reached the face step; a second call would mean that a frame decoded
    // ahead had slipped through.
    EXPECT_EQ(vision->faceCalls, 1);
    // The held frame may or may not be reported once it is released, so both 0 and 1 are accepted.
    EXPECT_LE(reported, 1);
    EXPECT_FALSE(std::filesystem::exists(destination));
}

TEST_F(AnalysisRun, AFailedWriteFailsTheRun) {
    auto video = clip(1.0);
    // The destination's parent is a file: nothing can be written there.
    std::ofstream(dir / "blocker") << "x";
    auto l = loader();
    test::LogCapture logs;
    try {
        l.analyseVideo(video, dir / "blocker" / "clip.json", nullptr, {});
        ADD_FAILURE() << "the run reported success";
    } catch (const AnalysisError& e) {
        EXPECT_EQ(e.failCase(), AnalysisError::Case::unableToWriteAnalysis);
    }
    // Exactly one error record is expected. The size is asserted first because the next line reads
    // element 0, where rfind with position 0 returning 0 means that the text starts with the given
    // prefix.
    ASSERT_EQ(logs.texts(log::Error).size(), 1u);
    EXPECT_EQ(logs.texts(log::Error)[0].rfind("Failed to write ClipAnalysis: ", 0), 0u);

    // An existing analysis is replaced whole.
    auto destination = dir / "clip.json";
    // "old" is not valid JSON, so the parse below throws if the former content survives, whole or
    // in part.
    std::ofstream(destination) << "old";
    l.analyseVideo(video, destination, nullptr, {});
    EXPECT_NO_THROW(ClipAnalysis::fromJson(nlohmann::json::parse(test::readText(destination))));
    // Looks through the folder after both the failed and the successful write, so neither may
    // leave a temporary file behind.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

TEST_F(AnalysisRun, ImageWritesOneFrameRecord) {
    auto imagePath = dir / "photo.png";
    ImageFile::write(test::jumpPicture(1280, 720, false, true, std::nullopt), imagePath, ImageCodec::png, 1);
    auto l = loader();
    auto destination = dir / "photo.json";
    l.analyseImage(imagePath, destination, {});
    const auto json = nlohmann::json::parse(test::readText(destination));
    // An image gives a bare frame record at time 0, not a clip analysis holding a list with one
    // frame, so it is read back with FrameAnalysis.
    EXPECT_FALSE(json.contains("analysis"));
    EXPECT_EQ(FrameAnalysis::fromJson(json).actualSeconds, 0.0);

    // A picture that cannot be decoded gives 1003, while a readable picture whose analysis fails
    // gives 1004 further down. Callers can tell a bad file from a failed model by the code.
    std::ofstream(dir / "broken.png") << "no picture";
    try {
        l.analyseImage(dir / "broken.png", destination, {});
        ADD_FAILURE();
    } catch (const AnalysisError& e) {
        EXPECT_EQ(e.code(), 1003);
        EXPECT_EQ(std::string(e.what()), "Unable to load image");
    }
    writeModels(dir.path(), "fail");
    AnalysisLoader failing(dir.path(), vision);
    test::LogCapture logs;
    try {
        failing.analyseImage(imagePath, destination, {});
        ADD_FAILURE();
    } catch (const AnalysisError& e) {
        EXPECT_EQ(e.code(), 1004);
    }
}

// Whole seconds from 1, below the duration and at most five: 3.5 s gives 1, 2, 3, and 12 s stops
// at 5. A clip of 0.8 s has no time to look at, while an unknown duration gets the full five.
TEST(QRReading, FrameTimesFollowTheDuration) {
    struct Case {
        std::optional<double> duration;
        std::vector<double> times;
    };
    for (const auto& c : {Case{0.8, {}}, Case{3.5, {1, 2, 3}}, Case{std::nullopt, {1, 2, 3, 4, 5}}, Case{12, {1, 2, 3, 4, 5}}}) {
        EXPECT_EQ(QRLoader::videoTimes(c.duration), c.times);
    }
}

TEST(QRReading, OnlyCardCodesCount) {
    auto vision = std::make_shared<test::FakeVision>();
    QRLoader qr(vision);
    auto image = Image::filled(32, 32, cv::Scalar(255, 255, 255, 255));
    struct Case {
        std::vector<std::string> codes;
        std::optional<std::string> expected;
    };
    for (const auto& c : {Case{{"https://x", "f:DZ:1", "f:DZ:2"}, "f:DZ:1"}, Case{{"F:DZ:1"}, std::nullopt}, Case{{}, std::nullopt}}) {
        vision->qrCodes = c.codes;
        EXPECT_EQ(qr.detectCode(image), c.expected);
    }
    CancellationSource cancelled;
    cancelled.cancel();
    // A code that would be accepted, so the empty result below can come only from the cancelled
    // token. Cancelling here returns nothing and does not throw.
    vision->qrCodes = {"f:DZ:1"};
    EXPECT_EQ(qr.detectCode(image, cancelled.token()), std::nullopt);
}

TEST(QRReading, ReadsTheCardFromAClipOrAnImage) {
    test::TempDir dir;
    auto vision = makeOpenCVVision();
    QRLoader qr(vision);
    struct Case {
        const char* name;
        double duration;
        double cardFrom;
        std::optional<std::string> expected;
        bool insta360Trailer = false;
    };
    // These follow from the times tried, 1 to 5 s: a card shown from 2 s is found, one that
    // appears at 6 s is too late even in a 7 s clip, and a clip of 0.8 s is never looked at
    // although its card is there from the start.
    const Case cases[] = {
        {"card from 2 s", 4, 2, "f:DZ-9:v"},
        {"card from 2 s, an Insta360's trailer after the movie", 4, 2, "f:DZ-9:v", true},
        {"card from 6 s", 7, 6, std::nullopt},
        {"clip shorter than a second", 0.8, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::JumpClipSpec spec;
        spec.width = 480;
        spec.height = 270;
        spec.durationSeconds = c.duration;
        spec.qrText = "f:DZ-9:v";
        spec.qrFromSeconds = c.cardFrom;
        // A steady 9.8 in the trailer; what matters here is that the bytes after the movie do not
        // keep the card from being read.
        if (c.insta360Trailer)
            spec.trailer = test::insta360::jumpTrailer(c.duration, [](double) { return 9.8; });
        auto path = dir / (std::string(c.name) + ".mp4");
        test::writeJumpClip(path, spec);
        EXPECT_EQ(qr.fetchCodeFromVideo(path), c.expected);
    }
    auto image = dir / "card.jpg";
    ImageFile::write(test::jumpPicture(1600, 900, false, false, std::string("f:DZ-9:s")), image, ImageCodec::jpeg, 0.9);
    EXPECT_EQ(qr.fetchCodeFromImage(image), "f:DZ-9:s");
    // A missing image reads as no code, not as an exception.
    EXPECT_EQ(qr.fetchCodeFromImage(dir / "missing.jpg"), std::nullopt);
}

TEST(ProgressPump, ReportsTheHighestValueOnceASecond) {
    auto clock = std::make_shared<TestClock>();
    auto listener = std::make_shared<Recorder>();
    auto pump = std::make_shared<VisionProgressPump>(listener, 1.0, clock);
    pump->start();
    // Three ticks in one step give three reports, and before anything is recorded the value is 0.
    clock->advance(std::chrono::seconds(3));
    EXPECT_EQ(listener->values, (std::vector<float>{0, 0, 0}));
    listener->values.clear();
    pump->record(0.3f);
    clock->advance(std::chrono::seconds(1));
    // Lower than the 0.3 already held, so the next tick repeats 0.3 and the progress does not run
    // backwards.
    pump->record(0.2f);
    clock->advance(std::chrono::seconds(1));
    pump->record(0.5f);
    // Must be ignored: a NaN taken as the highest value would make later comparisons false. The
    // tick after it still reports 0.5.
    pump->record(std::numeric_limits<float>::quiet_NaN());
    // Stops one millisecond short of the tick, so 0.5 is recorded but not yet reported; the single
    // millisecond added below brings it out.
    clock->advance(std::chrono::milliseconds(999));
    EXPECT_EQ(listener->values, (std::vector<float>{0.3f, 0.3f}));
    clock->advance(std::chrono::milliseconds(1));
    EXPECT_EQ(listener->values, (std::vector<float>{0.3f, 0.3f, 0.5f}));
    pump->stop();
    // Stopping twice has to be harmless.
    pump->stop();
    clock->advance(std::chrono::seconds(5));
    EXPECT_EQ(listener->values.size(), 3u);

    // A pump that goes away stops reporting.
    auto other = std::make_shared<VisionProgressPump>(listener, 1.0, clock);
    other->start();
    // Drops the last reference held by the test. If the timer kept the pump alive, the two seconds
    // that follow would add reports.
    other.reset();
    clock->advance(std::chrono::seconds(2));
    EXPECT_EQ(listener->values.size(), 3u);
}

TEST(TelemetryCue, TheClipsOwnTelemetryPlacesEachFrameAndIsKeptInTheAnalysis) {
    // A GoPro jump: exit at 6 s, opening at 30 s, landing at 100 s; grey frames the picture rules call "other".
    test::TempDir dir;
    struct Case {
        const char* name;
        int seconds;
        double landing;
        std::optional<TelemetryMoments> moments; // tolerance 1.5 s
    };
    const std::vector<Case> cases{
        {"whole jump", 110, 100, TelemetryMoments{6, 30, 100}},
        // The clip ends under canopy: the 1 g of a steady canopy is no landing.
        {"ends under canopy", 50, 0, TelemetryMoments{6, 30, std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::MediaFixtureSpec spec;
        spec.width = 160;
        spec.height = 90;
        // Two frames a second match the half-second sampling and keep a clip of 110 s down to 220
        // frames.
        spec.frameRateNum = 2;
        spec.durationSeconds = c.seconds;
        spec.dataTracks.push_back(test::goProTrack(test::accelPayloads(c.seconds, test::jumpAcceleration(6, 30, c.landing))));
        const auto video = dir / (std::string(c.name) + ".mp4");
        test::writeMediaFixture(video, spec);
        const auto moments = readTelemetryMoments(video);
        ASSERT_TRUE(moments);
        EXPECT_NEAR(moments->exit, c.moments->exit, 1.5);
        EXPECT_NEAR(moments->opening, c.moments->opening, 1.5);
        // Both must have a landing or both must lack one before either is dereferenced.
        ASSERT_EQ(bool(moments->landing), bool(c.moments->landing));
        if (moments->landing) {
            EXPECT_NEAR(*moments->landing, *c.moments->landing, 1.5);
        }

        // Gets the moments as read, which may lie up to 1.5 s from the fixture's, because the
        // helper compares them exactly.
        expectTypedByTelemetry(video, dir / (std::string(c.name) + ".json"), moments);
    }
    // A clip without telemetry, or whose telemetry shows no jump, has no moments: its labels rest on the picture
    // and are those of the same picture without telemetry.
    test::MediaFixtureSpec still;
    still.width = 160;
    still.height = 90;
    still.durationSeconds = 4;
    test::writeMediaFixture(dir / "plain.mp4", still);
    // The same spec is written a second time with one telemetry track added, so the two clips
    // differ in that track alone.
    still.dataTracks.push_back(test::goProTrack(test::accelPayloads(4, [](double) { return 9.8; })));
    test::writeMediaFixture(dir / "still.mp4", still);
    for (const char* name : {"plain.mp4", "still.mp4", "missing.mp4"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(readTelemetryMoments(dir / name));
    }
    AnalysisLoader loader(VLM_MODEL_FOLDER, makeOpenCVVision());
    std::vector<std::vector<std::string>> labels;
    for (const char* name : {"plain", "still"}) {
        loader.analyseVideo(dir / (std::string(name) + ".mp4"), dir / (std::string(name) + ".json"), {}, {});
        const auto json = nlohmann::json::parse(test::readText(dir / (std::string(name) + ".json")));
        EXPECT_FALSE(json.contains("telemetryMoments")) << name;
        const auto analysis = ClipAnalysis::fromJson(json);
        // Opens an empty list for this clip, which back() then refers to.
        labels.emplace_back();
        for (const auto& frame : analysis.analysis())
            labels.back().push_back(frame.modelClassifications.at("scenes").identifier);
    }
    // Four seconds give eight labels. The count also rules out two empty lists comparing equal on
    // the next line.
    EXPECT_EQ(labels[0].size(), 8u);
    EXPECT_EQ(labels[0], labels[1]);
}

TEST(TelemetryCue, AnInsta360ClipIsAnalysedAndTypedByTheTelemetryOfItsTrailer) {
    // The camera writes its accelerometer in a trailer after the movie: exit at 3 s, opening at 12 s.
    test::TempDir dir;
    test::MediaFixtureSpec spec;
    spec.width = 160;
    spec.height = 90;
    spec.frameRateNum = 2;
    spec.durationSeconds = 20;
    spec.fastStart = false;
    // The trailer carries exit and opening but no landing time, so only these two are compared
    // with the fixture.
    spec.trailer = test::insta360::jumpTrailer(20, test::jumpAcceleration(3, 12));
    const auto video = dir / "VID_20240501_120000_00_001.MP4";
    test::writeMediaFixture(video, spec);
    const auto moments = readTelemetryMoments(video);
    ASSERT_TRUE(moments);
    EXPECT_NEAR(moments->exit, 3, 1.5);
    EXPECT_NEAR(moments->opening, 12, 1.5);
    expectTypedByTelemetry(video, dir / "jump.json", moments);

    // The One R sample, as the camera names it and as an MP4: a second at rest, three frames, no moments.
    const auto sample = test::testdataDir() / "insta360" / "one-r-sample.insv";
    AnalysisLoader loader(VLM_MODEL_FOLDER, makeOpenCVVision());
    // One sample under two names, so the result must not depend on the extension. The names differ
    // before it too, which keeps the movies and their JSON files apart.
    for (const char* name : {"VID_20221218_201815_00_001.insv", "VID_20221218_201815_00_002.MP4"}) {
        SCOPED_TRACE(name);
        std::filesystem::copy_file(sample, dir / name);
        loader.analyseVideo(dir / name, dir / (std::string(name) + ".json"), {}, {});
        const auto analysis = ClipAnalysis::fromJson(nlohmann::json::parse(test::readText(dir / (std::string(name) + ".json"))));
        EXPECT_EQ(analysis.analysis().size(), 3u);
        EXPECT_FALSE(analysis.telemetryMoments());
    }
    // Cut short in its samples (the trailer gone with them), it is refused as before.
    std::filesystem::copy_file(sample, dir / "cut.insv");
    // Cuts the copy and leaves the sample in the test data untouched.
    std::filesystem::resize_file(dir / "cut.insv", std::filesystem::file_size(sample) / 2);
    try {
        loader.analyseVideo(dir / "cut.insv", dir / "cut.json", {}, {});
        ADD_FAILURE() << "analysed";
    } catch (const AnalysisError& e) {
        EXPECT_EQ(e.code(), 1001);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "cut.json"));
}

TEST_F(AnalysisRun, AModelThatDoesNotReadTheTelemetryLeavesTheMomentsOut) {
    // A trained scene model without the telemetry input types by the picture: the analysis does not claim the
    // telemetry's moments.
    test::MediaFixtureSpec spec;
    spec.width = 160;
    spec.height = 90;
    spec.frameRateNum = 2;
    spec.durationSeconds = 40;
    spec.dataTracks.push_back(test::goProTrack(test::accelPayloads(40, test::jumpAcceleration(6, 30))));
    const auto video = dir / "jump.mp4";
    test::writeMediaFixture(video, spec);
    // Proves that the file does carry readable moments, so their absence from the analysis below
    // comes from the models and not from the clip.
    ASSERT_TRUE(readTelemetryMoments(video));
    auto l = loader();
    l.analyseVideo(video, dir / "jump.json", {}, {});
    EXPECT_FALSE(ClipAnalysis::fromJson(nlohmann::json::parse(test::readText(dir / "jump.json"))).telemetryMoments());
}
