// The composed preview of a 20 s edit of 2.7K footage (2704x1520, 30 fps, grain, 60 Mbit/s, B-frames): two
// stretches of the clip with a 0.5 s cross-fade and their sound, composed at preview size (640x360) and played by
// ComposedPreviewPlayer on its clock in real time. Per round: the first frame after opening, distinct frames shown
// per second while playing, the frames due while playing against those shown in time (a new picture, or the
// picture on screen standing for a frame that repeats it) and what became of the others (passed over
// uncomposed, or composed too late), sound frames missing from the mix (gaps), the picture's distance from the sound's
// clock when each frame reached the view, and five seeks (while paused) until their frame is shown. The peer,
// alternating with ours: ffmpeg decoding the same clip alone (`-threads 2 -f null`), as a share of real time.
// Medians of the rounds; beside them, mixing the edit's sound alone as a share of real time. Pin with `taskset -c 0,1` for the 2-core figures.
// Usage: VelmoraComposedPreviewBench [rounds=3] [folder to keep the clip in]
#include "Velmora/Features/Review/ComposedPreviewPlayer.h"
#include "tests/support/MediaFixtures/BenchFigures.h"
#include "tests/support/MediaFixtures/MediaFixtureWriter.h"
#include "TYHelpers/ToolArguments.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace vlm;
using namespace vlm::test;
namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

namespace {

constexpr double kClipSeconds = 20;
constexpr double kPlaySeconds = 15;

double msSince(Steady::time_point start) { return std::chrono::duration<double, std::milli>(Steady::now() - start).count(); }

MediaTimeRange range(double start, double duration) { return MediaTimeRange::seconds(start, duration); }

std::shared_ptr<const PreviewComposition> edit(const fs::path& clip) {
    auto preview = std::make_shared<PreviewComposition>();
    preview->composition = std::make_shared<MediaComposition>();
    auto& a = preview->composition->addTrack(MediaType::video);
    auto& b = preview->composition->addTrack(MediaType::video);
    a.insertTimeRange(range(0, 10.5), {clip, 0}, MediaTime::seconds(0));
    b.insertTimeRange(range(9.5, 10), {clip, 0}, MediaTime::seconds(10));
    auto& soundA = preview->composition->addTrack(MediaType::audio);
    auto& soundB = preview->composition->addTrack(MediaType::audio);
    soundA.insertTimeRange(range(0, 10.5), {clip, 1}, MediaTime::seconds(0));
    soundB.insertTimeRange(range(9.5, 10), {clip, 1}, MediaTime::seconds(10));
    preview->video.renderSize = {640, 360};
    // Scaled to fill, as the composition builder places footage.
    const double scale = std::max(640.0 / 2704, 360.0 / 1520);
    const auto fill = AffineTransform::scale(scale, scale);
    VideoCompositionLayerInstruction layerA(a.trackId()), fadeA(a.trackId()), layerB(b.trackId());
    for (auto* layer : {&layerA, &fadeA, &layerB})
        layer->setTransform(fill, MediaTime::zero());
    fadeA.setOpacityRamp(1, 0, range(10, 0.5));
    preview->video.addInstruction({layerA}, range(0, 10));
    preview->video.addInstruction({fadeA, layerB}, range(10, 0.5));
    preview->video.addInstruction({layerB}, range(10.5, 9.5));
    AudioMix mix;
    mix.inputParameters.emplace_back(soundA.trackId());
    mix.inputParameters.back().setVolumeRamp(1, 0, range(10, 0.5));
    preview->audio = mix;
    preview->duration = MediaTime::seconds(20);
    return preview;
}

void waitFor(const std::function<bool()>& done, int limitMs) {
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(2);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
    poll.start();
    if (!done())
        loop.exec();
}

struct Round {
    double firstFrameMs = 0;
    double framesPerSecond = 0;
    double gapMs = 0;
    double medianLagMs = 0;
    double worstLagMs = 0;
    double seekMs = 0; // median of the round's seeks
    double droppedShare = 0;
    int level = 0; // what the readers decoded when playing ended
    int64_t due = 0;     // frames whose time came while playing
    int64_t inTime = 0;  // shown in time, new or held
    int64_t held = 0;
    int64_t skipped = 0;
    int64_t late = 0;
    std::string missed; // where: frame ranges
};

// "12-15 300 302-304": where frames were missed, as runs.
std::string runs(std::vector<int64_t> frames) {
    // The composing and the showing thread each tell theirs.
    std::sort(frames.begin(), frames.end());
    std::string text;
    for (size_t i = 0; i < frames.size();) {
        size_t j = i;
        while (j + 1 < frames.size() && frames[j + 1] == frames[j] + 1)
            ++j;
        if (!text.empty())
            text += ' ';
        text += std::to_string(frames[i]);
        if (j > i) {
            text += '-';
            text += std::to_string(frames[j]);
        }
        i = j + 1;
    }
    return text.empty() ? "none" : text;
}

Round ours(const std::shared_ptr<const PreviewComposition>& preview) {
    Round round;
    const auto opened = Steady::now();
    ComposedPreviewPlayer player(preview);
    waitFor([&] { return player.currentFrameIndex() >= 0; }, 10000);
    round.firstFrameMs = msSince(opened);

    const auto before = player.stats();
    const int64_t firstFrame = player.currentFrameIndex();
    const auto started = Steady::now();
    player.play();
    waitFor([&] { return player.position() >= kPlaySeconds * 1000; }, int(kPlaySeconds * 1000) + 10000);
    const double playedS = msSince(started) / 1000;
    player.pause();
    const auto stats = player.stats();
    round.framesPerSecond = double(stats.shown - before.shown) / playedS;
    // Frames after the one on screen when playing began, up to the one of the pause.
    round.due = player.schedule().frameAt(player.position() * 1000) - firstFrame;
    round.held = stats.held - before.held;
    round.inTime = stats.shown - before.shown + round.held;
    round.skipped = stats.skipped - before.skipped;
    round.late = stats.dropped - before.dropped;
    round.missed = runs({stats.missed.begin() + static_cast<ptrdiff_t>(before.missed.size()), stats.missed.end()});
    round.gapMs = double(stats.gapFrames) / 48.0;
    round.droppedShare = double(stats.dropped) / std::max<double>(1, double(stats.composed));
    round.level = stats.level;
    std::vector<double> lags;
    for (const auto lag : stats.lagsUs)
        lags.push_back(std::abs(double(lag)) / 1000);
    round.medianLagMs = median(lags);
    round.worstLagMs = lags.empty() ? 0 : *std::max_element(lags.begin(), lags.end());

    std::vector<double> seeks;
    for (const double at : {3.3, 17.1, 8.0, 12.6, 1.0}) {
        const int64_t frame = player.schedule().frameAt(int64_t(at * 1e6));
        const auto asked = Steady::now();
        player.seek(qint64(at * 1000), 0, 0);
        waitFor([&] { return player.currentFrameIndex() == frame; }, 10000);
        seeks.push_back(msSince(asked));
    }
    round.seekMs = median(seeks);
    return round;
}

// Mixing the edit's whole sound alone, as a share of real time.
double mixShare(const std::shared_ptr<const PreviewComposition>& preview) {
    const auto start = Steady::now();
    AudioMixer mixer(*preview->composition, preview->audio);
    while (mixer.read(4096).frameCount() > 0) {
    }
    return msSince(start) / 1000 / preview->duration.toSeconds();
}

double ffmpegDecodeShare(const fs::path& clip) {
    const std::string command = "ffmpeg -hide_banner -nostdin -v error -threads 2 -i '" + clip.string() +
                                "' -map 0:v -f null - >/dev/null 2>&1";
    const auto start = Steady::now();
    if (std::system(command.c_str()) != 0)
        return -1;
    return msSince(start) / 1000 / kClipSeconds;
}

} // namespace

