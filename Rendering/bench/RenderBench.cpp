// A main edit rendered by our export against the ffmpeg command line doing the same edit: steps of 2.7K H.264
// clips at camera-like load (grain, 60 Mbit/s, B-frames) trimmed, scaled to 1080p, joined with 0.5 s cross-fades,
// with music under it, written as H.264 High 4.1 at 8 Mbit/s (x264 veryfast, key frame every 30 frames, BT.709)
// and AAC-LC 156 kb/s 48 kHz, index in front. Alternating runs; medians and their ratio, frames per second
// against real time. Pin with `taskset -c 0,1` for the 2-core figures.
// Usage: RenderBench [seconds=60] [rounds=3] [folder to keep the clips in] [ours|ffmpeg: one side only]
#include "Rendering/CompressionSettings.h"
#include "Rendering/MixingExporter.h"
#include "tests/support/MediaFixtures/MediaFixtureWriter.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QCoroTask>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>

using namespace vlm;
using namespace vlm::test;
namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

namespace {

constexpr int kClips = 3;
constexpr double kStep = 10;   // seconds each step shows before its fade
constexpr double kFade = 0.5;

double secondsSince(SteadyClock::time_point start) {
    return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return CPU_COUNT(&set);
    return static_cast<int>(std::thread::hardware_concurrency());
}

std::string loadAverage() {
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) != 3)
        return "?";
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", load[0], load[1], load[2]);
    return text;
}

struct Step {
    int clip;
    double sourceStart;
    double sourceLength; // shown alone plus the fade into the next
    double destinationStart;
};

// Steps of kStep seconds each, every one fading into the next over kFade; the last one has no fade.
std::vector<Step> edit(double seconds) {
    const int count = std::max(1, static_cast<int>(std::lround(seconds / kStep)));
    std::vector<Step> steps;
    for (int i = 0; i < count; ++i) {
        const bool last = i == count - 1;
        steps.push_back({i % kClips, 0.5 + (i / kClips) * 1.0, kStep + (last ? 0 : kFade), i * kStep});
    }
    return steps;
}

std::shared_ptr<RenderClip> clipAt(const fs::path& path) {
    return std::make_shared<RenderClip>(QUrl::fromLocalFile(QString::fromStdString(path.string())), ClipType::canopy,
                                        MediaTime::seconds(30), Orientation::up, std::nullopt, std::nullopt,
                                        std::nullopt);
}

RenderPlan planOf(const std::vector<Step>& steps, const std::vector<fs::path>& clips, const fs::path& music,
                  double length) {
    std::vector<CalculatedVideoStep> videoSteps;
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        CalculatedVideoStep v;
        v.clip = clipAt(clips[s.clip]);
        v.sourceRange = MediaTimeRange::seconds(s.sourceStart, s.sourceLength);
        v.destinationMainRange = MediaTimeRange::seconds(s.destinationStart, kStep);
        if (i + 1 < steps.size())
            v.destinationFadeRange = MediaTimeRange::seconds(s.destinationStart + kStep, kFade);
        videoSteps.push_back(v);
    }
    const MusicSource source{{}, MediaTimeRange::seconds(0, length),
                             QUrl::fromLocalFile(QString::fromStdString(music.string()))};
    return RenderPlan(videoSteps, std::nullopt, MediaTime::zero(), MediaTime::seconds(1), source,
                      std::vector{AudioInstruction::ramp(0.5f, 0.5f, MediaTimeRange::seconds(0, length))}, {}, nullptr,
                      {RenderKind::main, RenderSource::both});
}

// The same edit through the command line: trim each input, scale to 1080p, cross-fade, music at half volume,
// our encoder settings.
std::string commandLine(const std::vector<Step>& steps, const std::vector<fs::path>& clips, const fs::path& music,
                        double length, const fs::path& output) {
    std::string inputs, filters;
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        char input[512];
        std::snprintf(input, sizeof input, " -ss %.3f -t %.3f -i '%s'", s.sourceStart, s.sourceLength,
                      clips[s.clip].c_str());
        inputs += input;
        filters += "[" + std::to_string(i) + ":v]scale=1920:1080:flags=bicubic,setsar=1,format=yuv420p,"
                   "settb=1/30,setpts=N/30/TB[v" + std::to_string(i) + "];";
    }
    std::string last = "v0";
    for (size_t i = 1; i < steps.size(); ++i) {
        char fade[160];
        std::snprintf(fade, sizeof fade, "[%s][v%zu]xfade=transition=fade:duration=%.3f:offset=%.3f[x%zu];",
                      last.c_str(), i, kFade, steps[i].destinationStart, i);
        filters += fade;
        last = "x" + std::to_string(i);
    }
    char audio[160];
    std::snprintf(audio, sizeof audio, "[%zu:a]atrim=0:%.3f,volume=0.5[a]", steps.size(), length);
    filters += audio;
    return "ffmpeg -hide_banner -nostdin -v error -y" + inputs + " -i '" + music.string() +
           "' -filter_complex \"" + filters + "\" -map '[" + last +
           "]' -map '[a]' -c:v libx264 -pix_fmt yuv420p -preset veryfast -profile:v high -level 4.1 -b:v 8000k -g 30"
           " -color_primaries bt709 -color_trc bt709 -colorspace bt709 -color_range tv -r 30"
           " -c:a aac -b:a 156k -ar 48000 -ac 2 -movflags +faststart '" + output.string() + "'";
}

