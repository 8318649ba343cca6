#include "Rendering/MixingExporter.h"

#include "Platform/Media/AudioSampleReader.h"
#include "Platform/Media/FrameGrabber.h"
#include "Rendering/CompressionSettings.h"
#include "Rendering/tests/PictureProcessor.h"
#include "TYHelpers/Dependencies.h"

#include "tests/support/LogCapture.h"
#include "tests/support/MediaFixtures/FFprobe.h"
#include "tests/support/MediaFixtures/MediaFixtureWriter.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vlm {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

MediaTime s(double seconds) { return MediaTime::seconds(seconds); }
MediaTimeRange r(double start, double duration) { return MediaTimeRange::seconds(start, duration); }

std::shared_ptr<RenderClip> clipAt(const fs::path& path, ClipType type) {
    return std::make_shared<RenderClip>(QUrl::fromLocalFile(QString::fromStdString(path.string())), type, s(4),
                                        Orientation::up, std::nullopt, std::nullopt, std::nullopt);
}

// Clip k shows the stamp 1000 k + its frame number, so a sampled output frame names its clip and source frame.
fs::path stampedClip(const fs::path& folder, int k, int width, int height) {
    test::MediaFixtureSpec spec;
    spec.width = width;
    spec.height = height;
    spec.durationSeconds = 4;
    spec.drawFrame = [k](std::vector<uint8_t>& rgba, int w, int h, int64_t n) {
        test::drawFrameStamp(rgba, w, h, 1000 * k + n);
    };
    const fs::path path = folder / ("clip" + std::to_string(k) + ".mp4");
    test::writeMediaFixture(path, spec);
    return path;
}

// Three steps: a cross-fade from the first into a 3x slow-motion step, a cross-fade into the third; music
// under all of it at 0.2, rising to 1 from 2 s to 4 s and falling to 0 from 6 s to 7 s.
RenderPlan threeStepPlan(const fs::path& folder, int width, int height, fs::path* music = nullptr) {
    std::vector<CalculatedVideoStep> steps(3);
    steps[0].clip = clipAt(stampedClip(folder, 0, width, height), ClipType::canopy);
    steps[0].sourceRange = r(0, 2.5);
    steps[0].destinationMainRange = r(0, 2);
    steps[0].destinationFadeRange = r(2, 0.5);
    steps[1].clip = clipAt(stampedClip(folder, 1, width, height), ClipType::canopy);
    steps[1].sourceRange = r(1, 1);
    steps[1].destinationMainRange = r(2, 2.5);
    steps[1].destinationFadeRange = r(4.5, 0.5);
    steps[1].isSlowmo = true;
    steps[1].slowMoFactor = DurationScale(1, 3);
    steps[2].clip = clipAt(stampedClip(folder, 2, width, height), ClipType::canopy);
    steps[2].sourceRange = r(0.5, 2);
    steps[2].destinationMainRange = r(5, 2);

    test::MediaFixtureSpec tone;
    tone.withVideo = false;
    tone.durationSeconds = 8;
    tone.audio = test::FixtureAudio{440, {0.5, 0.5}};
    const fs::path musicPath = folder / "music.m4a";
    test::writeMediaFixture(musicPath, tone);
    if (music)
        *music = musicPath;
    const MusicSource source{{}, r(0, 7), QUrl::fromLocalFile(QString::fromStdString(musicPath.string()))};
    return RenderPlan(steps, std::nullopt, MediaTime::zero(), s(1), source,
                      std::vector{AudioInstruction::fixed(0.2f, s(0)), AudioInstruction::ramp(0.2f, 1.0f, r(2, 2)),
                                  AudioInstruction::ramp(1.0f, 0.0f, r(6, 1))},
                      {}, nullptr, {RenderKind::main, RenderSource::both});
}

VideoImage frameOf(const fs::path& movie, int64_t n) {
    FrameGrabber grabber(movie);
    grabber.setTolerance(MediaTime::zero(), MediaTime::zero());
    return grabber.image(MediaTime::make(n, 30));
}

