// Frame grabbing against the ffmpeg command line: a frame every 0.5 s of a 2704x1520 clip at camera-like load
// (grain, 60 Mbit/s, key frame every second, B-frames), fitted into 640x640, once through FrameGrabber and once
// through `ffmpeg ... -vf select,scale -f null -`, alternating in this run; medians and their ratio.
// The clips are written on first use and kept in the folder. Pin with `taskset -c 0,1` for the 2-core figures.
// Usage: FrameGrabberBench [seconds=30] [rounds=5] [folder to keep the clips in] [layer|ffmpeg: one side only,
// for profiling] [H.264|HEVC: one codec only]
#include "Platform/Media/FrameGrabber.h"
#include "tests/support/MediaFixtures/BenchFigures.h"
#include "tests/support/MediaFixtures/MediaFixtureWriter.h"
#include "TYHelpers/ToolArguments.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>

using namespace vlm;
using namespace vlm::test;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int64_t kBitRate = 60'000'000;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Run {
    double seconds = 0;
    int frames = 0;
    int wrong = 0;
    int seeks = 0;
    int64_t decoded = 0;
    int64_t pictures = 0;
    int64_t packets = 0;
};

Run grabWithLayer(const fs::path& clip, const std::vector<MediaTime>& times) {
    const auto start = Clock::now();
    FrameGrabber::Options options;
    options.maximumSize = {640, 640};
    FrameGrabber grabber(clip, options);
    grabber.setTolerance(MediaTime::zero(), MediaTime::zero());
    Run run;
    grabber.forEachImage(times, [&](FrameGrabber::Result&& result) {
        if (result.image) {
            ++run.frames;
            // The stamp says which frame came back: the one shown at the requested time.
            const int64_t expected = std::llround(result.requestedTime.toSeconds() * 30);
            if (readFrameStamp(*result.image) != expected)
                ++run.wrong;
        }
        return true;
    });
    run.seconds = secondsSince(start);
    run.seeks = grabber.stats().seeks;
    run.decoded = grabber.stats().decodedFrames;
    run.pictures = grabber.stats().decodedPictures;
    run.packets = grabber.stats().packetsRead;
    return run;
}

// The same frames through the command line: every frame whose time is a multiple of 0.5 s (frame times are
// exact multiples of 1/30 s), scaled and converted to RGBA in one swscale step, thrown away by the null muxer.
std::string commandLine(const fs::path& clip) {
    return "ffmpeg -hide_banner -nostdin -v error -nostats -progress pipe:1 -i '" + clip.string() +
           "' -an -vf \"select='lt(mod(t\\,0.5)\\,0.02)',scale=640:360:flags=bicubic,format=rgba\""
           " -fps_mode passthrough -f null -";
}

Run grabWithCommandLine(const std::string& command) {
    Run run;
    const auto start = Clock::now();
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    // The last "frame=" line of the progress report is the number of frames that reached the muxer.
    char line[256];
    while (std::fgets(line, sizeof line, pipe))
        if (std::strncmp(line, "frame=", 6) == 0)
            run.frames = std::atoi(line + 6);
    const int code = pclose(pipe);
    run.seconds = secondsSince(start);
    if (code != 0)
        run.frames = 0;
    return run;
}

} // namespace

constexpr const char* kUsage =
    "usage: FrameGrabberBench [seconds=30] [rounds=5] [clip folder] [layer|ffmpeg] [H.264|HEVC]";

