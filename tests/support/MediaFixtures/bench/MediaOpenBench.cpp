// Opening a camera file for its first frame: FFmpeg's stream probe against the header-only open, alternating in
// this run, on a 4K GoPro-like H.264 clip (grain, 60 Mbit/s, a key frame every 5 s, B-frames) and the camera
// files in testdata; medians of wall and processor time and their ratio. Then the frame grabber's first
// thumbnail (70x39, key frames only) as the trimmer strip asks for it: open, decoder, first key frame, scaling.
// The clip is written on first use and kept in the folder. Pin with `taskset -c 0,1` for the 2-core figures.
// Usage: MediaOpenBench [rounds=15] [folder to keep the clip in]
#include "Platform/Media/FrameGrabber.h"
#include "Platform/Media/MediaAsset.h"
#include "Platform/Media/MediaInput.h"
#include "tests/support/MediaFixtures/BenchClip.h"
#include "tests/support/MediaFixtures/BenchFigures.h"
#include "tests/support/MediaFixtures/MediaFixtureWriter.h"
#include "tests/support/TestSupport.h"
#include "TYHelpers/ToolArguments.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace vlm;
using namespace vlm::test;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The process's processor time: the probe decodes on the calling thread, the grabber on its decoder's threads.
double processorMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

struct Sample {
    double wallMs = 0;
    double cpuMs = 0;
};

Sample timed(const std::function<void()>& work) {
    const auto start = Clock::now();
    const double cpu = processorMs();
    work();
    return {std::chrono::duration<double, std::milli>(Clock::now() - start).count(), processorMs() - cpu};
}

struct Figures {
    std::vector<double> wall, cpu;
    void add(Sample s) {
        wall.push_back(s.wallMs);
        cpu.push_back(s.cpuMs);
    }
};

} // namespace

constexpr const char* kUsage = "usage: MediaOpenBench [rounds=15] [clip folder]";

int main(int argc, char** argv) {
    if (const auto exit = vlm::tools::checkArguments(argc, argv, kUsage))
        return *exit;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const fs::path folder = argc > 2 && *argv[2] ? fs::path(argv[2]) : fs::temp_directory_path() / "vlm-open-bench";
    fs::create_directories(folder);
    const fs::path clip = folder / "GX010001.MP4";
    keepGoPro4KClip(clip, 20);
    std::printf("%d usable cores, load %s, %d rounds alternating\n", usableCores(), loadAverage().c_str(), rounds);
    const std::vector<fs::path> files{clip, testdataDir() / "gopro" / "karma.mp4"};
    for (const auto& file : files) {
        Figures probed, header, firstFrame;
        for (int round = 0; round < rounds; ++round) {
            probed.add(timed([&] {
                int error = 0;
                auto input = ff::openInput(file.string(), error);
                if (!input)
                    std::exit(1);
                MediaAsset::describe(file, input.get());
            }));
            header.add(timed([&] {
                auto input = media::openOrThrow(file);
                MediaAsset::describe(file, input.get());
            }));
            firstFrame.add(timed([&] {
                FrameGrabber::Options options;
                options.maximumSize = {70, 39};
                FrameGrabber grabber(file, options);
                grabber.setKeyFramesOnly(true);
                grabber.image(MediaTime::seconds(1));
            }));
        }
        const double probedWall = median(probed.wall), headerWall = median(header.wall);
        std::printf("%s:\n  open and describe: probed %.1f ms (processor %.1f ms), header %.1f ms (processor %.1f ms), "
                    "ratio header/probed %.3f\n  first thumbnail through the grabber (header open): %.1f ms "
                    "(processor %.1f ms)\n",
                    file.filename().c_str(), probedWall, median(probed.cpu), headerWall, median(header.cpu),
                    probedWall > 0 ? headerWall / probedWall : 0.0, median(firstFrame.wall), median(firstFrame.cpu));
    }
    return 0;
}