// Root mean square of the first channel over [from, from + length) seconds.
double rms(const fs::path& movie, double from, double length) {
    AudioSampleReader reader(movie);
    const AudioBuffer all = reader.readAll();
    const auto& samples = all.channels.at(0);
    const size_t begin = static_cast<size_t>(from * all.sampleRate);
    const size_t end = std::min(samples.size(), static_cast<size_t>((from + length) * all.sampleRate));
    double sum = 0;
    for (size_t i = begin; i < end; ++i)
        sum += double(samples[i]) * samples[i];
    return end > begin ? std::sqrt(sum / double(end - begin)) : 0;
}

std::vector<fs::path> filesIn(const fs::path& folder) {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(folder))
        out.push_back(entry.path().filename());
    std::sort(out.begin(), out.end());
    return out;
}

// A processor that holds the video queue at one frame until the test lets it go.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    int holdAt = -1;
    int seen = 0;
    bool reached = false;
    bool open = false;
    std::function<void()> atHold; // runs on the video queue when the gate is reached

    FrameImageFilter processor() {
        return test::frameImageFilter([this](const VideoImage& image) {
            std::unique_lock lock(mutex);
            if (seen++ == holdAt) {
                reached = true;
                if (atHold)
                    atHold();
                changed.notify_all();
                // A test that never opens it fails here instead of holding the export for ever.
                if (!changed.wait_for(lock, test::patientWait, [&] { return open; }))
                    ADD_FAILURE() << "the gate was not opened within the deadline";
            }
            return image;
        });
    }
    bool hasReached() {
        std::lock_guard lock(mutex);
        return reached;
    }
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
};

// Waits, without running the main thread's events (a task must not resume meanwhile), until pred() holds or a
// patient deadline has passed on the monotonic clock; returns pred().
bool holdsWithoutEvents(const std::function<bool()>& pred) {
    for (const test::Deadline deadline; !pred() && !deadline.passed();)
        std::this_thread::yield();
    return pred();
}

struct MixingExporterTest : ::testing::Test {
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    Dependencies::Override<ClockKey> useClock{clock};
    test::TempDir dir;
};

