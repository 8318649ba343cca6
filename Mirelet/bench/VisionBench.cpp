// mirelet-bench [SECONDS] [--clip FILE]: writes a 2.7K (2704 x 1520, 30 fps) jump-like clip of SECONDS (default
// 30) or takes FILE, then, in alternating rounds, (a) analyses it as the service does (a frame every 0.5 s at
// up to 640 px, all ten requests) and (b) samples the same frames with the ffmpeg command line (the peer for the
// sampling step), and prints medians: analysed frames per second, the ratio of play time to analysis time
// (above 1: faster than real time) and where the time goes (sampling, the three detectors, the seven
// classifiers). Pin it to two cores with `taskset -c 0,1`.
#include "Mirelet/AnalysisLoader.h"
#include "Platform/Media/MediaAsset.h"
#include "Thumbnailer/Thumbnailer.h"
#include "tests/support/VisionFixtures/VisionFixtures.h"
#include "TYHelpers/ToolArguments.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace vlm;
using Clock = std::chrono::steady_clock;

namespace {

double since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

constexpr const char* kUsage = "usage: mirelet-bench [seconds=30] [--clip FILE]";

int main(int argc, char** argv) {
    if (const auto exit = vlm::tools::checkArguments(argc, argv, kUsage, {{"--clip", true}}))
        return *exit;
    double seconds = 30;
    std::filesystem::path clip;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--clip") && i + 1 < argc)
            clip = argv[++i];
        else
            seconds = std::max(1.0, std::atof(argv[i]));
    }
    const auto dir = std::filesystem::temp_directory_path() / "vlm-vision-bench";
    std::filesystem::create_directories(dir);
    if (clip.empty()) {
        clip = dir / ("jump-2.7k-" + std::to_string(int(seconds)) + "s.mp4");
        if (!std::filesystem::exists(clip)) {
            std::printf("writing %s ...\n", clip.c_str());
            test::JumpClipSpec spec;
            spec.width = 2704;
            spec.height = 1520;
            spec.durationSeconds = seconds;
            spec.greenFromSeconds = seconds / 2;
            spec.qrText = "f:DZ-1:v";
            test::writeJumpClip(clip, spec);
        }
    }
    const double duration = MediaAsset::load(clip).duration().toSeconds();
    const auto times = AnalysisLoader::samplingTimes(duration);
    auto vision = makeOpenCVVision();
    AnalysisLoader loader(AnalysisLoader::defaultModelFolder(), vision);

    std::vector<double> runs, peers, sampling;
    std::map<std::string, std::vector<double>> stages;
    const int rounds = 3;
    for (int round = 0; round < rounds; ++round) {
        auto peer = [&] {
            const auto start = Clock::now();
            const std::string command = "ffmpeg -v error -threads 1 -i '" + clip.string() +
                                        "' -vf fps=2,scale=640:-2 -f null - 2>/dev/null";
            if (std::system(command.c_str()) != 0)
                std::printf("ffmpeg failed\n");
            peers.push_back(since(start));
        };
        auto ours = [&] {
            const auto start = Clock::now();
            loader.analyseVideo(clip, dir / "analysis.json", nullptr, {});
            runs.push_back(since(start));
        };
        // Alternate which side goes first.
        if (round % 2) {
            peer();
            ours();
        } else {
            ours();
            peer();
        }

        // The parts of one run, measured apart.
        Thumbnailer thumbnailer(clip, FrameAnalysis::thumbSize, std::nullopt, true);
        thumbnailer.setTolerance(0);
        thumbnailer.setTimes(times);
        std::vector<Image> frames;
        auto start = Clock::now();
        thumbnailer.imageSequence([&](FrameGrabber::Result&& r) {
            if (r.image) {
                cv::Mat m(r.image->height, r.image->width, CV_8UC4, r.image->pixels.data());
                frames.emplace_back(m.clone());
            }
            return true;
        });
        sampling.push_back(since(start));
        auto stage = [&](const std::string& name, auto fn) {
            const auto s = Clock::now();
            for (const auto& f : frames)
                fn(f);
            stages[name].push_back(since(s));
        };
        stage("faces", [&](const Image& f) { vision->detectFaceCaptureQuality(f); });
        stage("upper bodies", [&](const Image& f) { vision->detectHumanRectangles(f); });
        stage("saliency", [&](const Image& f) { vision->attentionSaliency(f); });
        std::vector<std::unique_ptr<ImageClassifier>> classifiers;
        for (const auto& file : AnalysisLoader::modelFiles(AnalysisLoader::defaultModelFolder()))
            classifiers.push_back(vision->loadClassifier(file));
        stage("seven classifiers", [&](const Image& f) {
            for (auto& c : classifiers)
                c->classify(f, {});
        });
    }

    const double run = median(runs), peer = median(peers);
    const double n = double(times.size());
    std::printf("clip %s: %.1f s, %zu sampled frames\n", clip.filename().c_str(), duration, times.size());
    std::printf("analysis (ours): %.2f s median of %d, %.1f frames/s, play time / analysis time %.2f\n", run, rounds, n / run,
                duration / run);
    std::printf("a 10-minute clip (1,200 frames) at this rate: %.0f s (goal: under 600 s)\n", 1200 / (n / run));
    std::printf("sampling: ours %.2f s, ffmpeg fps=2 (peer) %.2f s, ratio ours/peer %.2f\n", median(sampling), peer,
                median(sampling) / peer);
    std::printf("where one run's time goes (ms per frame):\n  sampling %.1f\n", 1000 * median(sampling) / n);
    for (const auto& [name, values] : stages)
        std::printf("  %s %.1f\n", name.c_str(), 1000 * median(values) / n);
    return 0;
}