double renderOurs(const RenderPlan& plan, const fs::path& output) {
    const auto start = SteadyClock::now();
    auto composition = std::make_shared<Composition>(plan, RenderFormat{Resolution::_1080p, false},
                                                     ImageRenderConfig{}, true);
    MixingExporter exporter(composition, nullptr, "bench");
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
    return secondsSince(start);
}

double renderWithCommandLine(const std::string& command) {
    const auto start = SteadyClock::now();
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "ffmpeg failed\n");
        std::exit(1);
    }
    return secondsSince(start);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const fs::path folder = argc > 3 && *argv[3] ? fs::path(argv[3]) : fs::temp_directory_path() / "vlm-render-bench";
    const std::string only = argc > 4 ? argv[4] : "";
    fs::create_directories(folder);

    const auto steps = edit(seconds);
    const double length = steps.back().destinationStart + steps.back().sourceLength;
    double longestSource = 0;
    for (const auto& s : steps)
        longestSource = std::max(longestSource, s.sourceStart + s.sourceLength);
    std::vector<fs::path> clips;
    for (int k = 0; k < kClips; ++k) {
        MediaFixtureSpec spec;
        spec.width = 2704;
        spec.height = 1520;
        spec.durationSeconds = std::max(13.0, std::ceil(longestSource + 0.5)); // shared by shorter runs
        spec.grain = 12;
        spec.bitRate = 60'000'000;
        spec.drawFrame = [k](std::vector<uint8_t>& rgba, int w, int h, int64_t n) {
            drawFrameStamp(rgba, w, h, 1000 * k + n);
        };
        const fs::path clip = folder / ("clip" + std::to_string(k) + "-2.7K-" +
                                        std::to_string(int(spec.durationSeconds)) + "s-60M.mp4");
        if (!fs::exists(clip)) {
            std::fprintf(stderr, "writing %s ...\n", clip.c_str());
            writeMediaFixture(clip.string() + ".part.mp4", spec);
            fs::rename(clip.string() + ".part.mp4", clip);
        }
        clips.push_back(clip);
    }
    const fs::path music = folder / ("music-" + std::to_string(int(length + 1)) + "s.m4a");
    if (!fs::exists(music)) {
        MediaFixtureSpec spec;
        spec.withVideo = false;
        spec.durationSeconds = length + 1;
        spec.audio = FixtureAudio{};
        writeMediaFixture(music.string() + ".part.m4a", spec);
        fs::rename(music.string() + ".part.m4a", music);
    }

    const RenderPlan plan = planOf(steps, clips, music, length);
    const fs::path ours = folder / "ours.mp4", theirs = folder / "ffmpeg.mp4";
    const std::string command = commandLine(steps, clips, music, length, theirs);
    std::printf("%d usable cores, load average %s; %zu steps, %.1f s of 1080p from 2.7K, %d rounds alternating\n"
                "  ffmpeg: %s\n",
                usableCores(), loadAverage().c_str(), steps.size(), length, rounds, command.c_str());
    std::vector<double> oursSeconds, cliSeconds, roundRatios;
    for (int round = 0; round < rounds; ++round) {
        double a = 0, b = 0;
        for (int side = 0; side < 2; ++side) {
            const bool oursTurn = (side == 0) == (round % 2 == 0);
            if (!only.empty() && only != (oursTurn ? "ours" : "ffmpeg"))
                continue;
            if (oursTurn)
                oursSeconds.push_back(a = renderOurs(plan, ours));
            else
                cliSeconds.push_back(b = renderWithCommandLine(command));
        }
        if (a > 0 && b > 0)
            roundRatios.push_back(a / b);
        std::printf("  round %d: ours %6.2f s, ffmpeg %6.2f s (load %s)\n", round + 1, a, b, loadAverage().c_str());
        std::fflush(stdout);
    }
    const double o = median(oursSeconds), c = median(cliSeconds);
    std::printf("  ours  : %6.2f s median, %.2fx real time, %.1f frames/s\n", o, o > 0 ? length / o : 0,
                o > 0 ? length * 30 / o : 0);
    std::printf("  ffmpeg: %6.2f s median, %.2fx real time, %.1f frames/s\n", c, c > 0 ? length / c : 0,
                c > 0 ? length * 30 / c : 0);
    std::printf("  wall time ours/ffmpeg: %.2f (of the medians), %.2f (median of the rounds' ratios); load %s\n",
                c > 0 ? o / c : 0.0, median(roundRatios), loadAverage().c_str());
    return 0;
}
