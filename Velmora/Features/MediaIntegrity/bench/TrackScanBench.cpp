// The integrity scan of one clip (video track, then audio track, as the check runs it) against the command
// line decoding the same file, `ffmpeg -v error -i clip -f null -`, in the same run: alternating rounds,
// medians of the wall times and their ratio. Pin with `taskset -c 0,1` for the 2-core figures; both sides
// inherit the affinity. Without a clip path it writes a 2704x1520 H.264 clip with camera-like grain at
// 60 Mbit/s and a tone, of the given minutes, into the temporary folder (slow: minutes per minute of clip).
// Usage: TrackScanBench [minutes=10] [rounds=3] [clip path]
#include "Velmora/Features/MediaIntegrity/TrackScanner.h"
#include "tests/support/MediaFixtures/BenchFigures.h"
#include "tests/support/MediaFixtures/MediaFixtureWriter.h"
#include "TYHelpers/ToolArguments.h"

#include <QCoreApplication>
#include <QCoroTask>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>


using namespace vlm;
using namespace vlm::test;
namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

namespace {

struct ScanRun {
    double seconds = 0;
    size_t regions = 0;
};

ScanRun scanWithLayer(const fs::path& clip) {
    const auto start = SteadyClock::now();
    auto scanBoth = [](fs::path clip) -> QCoro::Task<size_t> {
        const TrackScanner video(clip, MediaType::video);
        auto v = video.scan();
        const auto videoRegions = co_await std::move(v);
        const TrackScanner audio(clip, MediaType::audio);
        auto a = audio.scan();
        const auto audioRegions = co_await std::move(a);
        co_return videoRegions.size() + audioRegions.size();
    };
    ScanRun run;
    run.regions = QCoro::waitFor(scanBoth(clip));
    run.seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
    return run;
}

double decodeWithCommandLine(const fs::path& clip) {
    const std::string command = "ffmpeg -nostdin -v error -i '" + clip.string() + "' -f null -";
    const auto start = SteadyClock::now();
    const int code = std::system(command.c_str());
    const double seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
    return code == 0 ? seconds : 0;
}

} // namespace

constexpr const char* kUsage = "usage: TrackScanBench [minutes=10] [rounds=3] [clip path]";

int main(int argc, char** argv) {
    if (const auto exit = vlm::tools::checkArguments(argc, argv, kUsage))
        return *exit;
    QCoreApplication app(argc, argv);
    const double minutes = argc > 1 ? std::atof(argv[1]) : 10.0;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    fs::path clip = argc > 3 ? fs::path(argv[3]) : fs::path();
    if (clip.empty()) {
        clip = fs::temp_directory_path() / "vlm-scan-bench" / ("grain-H.264-" + std::to_string(int(minutes)) +
                                                              "min-60M.mp4");
        if (!fs::exists(clip)) {
            fs::create_directories(clip.parent_path());
            MediaFixtureSpec spec;
            spec.width = 2704;
            spec.height = 1520;
            spec.frameRateNum = 30;
            spec.durationSeconds = minutes * 60;
            spec.grain = 12;
            spec.bitRate = 60'000'000;
            spec.audio = FixtureAudio{};
            std::fprintf(stderr, "writing %s ...\n", clip.c_str());
            const fs::path partial = clip.string() + ".part";
            writeMediaFixture(partial, spec);
            fs::rename(partial, clip);
        }
    }
    const MediaAsset asset = MediaAsset::load(clip);
    std::printf("%s: %.0f s, %.1f Mbit/s; %d usable cores, %d rounds alternating; load average %s\n",
                clip.filename().c_str(), asset.duration().toSeconds(),
                static_cast<double>(fs::file_size(clip)) * 8 / asset.duration().toSeconds() / 1e6, usableCores(),
                rounds, loadAverage().c_str());

    std::vector<double> layer, cli, ratios;
    for (int round = 0; round < rounds; ++round) {
        double layerSeconds = 0, cliSeconds = 0;
        size_t regions = 0;
        // Alternate which side goes first so drift in the machine's load hits both alike.
        for (int side = 0; side < 2; ++side) {
            if ((side == 0) == (round % 2 == 0)) {
                const auto run = scanWithLayer(clip);
                layerSeconds = run.seconds;
                regions = run.regions;
            } else {
                cliSeconds = decodeWithCommandLine(clip);
            }
        }
        layer.push_back(layerSeconds);
        cli.push_back(cliSeconds);
        if (cliSeconds > 0)
            ratios.push_back(layerSeconds / cliSeconds);
        std::printf("  round %d: scan %7.2f s (%zu regions), ffmpeg %7.2f s, ratio %.3f; load average %s\n",
                    round + 1, layerSeconds, regions, cliSeconds, cliSeconds > 0 ? layerSeconds / cliSeconds : 0.0,
                    loadAverage().c_str());
        std::fflush(stdout);
    }
    const double layerMedian = median(layer), cliMedian = median(cli);
    std::printf("  scan  : %7.2f s median\n  ffmpeg: %7.2f s median\n", layerMedian, cliMedian);
    std::printf("  ratio scan/ffmpeg: %.3f (of the medians), %.3f (median of the rounds' ratios)\n",
                cliMedian > 0 ? layerMedian / cliMedian : 0.0, median(ratios));
    return 0;
}