// The render the service exists for, checked with tools that are not ours.
TEST_F(MixingExporterTest, RendersAThreeStepPlanWithCrossFadesSlowMotionAndMusic) {
    auto composition = std::make_shared<Composition>(threeStepPlan(dir.path(), 1280, 720),
                                                     RenderFormat{Resolution::_720p, false}, ImageRenderConfig{}, true);
    MixingExporter exporter(composition, FrameImageFilter(), "main");
    std::vector<float> progress;
    test::LogCapture log;
    test::run(exporter.exportTo(dir / "renders" / "main.mp4", [&](float p) { progress.push_back(p); }));
    const fs::path movie = dir / "renders" / "main.mp4";
    ASSERT_TRUE(fs::exists(movie)) << "the missing folder was made";
    EXPECT_EQ(filesIn(dir / "renders"), std::vector<fs::path>{"main.mp4"});

    // Progress: rising, in steps of more than 0.02, at most about fifty calls.
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    for (size_t i = 1; i < progress.size(); ++i)
        EXPECT_GT(progress[i] - progress[i - 1], 0.02f);
    EXPECT_LE(progress.size(), 51u);
    EXPECT_GT(progress.back(), 0.95f);
    EXPECT_EQ(log.count("Export progress [main]: started - composition is 7.0s"), 1u);
    EXPECT_EQ(log.count("Export progress [main]: finished at 99.5%"), 1u) << "frame 209 of 210";

    const auto probe = test::ffprobe(movie);
    const auto video = test::ffprobeStream(probe, "video");
    EXPECT_EQ(video["codec_name"], "h264");
    EXPECT_EQ(video["profile"], "High");
    EXPECT_EQ(video["level"], 41);
    EXPECT_EQ(video["width"], 1280);
    EXPECT_EQ(video["height"], 720);
    EXPECT_EQ(video["pix_fmt"], "yuv420p");
    EXPECT_EQ(video["color_range"], "tv");
    EXPECT_EQ(video["color_space"], "bt709");
    EXPECT_EQ(video["color_transfer"], "bt709");
    EXPECT_EQ(video["color_primaries"], "bt709");
    EXPECT_EQ(video["avg_frame_rate"], "30/1");
    EXPECT_EQ(video["nb_frames"], "210");
    const std::string x264 = test::x264Settings(movie);
    EXPECT_NE(x264.find("bitrate=5000"), std::string::npos) << x264;
    EXPECT_NE(x264.find("keyint=30"), std::string::npos) << x264;
    const auto keys = test::ffprobeKeyFrames(movie);
    int sinceKey = 0, longest = 0;
    for (bool key : keys) {
        sinceKey = key ? 1 : sinceKey + 1;
        longest = std::max(longest, sinceKey);
    }
    EXPECT_LE(longest, 30) << "a key frame at least every 30 frames";
    const auto audio = test::ffprobeStream(probe, "audio");
    EXPECT_EQ(audio["codec_name"], "aac");
    EXPECT_EQ(audio["profile"], "LC");
    EXPECT_EQ(audio["sample_rate"], "48000");
    EXPECT_EQ(audio["channels"], 2);
    EXPECT_NEAR(std::stod(audio["bit_rate"].get<std::string>()), 156000, 25000);
    EXPECT_NEAR(std::stod(probe["format"]["duration"].get<std::string>()), 7.0, 0.05);
    const auto boxes = test::topLevelBoxes(movie);
    const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
    const auto mdat = std::find(boxes.begin(), boxes.end(), "mdat");
    ASSERT_NE(moov, boxes.end());
    EXPECT_LT(moov, mdat) << "the index sits in front";

    // Frames: the right clip's right frame at each time; the slow-motion step shows each source frame three
    // times.
    struct Sample {
        int64_t frame;
        int64_t stamp;
    };
    const Sample samples[] = {
        {0, 0},    {45, 45},  {59, 59},   // first clip, before its fade
        {75, 1035}, {90, 1040}, {91, 1040}, {92, 1040}, {93, 1041}, {134, 1054}, // slow motion: 1 s + (t - 2) / 3
        {150, 2015}, {180, 2045}, {209, 2074}, // third clip from its 0.5 s
    };
    for (const auto& sample : samples) {
        SCOPED_TRACE(sample.frame);
        EXPECT_EQ(test::readFrameStamp(frameOf(movie, sample.frame)), sample.stamp);
    }
    // Over the cross-fade the picture passes from one clip to the other.
    EXPECT_EQ(test::readFrameStamp(frameOf(movie, 61)), 61);
    EXPECT_EQ(test::readFrameStamp(frameOf(movie, 73)), 1034);

    // Sound: the tone (RMS 0.354 at full volume) follows the music's volume curve.
    const double full = 0.5 / std::sqrt(2.0);
    struct Window {
        double from, length, volume;
    };
    for (const Window w : {Window{0.5, 1.0, 0.2}, Window{2.9, 0.2, 0.6}, Window{4.5, 1.0, 1.0}, Window{6.4, 0.2, 0.5}}) {
        SCOPED_TRACE(w.from);
        EXPECT_NEAR(rms(movie, w.from, w.length), full * w.volume, full * w.volume * 0.12);
    }
    EXPECT_LT(rms(movie, 6.95, 0.05), full * 0.05) << "faded out at the end";
}

TEST_F(MixingExporterTest, AFormatWithoutCompressionSettingsFailsAtOnce) {
    auto composition = std::make_shared<Composition>(threeStepPlan(dir.path(), 320, 180),
                                                     RenderFormat{Resolution::vga, false}, ImageRenderConfig{}, true);
    MixingExporter exporter(composition, FrameImageFilter(), "vga");
    try {
        test::run(exporter.exportTo(dir / "out" / "vga.mp4", nullptr));
        FAIL() << "no settings, no render";
    } catch (const CompressionSettingsMissing& error) {
        EXPECT_EQ(std::string(error.what()), "Compression settings not configured for vga");
    }
    EXPECT_FALSE(fs::exists(dir / "out"));
    EXPECT_FALSE(exporter.activeExporter());
}

