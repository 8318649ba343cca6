// The renders' colour step on 1080p frames with the dropzone's default picture settings for video, against
// ffmpeg's same filter work on the same frames: its 4:2:0 frame made RGB, vibrance, and made 4:2:0 again
// (format=gbrp,vibrance,format=yuv420p). One thread on each side; ffmpeg's figure is its run with the filters
// less the same run reading the frames alone. Alternating rounds; medians and their ratio. Pin with
// `taskset -c N` for the one-core figures.
// Usage: ColourBench [frames=240] [rounds=5] [folder to keep the frames in]
#include "ImageProcessing/ImageProcessor.h"
#include "RenderTypes/ImageRenderConfig.h"
#include "tests/support/MediaFixtures/BenchFigures.h"
#include "TYHelpers/ToolArguments.h"

#include <opencv2/core/utility.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/resource.h>

using namespace vlm;
using vlm::test::loadAverage;
using vlm::test::median;
using vlm::test::usableCores;
namespace fs = std::filesystem;

namespace {

// The ffmpeg commands below spell the size out as 1920x1080 and the frame file is named after it,
// so a change of size here has to be made there too.
constexpr int width = 1920, height = 1080, distinctFrames = 8;
// One full-size luma plane and two chroma planes of a quarter each: 1920 * 1080 * 3 / 2 =
// 3,110,400 bytes. The cast comes first so that the product is computed as size_t.
constexpr size_t frameBytes = size_t(width) * height * 3 / 2;

// User plus system time, so waiting does not count. RUSAGE_SELF covers all threads of this
// process; RUSAGE_CHILDREN covers only children that have ended and been waited for.
double processorSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Frames with colour bars, gradients, moving shapes and grain, as raw 4:2:0 for both sides; written once.
fs::path keepFrames(const fs::path& folder) {
    const fs::path raw = folder / "frames-1080p.yuv";
    // Only the size decides on reuse: 8 frames make 24,883,200 bytes. A file cut short by a
    // stopped run fails this and is written again, which -y allows.
    if (fs::exists(raw) && fs::file_size(raw) == frameBytes * distinctFrames)
        return raw;
    fs::create_directories(folder);
    const std::string command = "ffmpeg -hide_banner -nostdin -v error -y -f lavfi -i "
                                "'testsrc2=size=1920x1080:rate=30,noise=alls=12:allf=t' -frames:v " +
                                std::to_string(distinctFrames) + " -pix_fmt yuv420p -f rawvideo '" + raw.string() + "'";
    if (std::system(command.c_str()) != 0 || !fs::exists(raw)) {
        std::fprintf(stderr, "ColourBench: ffmpeg could not write the frames\n");
        std::exit(1);
    }
    return raw;
}

std::vector<YuvPlanes> readFrames(const fs::path& raw) {
    std::ifstream in(raw, std::ios::binary);
    std::vector<YuvPlanes> frames;
    for (int i = 0; i < distinctFrames; ++i) {
        // Allocated anew for each frame: copying a cv::Mat shares its pixels, so one buffer reused
        // here would leave every entry showing the last frame.
        YuvPlanes f = YuvPlanes::allocate(width, height);
        // The planes lie in the file in this order. total() counts elements, which equals bytes
        // only for single-channel 8-bit planes stored without row padding.
        for (cv::Mat* plane : {&f.y, &f.u, &f.v})
            in.read(reinterpret_cast<char*>(plane->data), std::streamsize(plane->total()));
        frames.push_back(f);
    }
    // One check after the loop is enough, because a short read sets the stream's fail state and
    // later reads then do nothing.
    if (!in) {
        std::fprintf(stderr, "ColourBench: %s is short\n", raw.c_str());
        std::exit(1);
    }
    return frames;
}

// 64-bit FNV-1a over the Y, U and V bytes in that order. Printed with the figures, it shows
// whether two runs that differ in speed still produced the same picture.
uint64_t checksum(const YuvPlanes& f) {
    uint64_t h = 14695981039346656037ull;
    for (const cv::Mat* m : {&f.y, &f.u, &f.v})
        for (size_t i = 0; i < m->total(); ++i)
            h = (h ^ m->data[i]) * 1099511628211ull;
    return h;
}

// Milliseconds of processor time per frame for our colour step.
double oursPerFrame(const ImageProcessor& processor, const std::vector<YuvPlanes>& frames, int count) {
    // Allocated before the clock is read and reused for each frame, so the figure holds no
    // allocation of the output planes.
    YuvPlanes out = YuvPlanes::allocate(width, height);
    const double start = processorSeconds(RUSAGE_SELF);
    for (int i = 0; i < count; ++i)
        processor.processFrameAsPicture(frames[i % frames.size()], out);
    return (processorSeconds(RUSAGE_SELF) - start) * 1000 / count;
}

// Processor seconds of one whole ffmpeg run, start-up and reading included, which is why the
// caller subtracts a run with the "null" filter. The input loops endlessly and -frames:v ends it:
// 240 frames are 30 passes over the 8 kept ones. The null output discards the result, so no
// encoding or writing to disk is counted.
double ffmpegSeconds(const fs::path& raw, int count, const std::string& filters) {
    const std::string command = "ffmpeg -hide_banner -nostdin -v error -threads 1 -filter_threads 1 -f rawvideo "
                                "-pix_fmt yuv420p -s 1920x1080 -stream_loop -1 -i '" + raw.string() + "' -frames:v " +
                                std::to_string(count) + " -vf '" + filters + "' -f null -";
    // The children's total grows over the life of this process, so only the difference belongs to
    // this run. std::system waits for its child, which puts the child's time into the total before
    // the second reading.
    const double start = processorSeconds(RUSAGE_CHILDREN);
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "ColourBench: ffmpeg failed: %s\n", command.c_str());
        std::exit(1);
    }
    return processorSeconds(RUSAGE_CHILDREN) - start;
}

} // namespace

