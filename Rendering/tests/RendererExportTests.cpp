// The renderer's own export (the mixing export through the export session) as the render service runs it: from a
// worker thread while the main thread runs its event loop.
#include "Platform/Media/FrameGrabber.h"
#include "RenderComposition/Composition.h"
#include "Rendering/CompressionSettings.h"
#include "Rendering/Renderer.h"
#include "TYHelpers/DomainError.h"
#include "TYHelpers/MainThread.h"

#include "tests/support/LogCapture.h"
#include "tests/support/MediaFixtures/FFprobe.h"
#include "tests/support/MediaFixtures/MediaFixtureWriter.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

namespace vlm {
namespace {

namespace fs = std::filesystem;

MediaTime s(double seconds) { return MediaTime::seconds(seconds); }

// `steps` steps of 1 s from one 2 s clip with sound.
RenderPlan footagePlan(const fs::path& clip, int steps) {
    std::vector<CalculatedVideoStep> calculated(steps);
    for (int i = 0; i < steps; ++i) {
        calculated[i].clip = std::make_shared<RenderClip>(QUrl::fromLocalFile(QString::fromStdString(clip.string())),
                                                          ClipType::canopy, s(2), Orientation::up, std::nullopt,
                                                          std::nullopt, std::nullopt);
        calculated[i].sourceRange = MediaTimeRange::seconds(0.5, 1);
        calculated[i].destinationMainRange = MediaTimeRange::seconds(i, 1);
        calculated[i].needsSourceAudio = true;
    }
    return RenderPlan(calculated, std::nullopt, s(0), s(1), std::nullopt, std::nullopt, {}, nullptr,
                      {RenderKind::main, RenderSource::both});
}

// Error lines of the render and its export (the composition logs its own diagnostics, such as a plan without music).
std::vector<std::string> renderErrors(const test::LogCapture& log) {
    std::vector<std::string> out;
    for (const auto& text : log.texts(log::Error))
        if (text.rfind("Render Failed ", 0) == 0 || text.rfind("Export ", 0) == 0)
            out.push_back(text);
    return out;
}

struct Outcome {
    std::atomic<bool> done = false;
    std::exception_ptr error;
};

// render() on a thread of its own, as a service request's worker calls it; the main thread runs events meanwhile.
void renderOnWorker(Renderer& renderer, const fs::path& output, Renderer::Progress progress, Outcome& outcome,
                    CancellationToken token = {}) {
    std::thread worker([&renderer, output, progress = std::move(progress), &outcome, token] {
        try {
            renderer.render(output, progress, token);
        } catch (...) {
            outcome.error = std::current_exception();
        }
        outcome.done = true;
    });
    test::spinUntil([&] { return outcome.done.load(); });
    worker.join();
}

struct RendererExport : ::testing::Test {
    test::TempDir data;
    test::TempDir sources;
    fs::path clip = sources / "canopy.mp4";

    void SetUp() override {
        test::MediaFixtureSpec spec;
        spec.width = 320;
        spec.height = 180;
        spec.durationSeconds = 2;
        spec.audio = test::FixtureAudio{};
        test::writeMediaFixture(clip, spec);
    }