// A cancel at any moment before the new movie is renamed into place: the export throws CancellationError and no
// file (nor temporary file) is left; with a movie made before at the path (one made again for its music), that
// movie stays, byte for byte. A cancel after the rename finds the movie made: the export returns and the new
// movie is whole at the path, a first render as a remake (what a cancel reports is what is on disk).
TEST_F(MixingExporterTest, CancelAtAnyMomentThrowsCancellationAndLeavesWhatWasThere) {
    enum class When { beforeExport, atAFrame, atTheLastFrame, afterTheFileWasWritten };
    const std::pair<const char*, When> cases[] = {{"before the export", When::beforeExport},
                                                  {"at frame 20, from the video queue", When::atAFrame},
                                                  {"at the last frame", When::atTheLastFrame},
                                                  {"after the file was written, before the task resumed",
                                                   When::afterTheFileWasWritten}};
    const RenderPlan plan = threeStepPlan(dir.path(), 320, 180);
    for (const bool madeBefore : {false, true}) {
        for (const auto& [name, when] : cases) {
            SCOPED_TRACE(name);
            SCOPED_TRACE(madeBefore ? "over a movie made before" : "on a new path");
            test::TempDir out;
            std::vector<uint8_t> before;
            if (madeBefore) {
                fs::copy_file(dir / "clip0.mp4", out / "main.mp4");
                before = test::readBytes(out / "main.mp4");
            }
            auto composition =
                std::make_shared<Composition>(plan, RenderFormat{Resolution::_720p, false}, ImageRenderConfig{}, true);
            Gate gate;
            MixingExporter exporter(composition, gate.processor(), "cancel");
            gate.holdAt = when == When::atAFrame ? 20 : 209;
            if (when == When::atAFrame || when == When::atTheLastFrame)
                gate.atHold = [&] { exporter.cancel(); };
            if (when == When::beforeExport)
                exporter.cancel();
            int progressCalls = 0;
            auto task = exporter.exportTo(out / "main.mp4", [&](float) { ++progressCalls; });
            if (when == When::afterTheFileWasWritten) {
                const bool reached = test::spinUntil([&] { return gate.hasReached() || task.isReady(); });
                // The main thread stops here: the session ends on its own threads, the task cannot resume yet.
                gate.release();
                ASSERT_TRUE(reached && gate.hasReached()) << "the gate was not reached within the deadline";
                auto session = exporter.activeExporter();
                ASSERT_TRUE(holdsWithoutEvents([&] {
                    return session->status() == SDAVAssetExportSession::Status::completed &&
                           fs::exists(out / "main.mp4");
                })) << "the export did not complete within the deadline";
                exporter.cancel();
            } else {
                gate.release();
            }
            if (when == When::afterTheFileWasWritten) {
                EXPECT_NO_THROW(test::run(std::move(task))) << "the movie was made before the cancel";
                EXPECT_EQ(filesIn(out.path()), std::vector<fs::path>{"main.mp4"}) << "the movie, no temporary file";
                if (fs::exists(out / "main.mp4"))
                    EXPECT_EQ(test::ffprobeStream(test::ffprobe(out / "main.mp4"), "video")["nb_frames"], "210")
                        << "the new movie, whole";
                else
                    ADD_FAILURE() << "the movie made was removed";
            } else if (!madeBefore) {
                EXPECT_THROW(test::run(std::move(task)), CancellationError);
                EXPECT_TRUE(filesIn(out.path()).empty()) << "no movie and no temporary file";
            } else {
                EXPECT_THROW(test::run(std::move(task)), CancellationError);
                EXPECT_EQ(filesIn(out.path()), std::vector<fs::path>{"main.mp4"})
                    << "the movie alone, no temporary file";
                if (!fs::exists(out / "main.mp4")) {
                    ADD_FAILURE() << "no movie is left";
                } else {
                    EXPECT_TRUE(test::readBytes(out / "main.mp4") == before) << "the movie made before was changed";
                }
            }
            EXPECT_FALSE(exporter.stallWatchdog());
            EXPECT_FALSE(exporter.hasProgressObserver());
            const int callsAfterEnd = progressCalls;
            test::processEvents();
            EXPECT_LE(progressCalls - callsAfterEnd, 1) << "at most one report already on its way";
        }
    }
}

