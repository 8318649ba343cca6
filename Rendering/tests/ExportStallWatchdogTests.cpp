/*
 * Tests what happens around a running export: the watchdog that logs a stall, the passing on of
 * progress, and the filter that processes frames by their time. The watchdog tests run on a test
 * clock, so a stall of minutes is made by advancing it and is then read from the captured log. The
 * filter tests call it directly on small hand-made frames and check both its return value and the
 * bytes written.
 */
#include "Rendering/CIFrameFilter.h"
#include "Rendering/ExportStallWatchdog.h"
#include "Rendering/SDExporter.h"
#include "Rendering/tests/PictureProcessor.h"

#include "TYHelpers/Dependencies.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
}

namespace vlm {
namespace {

using namespace std::chrono_literals;

// Searching backwards from position 0 can match only at the start of a text, so this is a prefix
// test; the started and finished lines are left out.
std::vector<std::string> stallLines(const test::LogCapture& log) {
    std::vector<std::string> out;
    for (const auto& text : log.texts(log::Error))
        if (text.rfind("Export STALLED [", 0) == 0)
            out.push_back(text);
    return out;
}

// The clock has to be declared before the override, which is initialised from it. Each test makes
// its watchdog afterwards, while the override is in force.
struct WatchdogTest : ::testing::Test {
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    Dependencies::Override<ClockKey> useClock{clock};
    test::LogCapture log;
};

TEST_F(WatchdogTest, LogsStartStallAndFinishInItsOwnWords) {
    auto watchdog = std::make_shared<ExportStallWatchdog>("A", 20, 30);
    watchdog->start();
    clock->advance(3300ms);
    watchdog->record(0.5f);
    // 35 - 3.3 = 31.7 s is printed cut to 31, and half of the 20 s composition gives the 10.0 s.
    clock->advance(31700ms); // the poll at 35 s finds 31.7 s without progress
    EXPECT_EQ(stallLines(log),
              std::vector<std::string>{"Export STALLED [A]: no progress for 31s at 50.0% - roughly 10.0s into the 20.0s "
                                       "composition. Match that against the EditSteps list to find the step being read."});
    watchdog->stop();
    EXPECT_EQ(log.count("Export progress [A]: started - composition is 20.0s"), 1u);
    EXPECT_EQ(log.count("Export progress [A]: finished at 50.0%"), 1u);
}

// A report disarms the watchdog until progress goes above its earlier value, so one long stall
// does not fill the log.
TEST_F(WatchdogTest, ReportsEachStallOnceAndOnlyRisesRearmIt) {
    auto watchdog = std::make_shared<ExportStallWatchdog>("render", 60, 30);
    watchdog->start();
    watchdog->record(0.1f);
    clock->advance(29s);
    EXPECT_TRUE(stallLines(log).empty()) << "not yet 30 s";
    clock->advance(11s);
    EXPECT_EQ(stallLines(log).size(), 1u) << "40 s without progress: one line";
    watchdog->record(0.1f); // the same value again
    watchdog->record(0.05f); // a lower one
    clock->advance(40s);
    EXPECT_EQ(stallLines(log).size(), 1u) << "neither a repeat nor a drop is progress";
    // 0.2 of 60 s is the 12.0 s expected in the second line.
    watchdog->record(0.2f);
    clock->advance(40s);
    // This must stop the test on failure, since the next line reads the second element.
    ASSERT_EQ(stallLines(log).size(), 2u) << "a rise re-arms the report";
    EXPECT_NE(stallLines(log)[1].find("at 20.0% - roughly 12.0s into the 60.0s composition"), std::string::npos);
    watchdog->stop();
}

TEST_F(WatchdogTest, AWaitForOtherRendersIsNoStallAndTheStallCountsFromItsEnd) {
    auto watchdog = std::make_shared<ExportStallWatchdog>("shared", 60, 30);
    bool waiting = true;
    // The watchdog asks this again as time passes, and the lambda reads the local by reference, so
    // changing the variable below is enough to end the wait.
    watchdog->setExcuse([&] { return waiting; });
    watchdog->start();
    watchdog->record(0.3f);
    clock->advance(120s);
    EXPECT_TRUE(stallLines(log).empty()) << "two minutes waiting for the others";
    waiting = false;
    clock->advance(25s);
    EXPECT_TRUE(stallLines(log).empty()) << "25 s since the wait was last seen";
    // Now 35 s have passed since the wait ended at 120 s, more than the limit of 30 s.
    clock->advance(10s);
    EXPECT_EQ(stallLines(log).size(), 1u);
    watchdog->stop();
}

TEST_F(WatchdogTest, StoppedBeforeAnyPollLeavesNothingRunning) {
    auto watchdog = std::make_shared<ExportStallWatchdog>("early", 10, 30);
    const auto timersBefore = clock->pendingTimers();
    watchdog->start();
    // Counts are compared with the one taken before the start, so timers of others would not
    // matter: start adds one and stop takes it away at once.
    EXPECT_EQ(clock->pendingTimers(), timersBefore + 1);
    watchdog->stop();
    EXPECT_EQ(clock->pendingTimers(), timersBefore);
    clock->advance(60s);
    // Even a direct check 60 s later, twice the limit, reports nothing once the watchdog is
    // stopped.
    watchdog->checkForStall();
    EXPECT_TRUE(stallLines(log).empty());
}

TEST(SDExporter, ProgressReachesTheHandlerInStepsOfMoreThanTwoHundredths) {
    auto clock = std::make_shared<TestClock>();
    Dependencies::Override<ClockKey> useClock(clock);
    ExportStallWatchdog watchdog("p", 10, 30);
    SDExporter::ProgressThreshold threshold;
    std::vector<float> reported;
    const SDExporter::ProgressHandler handler = [&](float v) { reported.push_back(v); };
    // 0 is not handed on and 0.01 is the first value that is. From there the distance counts from
    // the last value handed on: 0.02 and 0.025 are too near to 0.01, 0.031 is 0.021 above it, 0.06
    // follows, and the repeat and the drop are left out.
    for (float v : {0.0f, 0.01f, 0.02f, 0.025f, 0.031f, 0.06f, 0.06f, 0.05f})
        SDExporter::progressChanged(QVariantMap{{KeyValueChangeKey::newValue, QVariant::fromValue(v)}}, watchdog,
                                    threshold, handler);
    SDExporter::progressChanged(std::nullopt, watchdog, threshold, handler);
    SDExporter::progressChanged(QVariantMap{{KeyValueChangeKey::newValue, QVariant(0.9)}}, watchdog, threshold,
                                handler); // a double, not a 32-bit float: ignored
    EXPECT_TRUE(reported.empty()) << "handed to the main thread, not called in place";
    // The queued calls run here, while the vector they write to still exists.
    test::processEvents();
    EXPECT_EQ(reported, (std::vector<float>{0.01f, 0.031f, 0.06f}));
}

// Frames inside the processable range are drawn by the processor; the range's end is outside it.
TEST(CIFrameFilter, ProcessesOnlyFramesInsideItsRange) {
    auto frame = [](int fill) {
        AVFrame* f = av_frame_alloc();
        f->format = AV_PIX_FMT_RGBA;
        f->width = 8;
        f->height = 4;
        av_frame_get_buffer(f, 0);
        // A row holds 8 pixels of 4 bytes, but linesize may be longer through padding, so rows are
        // filled one by one.
        for (int y = 0; y < 4; ++y)
            std::memset(f->data[0] + y * f->linesize[0], fill, 32);
        return f;
    };
    AVFrame* source = frame(10);
    AVFrame* destination = frame(0);
    int calls = 0;
    CIFrameFilter filter(
        test::frameImageFilter([&](const VideoImage& image) {
            ++calls;
            VideoImage out = image;
            for (auto& byte : out.pixels)
                byte = static_cast<uint8_t>(byte + 100);
            return out;
        }),
        MediaTimeRange::seconds(1, 2));
    struct Case {
        double seconds;
        bool processed;
    };
    // The range starts at 1 s and lasts 2 s: 1.0 is inside, 3.0 is not.
    for (const Case c : {Case{0.5, false}, Case{1.0, true}, Case{2.5, true}, Case{3.0, false}, Case{4, false}}) {
        SCOPED_TRACE(c.seconds);
        const int before = calls;
        EXPECT_EQ(filter.filter(source, destination, MediaTime::seconds(c.seconds)), c.processed);
        EXPECT_EQ(calls - before, c.processed ? 1 : 0) << "frames outside are not converted or processed";
    }
    // 10 + 100 = 110, at a byte near the start and at the last byte of the last row. The two late
    // cases left it alone: a copied source would show 10.
    EXPECT_EQ(destination->data[0][5], 110);
    EXPECT_EQ(destination->data[0][3 * destination->linesize[0] + 31], 110);

    // Without a range there is no time limit, so a frame at 1000 s is processed too.
    CIFrameFilter everything(test::frameImageFilter([](const VideoImage& image) { return image; }), std::nullopt);
    EXPECT_TRUE(everything.filter(source, destination, MediaTime::seconds(1000)));
    av_frame_free(&source);
    av_frame_free(&destination);
}

// A step on planes gets the 4:2:0 frames themselves, inside the range only, and refuses other frames.
TEST(CIFrameFilter, AStepOnPlanesTakesTheFramesOwnPlanes) {
    auto frame = [](AVPixelFormat format, int width, int fill) {
        AVFrame* f = av_frame_alloc();
        f->format = format;
        f->width = width;
        f->height = 4;
        av_frame_get_buffer(f, 0);
        // In 4:2:0 the chroma planes have half the rows, 2 of 4. RGBA has a single plane, so the
        // loop ends after it.
        for (int p = 0; p < 4 && f->data[p]; ++p)
            std::memset(f->data[p], fill, static_cast<size_t>(f->linesize[p]) * (p == 0 ? 4 : 2));
        return f;
    };
    AVFrame* source = frame(AV_PIX_FMT_YUV420P, 8, 60);
    AVFrame* destination = frame(AV_PIX_FMT_YUV420P, 8, 0);
    AVFrame* narrow = frame(AV_PIX_FMT_YUV420P, 6, 0);
    AVFrame* rgba = frame(AV_PIX_FMT_RGBA, 8, 0);
    int calls = 0;
    // A step that takes planes writes into the destination itself instead of returning a picture.
    // U is only copied, so a mix-up of the planes would show in the values below.
    CIFrameFilter filter(
        [&](const YuvPlanes& from, YuvPlanes& into) {
            ++calls;
            from.copyTo(into);
            into.y += 5;
            into.v -= 3;
        },
        MediaTimeRange::seconds(1, 2));
    EXPECT_FALSE(filter.filter(source, destination, MediaTime::seconds(0.5)));
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(filter.filter(source, destination, MediaTime::seconds(1.5)));
    EXPECT_EQ(calls, 1);
    // The last pixel of each plane: 60 + 5 in Y, 60 in U and 60 - 3 in V, whose planes are 4x2.
    EXPECT_EQ(destination->data[0][3 * destination->linesize[0] + 7], 65);
    EXPECT_EQ(destination->data[1][destination->linesize[1] + 3], 60);
    EXPECT_EQ(destination->data[2][destination->linesize[2] + 3], 57);
    // The time is inside the range, so only the format here and the width below differ from the
    // accepted call; the step must not run for either.
    EXPECT_THROW(filter.filter(source, rgba, MediaTime::seconds(1.5)), std::invalid_argument);
    EXPECT_THROW(filter.filter(source, narrow, MediaTime::seconds(1.5)), std::invalid_argument);
    EXPECT_EQ(calls, 1);
    // The loop variable is a copy, so the four named pointers are not set to null and must not be
    // used afterwards.
    for (AVFrame* f : {source, destination, narrow, rgba})
        av_frame_free(&f);
}

} // namespace
} // namespace vlm
