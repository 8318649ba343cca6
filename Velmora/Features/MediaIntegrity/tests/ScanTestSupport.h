// What the integrity tests share: a small fixture clip with a video track of the wanted length, the scripted
// decoder installed for the test's scope, and running a scan while the test clock moves on in watchdog ticks.
#pragma once

#include "Velmora/Features/MediaIntegrity/TrackScanner.h"
#include "Velmora/Features/MediaIntegrity/tests/ScriptedDecoder.h"
#include "tests/support/LogCapture.h"
#include "tests/support/MediaFixtures/MediaFixtureWriter.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

namespace vlm::test {

// A tiny H.264 clip of `seconds` (5 frames a second), written once per test program and length.
inline std::filesystem::path scanClip(double seconds, bool withAudio = false) {
    static TempDir dir;
    static std::map<std::pair<double, bool>, std::filesystem::path> made;
    auto& path = made[{seconds, withAudio}];
    if (path.empty()) {
        MediaFixtureSpec spec;
        spec.width = 64;
        spec.height = 64;
        spec.frameRateNum = 5;
        spec.durationSeconds = seconds;
        if (withAudio)
            spec.audio = FixtureAudio{};
        path = dir / ("clip-" + std::to_string(int(seconds * 1000)) + (withAudio ? "-a" : "") + ".mp4");
        writeMediaFixture(path, spec);
    }
    return path;
}

struct ScanEnv {
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    Dependencies::Override<ClockKey> clockOverride{clock};
    std::shared_ptr<ScriptedDecoder> decoder = std::make_shared<ScriptedDecoder>();
    Dependencies::Override<TrackReaderFactoryKey> decoderOverride{decoder->factory()};
    LogCapture log;

    ~ScanEnv() {
        decoder->releaseWedges();
        decoder->waitForThreads();
        processEvents();
        // Watchdogs still asleep on the test clock wake, find their reads over and end.
        clock->advance(std::chrono::seconds(30));
        processEvents();
    }
};

// Runs the task to its end, moving the clock on by one watchdog tick whenever the main loop has nothing left
// to do; returns how far the clock moved.
template <class T>
std::chrono::milliseconds driveScan(QCoro::Task<T> task, ScanEnv& env, T& result) {
    auto& clock = *env.clock;
    bool done = false;
    auto runner = [](QCoro::Task<T> t, T& out, bool& done) -> QCoro::Task<void> {
        out = co_await std::move(t);
        done = true;
    }(std::move(task), result, done);
    std::chrono::milliseconds moved{0};
    for (int i = 0; i < 4000 && !done; ++i) {
        // Let a finished read's resumption arrive before time moves on.
        spinUntil([&] { return done || !env.decoder->busy(); });
        runPostedWork();
        if (done)
            break;
        clock.advance(std::chrono::milliseconds(500));
        moved += std::chrono::milliseconds(500);
    }
    EXPECT_TRUE(done) << "the scan did not finish";
    return moved;
}

} // namespace vlm::test