    std::shared_ptr<Composition> composition(int steps, ImageRenderConfig config = {},
                                             Resolution resolution = Resolution::_720p) {
        return std::make_shared<Composition>(footagePlan(clip, steps), RenderFormat{resolution, false}, config, true);
    }
};

TEST_F(RendererExport, AWorkerRendersThroughTheExportSessionWithProgressOnTheMainThread) {
    Renderer renderer("main", composition(3));
    renderer.confineOutputTo(data.path());
    const auto output = data / "renders" / "main.mp4";
    std::vector<float> progress;
    bool allOnMain = true;
    test::LogCapture log;
    Outcome outcome;
    renderOnWorker(renderer, output, [&](float p) {
        allOnMain = allOnMain && isMainThread();
        progress.push_back(p);
    }, outcome);
    ASSERT_FALSE(outcome.error) << errorDescription(outcome.error);
    EXPECT_FALSE(renderer.hasActiveExporter());

    const auto probe = test::ffprobe(output);
    const auto video = test::ffprobeStream(probe, "video");
    EXPECT_EQ(video["width"], 1280);
    EXPECT_EQ(video["nb_frames"], "90");
    EXPECT_FALSE(test::ffprobeStream(probe, "audio").is_null());
    EXPECT_EQ(std::distance(fs::directory_iterator(output.parent_path()), fs::directory_iterator()), 1)
        << "only the movie; no temporary file";

    // The session's progress, in steps of more than 0.02, then 1 once the file is there.
    ASSERT_GE(progress.size(), 3u);
    EXPECT_TRUE(allOnMain);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    for (size_t i = 1; i + 1 < progress.size(); ++i)
        EXPECT_GT(progress[i] - progress[i - 1], 0.02f);
    EXPECT_FLOAT_EQ(progress.back(), 1.0f);
    EXPECT_EQ(std::count(progress.begin(), progress.end(), 1.0f), 1);
    // The export session's own lines, under the renderer's label.
    EXPECT_EQ(log.count("doMixingExport main"), 1u);
    EXPECT_EQ(log.count("Export progress [main]: started - composition is 3.0s"), 1u);
    EXPECT_TRUE(renderErrors(log).empty()) << ::testing::PrintToString(renderErrors(log));
}

// Cancelled at its first progress, by the renderer's cancel() or by the caller's token, from the main thread.
TEST_F(RendererExport, ACancelMidExportLeavesNothingAndNoReport) {
    for (const bool byToken : {false, true}) {
        SCOPED_TRACE(byToken ? "token" : "cancel()");
        test::TempDir out;
        Renderer renderer("cancel", composition(20));
        renderer.confineOutputTo(out.path());
        CancellationSource caller;
        int progressCalls = 0;
        test::LogCapture log;
        Outcome outcome;
        renderOnWorker(renderer, out / "main.mp4", [&](float) {
            if (progressCalls++ == 0)
                byToken ? caller.cancel() : renderer.cancel();
        }, outcome, caller.token());
        ASSERT_TRUE(outcome.error);
        EXPECT_TRUE(isCancellation(outcome.error)) << errorDescription(outcome.error);
        EXPECT_TRUE(fs::is_empty(out.path())) << "a movie or a temporary file was left";
        EXPECT_TRUE(renderErrors(log).empty()) << "a cancel is not a failure: "
                                                << ::testing::PrintToString(renderErrors(log));
        EXPECT_FALSE(renderer.hasActiveExporter());
    }
}

// A cancel before the export has started is not lost.
TEST_F(RendererExport, AnEarlyCancelStopsTheRenderBeforeAnythingIsWritten) {
    Renderer renderer("early", composition(2));
    renderer.cancel();
    Outcome outcome;
    renderOnWorker(renderer, data / "early.mp4", {}, outcome);
    ASSERT_TRUE(outcome.error);
    EXPECT_TRUE(isCancellation(outcome.error));
    EXPECT_TRUE(fs::is_empty(data.path()));
}

// The export's own error reaches the caller unchanged, after the report; an older file at the path is gone.
TEST_F(RendererExport, AFailedExportPassesItsErrorOnWithTheReport) {
    Renderer renderer("vga", composition(2, {}, Resolution::vga));
    renderer.confineOutputTo(data.path());
    std::ofstream(data / "vga.mp4") << "an earlier render";
    test::LogCapture log;
    Outcome outcome;
    renderOnWorker(renderer, data / "vga.mp4", {}, outcome);
    ASSERT_TRUE(outcome.error);
    try {
        std::rethrow_exception(outcome.error);
    } catch (const CompressionSettingsMissing& e) {
        EXPECT_EQ(std::string(e.what()), "Compression settings not configured for vga");
    } catch (...) {
        ADD_FAILURE() << "not the export's error: " << errorDescription(std::current_exception());
    }
    const auto errors = renderErrors(log);
    ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(errors);
    EXPECT_EQ(errors[0].rfind("Render Failed vga\npath: " + (data / "vga.mp4").string(), 0), 0u) << errors[0];
    // The earlier movie stays, with nothing of the failed one beside it.
    EXPECT_EQ(test::readText(data / "vga.mp4"), "an earlier render");
    EXPECT_EQ(std::distance(fs::directory_iterator(data.path()), fs::directory_iterator()), 1);
}

// The video colour values reach the frames through the export's frame filter; neutral values leave them alone.
TEST_F(RendererExport, ColourAdjustmentRunsOnTheRenderedFrames) {
    ImageRenderConfig brighter;
    brighter.vidBrightness = 0.25;
    double mean[2] = {};
    int i = 0;
    for (const ImageRenderConfig& config : {ImageRenderConfig{}, brighter}) {
        Renderer renderer("colour", composition(1, config));
        const auto output = data / ("colour" + std::to_string(i) + ".mp4");
        Outcome outcome;
        renderOnWorker(renderer, output, {}, outcome);
        ASSERT_FALSE(outcome.error) << errorDescription(outcome.error);
        FrameGrabber grabber(output);
        const VideoImage frame = grabber.image(MediaTime::make(15, 30));
        double sum = 0;
        for (size_t p = 0; p < frame.pixels.size(); p += 4)
            sum += frame.pixels[p] + frame.pixels[p + 1] + frame.pixels[p + 2];
        mean[i++] = sum / (frame.pixels.size() / 4 * 3);
    }
    EXPECT_GT(mean[1], mean[0] + 20) << "neutral " << mean[0] << ", brighter " << mean[1];
}

// The main thread itself may render (the replay tool does): the export then runs in a nested event loop.
TEST_F(RendererExport, TheMainThreadRendersInANestedEventLoop) {
    Renderer renderer("tool", composition(1));
    std::vector<float> progress;
    renderer.render(data / "tool.mp4", [&](float p) { progress.push_back(p); });
    EXPECT_EQ(test::ffprobeStream(test::ffprobe(data / "tool.mp4"), "video")["nb_frames"], "30");
    ASSERT_FALSE(progress.empty());
    EXPECT_FLOAT_EQ(progress.back(), 1.0f);
}

} // namespace
} // namespace vlm