// The stall is injected by holding the video queue while the test clock moves on: no real waiting.
TEST_F(MixingExporterTest, AStalledExportIsLoggedOnceAndStillFinishes) {
    auto composition = std::make_shared<Composition>(threeStepPlan(dir.path(), 320, 180),
                                                     RenderFormat{Resolution::_720p, false}, ImageRenderConfig{}, true);
    Gate gate;
    gate.holdAt = 105; // halfway
    MixingExporter exporter(composition, gate.processor(), "stall");
    test::LogCapture log;
    auto task = exporter.exportTo(dir / "main.mp4", nullptr);
    if (!test::spinUntil([&] { return gate.hasReached() || task.isReady(); }) || !gate.hasReached()) {
        gate.release();
        FAIL() << "the gate was not reached within the deadline";
    }
    clock->advance(35s);
    clock->advance(40s);
    gate.release();
    test::run(std::move(task));
    EXPECT_TRUE(fs::exists(dir / "main.mp4"));
    std::vector<std::string> stalls;
    for (const auto& text : log.texts(log::Error))
        if (text.rfind("Export STALLED [stall]: no progress for ", 0) == 0)
            stalls.push_back(text);
    EXPECT_EQ(stalls, std::vector<std::string>{"Export STALLED [stall]: no progress for 30s at 50.0% - roughly 3.5s into "
                                               "the 7.0s composition. Match that against the EditSteps list to find "
                                               "the step being read."});
}

// With a processor only the plan's own footage is processed: the intro keeps its colours.
TEST_F(MixingExporterTest, ColourFilterRunsOnlyOverTheProcessableRange) {
    std::vector<CalculatedVideoStep> steps(2);
    steps[0].clip = clipAt(stampedClip(dir.path(), 0, 320, 180), ClipType::introClip);
    steps[0].sourceRange = r(0, 1);
    steps[0].destinationMainRange = r(0, 1);
    steps[1].clip = clipAt(stampedClip(dir.path(), 1, 320, 180), ClipType::canopy);
    steps[1].sourceRange = r(0, 1);
    steps[1].destinationMainRange = r(1, 1);
    RenderPlan plan(steps, std::nullopt, s(1), s(1), std::nullopt, std::nullopt, {}, nullptr,
                    {RenderKind::main, RenderSource::both});
    auto composition =
        std::make_shared<Composition>(plan, RenderFormat{Resolution::_720p, false}, ImageRenderConfig{}, true);
    std::atomic<int> processed = 0;
    MixingExporter exporter(composition, test::frameImageFilter([&](const VideoImage& image) {
                                ++processed;
                                VideoImage out = image;
                                for (size_t i = 0; i < out.pixels.size(); i += 4)
                                    out.pixels[i] = 255, out.pixels[i + 1] = 0, out.pixels[i + 2] = 0;
                                return out;
                            }),
                            "colour");
    test::run(exporter.exportTo(dir / "colour.mp4", nullptr));
    EXPECT_EQ(processed, 30) << "the second second only";
    EXPECT_EQ(test::readFrameStamp(frameOf(dir / "colour.mp4", 29)), 29);
    const VideoImage red = frameOf(dir / "colour.mp4", 30);
    const uint8_t* p = red.pixel(red.width / 2, red.height / 4);
    EXPECT_GT(p[0], 200);
    EXPECT_LT(p[1], 50);
}

} // namespace
} // namespace vlm