constexpr const char* kUsage = "usage: ColourBench [frames=240] [rounds=5] [folder to keep the frames in]";

int main(int argc, char** argv) {
    if (const auto exit = vlm::tools::checkArguments(argc, argv, kUsage))
        return *exit;
    // atoi gives 0 for text that is no number, which then becomes 8. At least 8 frames means that
    // each distinct frame is processed at least once a round.
    const int count = argc > 1 ? std::max(8, std::atoi(argv[1])) : 240;
    // At least one round, so that the medians of both sides have a value to work on.
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const fs::path folder = argc > 3 && *argv[3] ? fs::path(argv[3]) : fs::temp_directory_path() / "vlm-colour-bench";
    // The figure is one core's: no worker threads, however many cores the process may use.
    cv::setNumThreads(1);

    const ImageRenderConfig defaults = ImageRenderConfig::defaults();
    const ImageProcessor processor = ImageProcessor::vid(defaults);
    char vibrance[32];
    // ffmpeg gets the strength our processor really uses, so a changed default moves both sides
    // together. Brightness, contrast and saturation are printed below but have no counterpart in
    // the filter string.
    std::snprintf(vibrance, sizeof vibrance, "%g", processor.vibrance);
    const std::string filters = std::string("format=gbrp,vibrance=intensity=") + vibrance + ",format=yuv420p";
    const fs::path raw = keepFrames(folder);
    const std::vector<YuvPlanes> frames = readFrames(raw);
    YuvPlanes first = YuvPlanes::allocate(width, height);
    // Run outside the timed rounds: it supplies the checksum, and one-time costs of a first call
    // do not fall into round 1.
    processor.processFrameAsPicture(frames[0], first);
    std::printf("%d usable cores, load average %s; %d 1080p frames a round, %d rounds alternating\n"
                "  ours: vibrance %g, brightness %g, contrast %g, saturation %g (the video defaults); first frame's "
                "checksum %016llx\n  ffmpeg: -vf '%s', less -vf 'null'\n",
                usableCores(), loadAverage().c_str(), count, rounds, processor.vibrance, processor.brightness,
                processor.contrast, processor.saturation, static_cast<unsigned long long>(checksum(first)),
                filters.c_str());
    std::vector<double> ours, theirs, ratios;
    for (int round = 0; round < rounds; ++round) {
        double a = 0, b = 0;
        for (int side = 0; side < 2; ++side) {
            // Even rounds run ours first, odd rounds ffmpeg first. In round 1, side 0 gives true
            // == false and goes to ffmpeg, side 1 gives false == false and goes to ours. A drift
            // in load or clock speed thus does not always hit the same side.
            if ((side == 0) == (round % 2 == 0)) {
                a = oursPerFrame(processor, frames, count);
            } else {
                const double filtered = ffmpegSeconds(raw, count, filters);
                // Filtered 3.0 s less 1.8 s for reading alone over 240 frames gives 1.2 * 1000 /
                // 240 = 5 ms a frame. Noise can make the difference negative, which counts as 0.
                b = std::max(0.0, filtered - ffmpegSeconds(raw, count, "null")) * 1000 / count;
            }
        }
        ours.push_back(a);
        theirs.push_back(b);
        // A round in which ffmpeg's figure came out as 0 has no ratio, so this list can be shorter
        // than the other two.
        if (b > 0)
            ratios.push_back(a / b);
        std::printf("  round %d: ours %6.2f ms/frame, ffmpeg %6.2f ms/frame (load %s)\n", round + 1, a, b,
                    loadAverage().c_str());
        // Shows each round as it ends, also when the output goes to a pipe or a file.
        std::fflush(stdout);
    }
    // The two ratios can differ. With ours 4, 6, 5 and ffmpeg 8, 6, 10 the medians give 5 / 8 =
    // 0.625, while the rounds' ratios 0.5, 1 and 0.5 have the median 0.5. The second compares runs
    // made close together in time.
    const double o = median(ours), t = median(theirs);
    std::printf("  median: ours %.2f ms/frame, ffmpeg %.2f ms/frame; ours/ffmpeg %.2f (of the medians), %.2f "
                "(median of the rounds' ratios)\n",
                o, t, t > 0 ? o / t : 0.0, median(ratios));
    return 0;
}
