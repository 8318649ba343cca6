// Frame grabbing against the ffmpeg command line: a frame every 0.5 s of a 60 s 2704x1520 clip, scaled to fit
// 640x640, once through FrameGrabber and once through `ffmpeg -vf select=...,scale=...`, both timed in this run.
// Usage: FrameGrabberBench [seconds=60] [folder to keep the clips in]
#include "Platform/Media/FrameGrabber.h"
#include "tests/support/MediaFixtures/MediaFixtureWriter.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

using namespace vlm;
using namespace vlm::test;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Run {
    double seconds = 0;
    int frames = 0;
    int wrong = 0;
    int seeks = 0;
    int64_t decoded = 0;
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
    return run;
}

Run grabWithCommandLine(const fs::path& clip, const fs::path& output) {
    // Every frame whose time is a multiple of 0.5 s (frame times are exact multiples of 1/30 s).
    const std::string command = "ffmpeg -v error -y -i '" + clip.string() +
                                "' -vf \"select='lt(mod(t\\,0.5)\\,0.02)',scale=640:360\" -vsync passthrough"
                                " -pix_fmt rgba -f rawvideo '" +
                                output.string() + "'";
    const auto start = Clock::now();
    const int code = std::system(command.c_str());
    Run run;
    run.seconds = secondsSince(start);
    std::error_code ec;
    if (code == 0)
        run.frames = static_cast<int>(fs::file_size(output, ec) / (640 * 360 * 4));
    return run;
}

} // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
    const fs::path folder = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "vlm-grab-bench";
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
    std::printf("%-6s %8s %10s %10s %10s %10s %8s\n", "codec", "frames", "layer s", "layer fps", "ffmpeg s",
                "ffmpeg fps", "ratio");
    for (const auto& codec : codecs) {
        MediaFixtureSpec spec;
        spec.width = 2704;
        spec.height = 1520;
        spec.frameRateNum = 30;
        spec.durationSeconds = seconds;
        spec.codec = codec.codec;
        spec.preset = codec.preset;
        const fs::path clip = folder / (std::string("bench-") + codec.name + "-" + std::to_string(int(seconds)) + ".mp4");
        if (!fs::exists(clip)) {
            std::fprintf(stderr, "writing %s ...\n", clip.c_str());
            writeMediaFixture(clip, spec);
        }
        const Run layer = grabWithLayer(clip, times);
        const Run cli = grabWithCommandLine(clip, folder / "frames.rgba");
        std::printf("%-6s %8d %10.3f %10.1f %10.3f %10.1f %7.2fx\n", codec.name, layer.frames, layer.seconds,
                    layer.frames / layer.seconds, cli.seconds, cli.frames / cli.seconds, cli.seconds / layer.seconds);
        std::printf("  layer: %d seeks, %lld frames decoded\n", layer.seeks, static_cast<long long>(layer.decoded));
        if (layer.wrong)
            std::printf("  %d frames of the layer were not the requested ones\n", layer.wrong);
        if (cli.frames != static_cast<int>(times.size()))
            std::printf("  ffmpeg gave %d frames of %zu\n", cli.frames, times.size());
    }
    std::error_code ec;
    fs::remove(folder / "frames.rgba", ec);
    return 0;
}