int main(int argc, char** argv) {
    if (const auto exit = vlm::tools::checkArguments(argc, argv, kUsage))
        return *exit;
    const double seconds = argc > 1 ? std::atof(argv[1]) : 30.0;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const fs::path folder = argc > 3 && *argv[3] ? fs::path(argv[3]) : fs::temp_directory_path() / "vlm-grab-bench";
    const std::string only = argc > 4 ? argv[4] : "";
    const std::string onlyCodec = argc > 5 ? argv[5] : "";
    // A misspelt side would run neither and print 0 frames/s as if measured.
    if (!only.empty() && only != "layer" && only != "ffmpeg") {
        std::fprintf(stderr, "FrameGrabberBench: the fourth argument is layer or ffmpeg, not '%s'\n", only.c_str());
        return 2;
    }
    if (!onlyCodec.empty() && onlyCodec != "H.264" && onlyCodec != "HEVC") {
        std::fprintf(stderr, "FrameGrabberBench: the fifth argument is H.264 or HEVC, not '%s'\n", onlyCodec.c_str());
        return 2;
    }
    fs::create_directories(folder);

    std::vector<MediaTime> times;
    for (int i = 0; i * 0.5 < seconds; ++i)
        times.push_back(MediaTime::make(i * 60, 120));

    struct Codec {
        const char* name;
        FixtureCodec codec;
        const char* preset;
    };
    const Codec codecs[] = {{"H.264", FixtureCodec::h264, "veryfast"}, {"HEVC", FixtureCodec::hevc, "superfast"}};
    std::printf("%d usable cores, %d rounds alternating, %zu frames per round (every 0.5 s of %.0f s); load %s\n",
                usableCores(), rounds, times.size(), seconds, loadAverage().c_str());
    for (const auto& codec : codecs) {
        if (!onlyCodec.empty() && onlyCodec != codec.name)
            continue;
        MediaFixtureSpec spec;
        spec.width = 2704;
        spec.height = 1520;
        spec.frameRateNum = 30;
        spec.durationSeconds = seconds;
        spec.codec = codec.codec;
        spec.preset = codec.preset;
        spec.grain = 12;
        spec.bitRate = kBitRate;
        const fs::path clip =
            folder / (std::string("grain-") + codec.name + "-" + std::to_string(int(seconds)) + "s-60M.mp4");
        if (!fs::exists(clip)) {
            std::fprintf(stderr, "writing %s ...\n", clip.c_str());
            const fs::path partial = clip.string() + ".part";
            writeMediaFixture(partial, spec);
            fs::rename(partial, clip);
        }
        const double mbits = static_cast<double>(fs::file_size(clip)) * 8 / seconds / 1e6;
        const std::string command = commandLine(clip);
        std::printf("\n%s: %s, %.1f Mbit/s\n  ffmpeg: %s\n", codec.name, clip.filename().c_str(), mbits,
                    command.c_str());

        std::vector<double> layerFps, cliFps, layerMsPerDecoded, cliMsPerDecoded;
        Run layer, cli;
        for (int round = 0; round < rounds; ++round) {
            // Alternate which side goes first so drift in the machine's load hits both alike.
            for (int side = 0; side < 2; ++side) {
                const bool layerTurn = (side == 0) == (round % 2 == 0);
                if (!only.empty() && only != (layerTurn ? "layer" : "ffmpeg"))
                    continue;
                if (layerTurn) {
                    layer = grabWithLayer(clip, times);
                    layerFps.push_back(layer.frames / layer.seconds);
                    layerMsPerDecoded.push_back(1000 * layer.seconds / std::max<int64_t>(1, layer.pictures));
                } else {
                    cli = grabWithCommandLine(command);
                    cliFps.push_back(cli.frames / cli.seconds);
                    cliMsPerDecoded.push_back(1000 * cli.seconds / (seconds * 30));
                }
            }
            std::printf("  round %d: layer %6.2f frames/s, ffmpeg %6.2f frames/s\n", round + 1,
                        layerFps.empty() ? 0.0 : layerFps.back(), cliFps.empty() ? 0.0 : cliFps.back());
        }
        const double layerMedian = median(layerFps), cliMedian = median(cliFps);
        std::printf("  layer : %6.2f frames/s median, %lld pictures decoded per round (%.2f ms each), %lld handed"
                    " out, %d seeks, %lld packets read\n",
                    layerMedian, static_cast<long long>(layer.pictures), median(layerMsPerDecoded),
                    static_cast<long long>(layer.decoded), layer.seeks, static_cast<long long>(layer.packets));
        std::printf("  ffmpeg: %6.2f frames/s median, %.0f frames decoded per round (%.2f ms each)\n", cliMedian,
                    seconds * 30, median(cliMsPerDecoded));
        // Each round's pair ran back to back, so its ratio shrugs off slower drifts in the machine's load.
        std::vector<double> roundRatios;
        for (size_t r = 0; r < std::min(layerFps.size(), cliFps.size()); ++r)
            if (cliFps[r] > 0)
                roundRatios.push_back(layerFps[r] / cliFps[r]);
        std::printf("  ratio layer/ffmpeg: %.2f (of the medians), %.2f (median of the rounds' ratios); load %s\n",
                    cliMedian > 0 ? layerMedian / cliMedian : 0.0, median(roundRatios), loadAverage().c_str());
        if (layer.wrong)
            std::printf("  %d frames of the layer were not the requested ones\n", layer.wrong);
        if (layer.frames != static_cast<int>(times.size()))
            std::printf("  the layer gave %d frames of %zu\n", layer.frames, times.size());
        if (cli.frames != static_cast<int>(times.size()))
            std::printf("  ffmpeg gave %d frames of %zu\n", cli.frames, times.size());
    }
    return 0;
}
