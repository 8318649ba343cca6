// A main edit rendered by our export against the ffmpeg command line doing the same edit: steps of 2.7K H.264
// clips at camera-like load (grain, 60 Mbit/s, B-frames) trimmed, scaled to 1080p, joined with 0.5 s cross-fades,
// with music under it, written as H.264 High 4.1 at 8 Mbit/s (our x264 preset, key frame every 30 frames, BT.709)
// and AAC-LC 156 kb/s 48 kHz, index in front. Alternating runs; medians and their ratio, frames per second
// against real time, and the processor time each side used (user and system, which a loaded machine changes
// less than the wall time). Pin with `taskset -c 0,1` for the 2-core figures.
// Usage: RenderBench [seconds=60] [rounds=3] [folder to keep the clips in] [ours|ffmpeg: one side only, or both]
//                    [source frame rate=30: 60 for clips filmed at 60 fps, shown at 30]
#include "Rendering/CompressionSettings.h"
#include "Rendering/MixingExporter.h"
#include "Rendering/bench/MainEdit.h"
#include "tests/support/MediaFixtures/BenchFigures.h"
#include "TYHelpers/ToolArguments.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QCoroTask>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/resource.h>

using namespace vlm;
using namespace vlm::test;
using vlm::bench::MainEdit;
namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

namespace {

double secondsSince(SteadyClock::time_point start) {
    return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

// The same edit through the command line: trim each input, scale to 1080p, cross-fade, music at half volume,
// our encoder settings.
std::string commandLine(const MainEdit& edit, const fs::path& output) {
    const auto& steps = edit.steps;
    const auto& clips = edit.clips;
    const auto& music = edit.music;
    const double length = edit.length;
    std::string inputs, filters;
    for (size_t i = 0; i < steps.size(); ++i) {
        const MainEdit::Step& s = steps[i];
        char input[512];
        std::snprintf(input, sizeof input, " -ss %.3f -t %.3f -i '%s'", s.sourceStart, s.sourceLength,
                      clips[s.clip].c_str());
        inputs += input;
        // Footage of another rate is taken at 30 fps first, as our render shows it.
        filters += '[' + std::to_string(i) + ":v]" + (edit.sourceFrameRate == 30 ? "" : "fps=30,") +
                   "scale=1920:1080:flags=bicubic,setsar=1,format=yuv420p,"
                   "settb=1/30,setpts=N/30/TB[v" + std::to_string(i) + "];";
    }
    std::string last = "v0";
    for (size_t i = 1; i < steps.size(); ++i) {
        char fade[160];
        std::snprintf(fade, sizeof fade, "[%s][v%zu]xfade=transition=fade:duration=%.3f:offset=%.3f[x%zu];",
                      last.c_str(), i, MainEdit::fadeSeconds, steps[i].destinationStart, i);
        filters += fade;
        last = 'x' + std::to_string(i);
    }
    char audio[160];
    std::snprintf(audio, sizeof audio, "[%zu:a]atrim=0:%.3f,volume=0.5[a]", steps.size(), length);
    filters += audio;
    return "ffmpeg -hide_banner -nostdin -v error -y" + inputs + " -i '" + music.string() +
           "' -filter_complex \"" + filters + "\" -map '[" + last +
           "]' -map '[a]' -c:v libx264 -pix_fmt yuv420p -preset " +
           renderVideoEncoding({Resolution::_1080p, false}).preset + " -profile:v high -level 4.1 -b:v 8000k -g 30"
           " -color_primaries bt709 -color_trc bt709 -colorspace bt709 -color_range tv -r 30"
           " -c:a aac -b:a 156k -ar 48000 -ac 2 -movflags +faststart '" + output.string() + "'";
}

// Decoding alone of what the edit reads, one step after another: no render of this edit can be faster on the
// same cores, so it bounds what "real time" can mean there.
std::vector<std::string> decodeOnlyCommands(const MainEdit& edit) {
    std::vector<std::string> commands;
    for (const MainEdit::Step& s : edit.steps) {
        char command[768];
        std::snprintf(command, sizeof command,
                      "ffmpeg -hide_banner -nostdin -v error -ss %.3f -t %.3f -i '%s' -map 0:v -f null -",
                      s.sourceStart, s.sourceLength, edit.clips[s.clip].c_str());
        commands.emplace_back(command);
    }
    return commands;
}

// User and system seconds of this process (`RUSAGE_SELF`) or of its waited-for children.
double processorSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Timing {
    double wall = 0;
    double processor = 0;
};

Timing renderOurs(const RenderPlan& plan, const fs::path& output) {
    const auto start = SteadyClock::now();
    const double processorStart = processorSeconds(RUSAGE_SELF);
    auto composition = std::make_shared<Composition>(plan, RenderFormat{Resolution::_1080p, false},
                                                     ImageRenderConfig{}, true);
    MixingExporter exporter(composition, FrameImageFilter(), "bench");
    bool done = false;
    std::string failure;
    QEventLoop loop;
    auto run = [&]() -> QCoro::Task<void> {
        try {
            auto task = exporter.exportTo(output, nullptr);
            co_await std::move(task);
        } catch (const std::exception& error) {
            failure = error.what();
        }
        done = true;
        loop.quit();
    };
    auto task = run();
    if (!done)
        loop.exec(); // sleeps between events, as the service's own loop does
    if (!failure.empty()) {
        std::fprintf(stderr, "our render failed: %s\n", failure.c_str());
        std::exit(1);
    }
    return {secondsSince(start), processorSeconds(RUSAGE_SELF) - processorStart};
}

Timing renderWithCommandLine(const std::string& command) {
    const auto start = SteadyClock::now();
    const double processorStart = processorSeconds(RUSAGE_CHILDREN);
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "ffmpeg failed\n");
        std::exit(1);
    }
    return {secondsSince(start), processorSeconds(RUSAGE_CHILDREN) - processorStart};
}

} // namespace