constexpr const char* kUsage = "usage: VelmoraComposedPreviewBench [rounds=3] [clip folder]";

int main(int argc, char** argv) {
    if (const auto exit = vlm::tools::checkArguments(argc, argv, kUsage))
        return *exit;
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const fs::path folder = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "vlm-composed-preview-bench";
    fs::create_directories(folder);
    const fs::path clip = folder / "2k7-60mbit.mp4";
    if (!fs::exists(clip)) {
        MediaFixtureSpec spec;
        spec.width = 2704;
        spec.height = 1520;
        spec.durationSeconds = kClipSeconds;
        spec.grain = 6;
        spec.bitRate = 60'000'000;
        spec.audio = FixtureAudio{};
        std::printf("writing %s ...\n", clip.string().c_str());
        writeMediaFixture(clip, spec);
    }
    const auto preview = edit(clip);
    std::printf("composed preview of a 20 s 2.7K 60 Mbit/s edit at 640x360; cores %d, load %s\n", usableCores(),
                loadAverage().c_str());
    std::vector<double> first, fps, gaps, lag, worst, seek, dropped, decode, inTime;
    for (int i = 0; i < rounds; ++i) {
        const Round r = ours(preview);
        const double d = ffmpegDecodeShare(clip);
        const double mix = mixShare(preview);
        static const char* const levels[] = {"every frame", "reference frames", "key frames"};
        std::printf("  round %d: %lld of %lld frames due shown in time (%lld holding a repeated picture; %lld passed "
                    "over, %lld composed too late; missed: %s)\n",
                    i + 1, static_cast<long long>(r.inTime), static_cast<long long>(r.due),
                    static_cast<long long>(r.held), static_cast<long long>(r.skipped),
                    static_cast<long long>(r.late), r.missed.c_str());
        std::printf("  round %d: first frame %.0f ms, %.1f frames/s shown (%.0f%% of composed dropped; decoding %s "
                    "at the end), sound gaps %.1f ms, picture to sound median %.1f ms worst %.1f ms, seek %.0f ms; "
                    "ffmpeg decodes the clip in %.2fx real time; the sound mixed alone in %.3fx\n",
                    i + 1, r.firstFrameMs, r.framesPerSecond, r.droppedShare * 100, levels[std::clamp(r.level, 0, 2)],
                    r.gapMs, r.medianLagMs, r.worstLagMs, r.seekMs, d, mix);
        std::fflush(stdout);
        first.push_back(r.firstFrameMs);
        fps.push_back(r.framesPerSecond);
        gaps.push_back(r.gapMs);
        lag.push_back(r.medianLagMs);
        worst.push_back(r.worstLagMs);
        seek.push_back(r.seekMs);
        dropped.push_back(r.droppedShare);
        decode.push_back(d);
        inTime.push_back(r.due > 0 ? double(r.inTime) / double(r.due) : 0);
    }
    std::printf("medians: first frame %.0f ms, %.1f distinct frames/s of 30 (%.0f%% dropped), sound gaps %.1f ms, "
                "picture to sound %.1f ms (worst %.1f ms), seek settled %.0f ms; ffmpeg decoding alone takes "
                "%.2fx real time; ratio of frames shown to frames of the edit %.2f\n",
                median(first), median(fps), median(dropped) * 100, median(gaps), median(lag), median(worst),
                median(seek), median(decode), median(fps) / 30.0);
    std::printf("medians: frames shown in time of the frames due %.1f%%\n", median(inTime) * 100);
    std::printf("load after: %s\n", loadAverage().c_str());
    return 0;
}