constexpr const char* kUsage =
    "usage: RenderBench [seconds=60] [rounds=3] [clip folder] [ours|ffmpeg] [source frame rate=30]";

int main(int argc, char** argv) {
    if (const auto exit = vlm::tools::checkArguments(argc, argv, kUsage))
        return *exit;
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const fs::path folder = argc > 3 && *argv[3] ? fs::path(argv[3]) : fs::temp_directory_path() / "vlm-render-bench";
    std::string only = argc > 4 ? argv[4] : "";
    if (only == "both")
        only.clear();
    if (!only.empty() && only != "ours" && only != "ffmpeg") {
        std::fprintf(stderr, "RenderBench: the fourth argument is ours, ffmpeg or both, not '%s'\n", only.c_str());
        return 2;
    }
    const int sourceRate = argc > 5 ? std::max(1, std::atoi(argv[5])) : 30;

    const MainEdit edit = MainEdit::make(seconds, folder, sourceRate);
    const auto& steps = edit.steps;
    const double length = edit.length;
    const RenderPlan plan = edit.plan();
    const fs::path ours = folder / "ours.mp4", theirs = folder / "ffmpeg.mp4";
    const std::string command = commandLine(edit, theirs);
    std::printf("%d usable cores, load average %s; %zu steps, %.1f s of 1080p from 2.7K at %d fps, %d rounds "
                "alternating\n  ffmpeg: %s\n",
                usableCores(), loadAverage().c_str(), steps.size(), length, sourceRate, rounds, command.c_str());
    std::vector<double> oursSeconds, cliSeconds, roundRatios, oursProcessor, cliProcessor;
    for (int round = 0; round < rounds; ++round) {
        Timing a, b;
        for (int side = 0; side < 2; ++side) {
            const bool oursTurn = (side == 0) == (round % 2 == 0);
            if (!only.empty() && only != (oursTurn ? "ours" : "ffmpeg"))
                continue;
            if (oursTurn) {
                a = renderOurs(plan, ours);
                oursSeconds.push_back(a.wall);
                oursProcessor.push_back(a.processor);
            } else {
                b = renderWithCommandLine(command);
                cliSeconds.push_back(b.wall);
                cliProcessor.push_back(b.processor);
            }
        }
        if (a.wall > 0 && b.wall > 0)
            roundRatios.push_back(a.wall / b.wall);
        std::printf("  round %d: ours %6.2f s (processor %6.1f s), ffmpeg %6.2f s (processor %6.1f s) (load %s)\n",
                    round + 1, a.wall, a.processor, b.wall, b.processor, loadAverage().c_str());
        std::fflush(stdout);
    }
    const double o = median(oursSeconds), c = median(cliSeconds);
    std::printf("  ours  : %6.2f s median, %.2fx real time, %.1f frames/s\n", o, o > 0 ? length / o : 0,
                o > 0 ? length * 30 / o : 0);
    std::printf("  ffmpeg: %6.2f s median, %.2fx real time, %.1f frames/s\n", c, c > 0 ? length / c : 0,
                c > 0 ? length * 30 / c : 0);
    std::printf("  wall time ours/ffmpeg: %.2f (of the medians), %.2f (median of the rounds' ratios); load %s\n",
                c > 0 ? o / c : 0.0, median(roundRatios), loadAverage().c_str());
    const double op = median(oursProcessor), cp = median(cliProcessor);
    std::printf("  processor time (user + system): ours %.1f s, ffmpeg %.1f s median, ours/ffmpeg %.2f\n", op, cp,
                cp > 0 ? op / cp : 0.0);
    if (only.empty()) {
        std::vector<double> decodeSeconds;
        for (int round = 0; round < rounds; ++round) {
            double total = 0;
            for (const auto& command : decodeOnlyCommands(edit))
                total += renderWithCommandLine(command).wall;
            decodeSeconds.push_back(total);
        }
        const double d = median(decodeSeconds);
        std::printf("  decoding the sources alone (ffmpeg -f null, step by step): %6.2f s median, %.2fx real time: "
                    "the most any render of this edit reaches on these cores\n",
                    d, d > 0 ? length / d : 0);
    }
    return 0;
}
