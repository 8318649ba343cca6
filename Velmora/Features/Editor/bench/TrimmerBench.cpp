// The clip editor's trimmer strip and one interest-picker frame on a 4K GoPro-like H.264 clip (grain, 60 Mbit/s,
// a key frame every 5 s, B-frames), against the ffmpeg command line making the same frames, alternating in this
// run; medians and their ratios. Ours: the strip of a turned clip on an 800-point row (21 thumbnails, the key
// frame at or before each time) made by TrimmerVM on its worker while a 5 ms timer measures how long the main
// thread is ever kept from running, timed to its first shown thumbnail and to the complete strip; each frame's
// time as the frame grabber hands it over (the first with opening the file); the picker frame (177x100, 0.1 s
// tolerance) on its own, cold, beside ffmpeg's; then the interest pickers as the editor runs them (an exit at
// 6 s, an opening at 12 s, each with its later frame): the first frames of the clip shown cold, each frame while
// the exit is dragged 15 steps of 4 points right and 15 back (0.1 s a step), and the first frames of a clip whose
// frames were made ahead while another clip was shown. Picker waits leave out the picker's own 0.05 s pause.
// The clip is written on first use and kept in the folder. Pin with `taskset -c 0,1` for the 2-core figures.
// Usage: VelmoraTrimmerBench [rounds=5] [folder to keep the clip in]
#include "TYHelpers/Dependencies.h"
#include "Thumbnailer/Thumbnailer.h"
#include "Velmora/Features/Editor/PickerFramePrefetch.h"
#include "Velmora/Features/Editor/TrimmerVM.h"
#include "Velmora/Models/Folders/FolderProvider.h"
#include "tests/support/MediaFixtures/BenchClip.h"
#include "tests/support/MediaFixtures/BenchFigures.h"
#include "tests/support/MediaFixtures/MediaFixtureWriter.h"
#include "TYHelpers/ToolArguments.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

using namespace vlm;
using namespace vlm::test;
namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

namespace {

constexpr double kSeconds = 20;
constexpr double kRowWidth = 800;
constexpr double kPickerAt = 6.0 + 2.0; // an exit at 6 s, the picker's frame 2 s after it

double msSince(Steady::time_point start) {
    return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

struct Strip {
    double firstMs = 0;     // from the width to the first thumbnail shown, the 0.1 s pause left out
    double wholeMs = 0;     // from the width to the complete strip, the 0.1 s pause left out
    double openAndFirstMs = 0; // opening the file and the first frame
    double longestFrameMs = 0; // the longest wait for a frame after the first
    double blockedMs = 0;   // the longest the main thread went without running its 5 ms timer
    int thumbnails = 0;
};

Strip stripThroughTrimmer(const ClipRef& clip) {
    Strip strip;
    // Frame by frame as the grabber hands them over, outside the view model.
    {
        auto last = Steady::now();
        Thumbnailer thumbnailer(clip->path(), CGSize{70, 39}, clip->duration(), false);
        thumbnailer.setKeyFramesOnly();
        thumbnailer.setTimes(TrimmerVM::thumbnailFractions(kRowWidth, clip->orientation()));
        bool firstFrame = true;
        thumbnailer.imageSequence([&](FrameGrabber::Result&&) {
            const double waited = msSince(last);
            if (std::exchange(firstFrame, false))
                strip.openAndFirstMs = waited;
            else
                strip.longestFrameMs = std::max(strip.longestFrameMs, waited);
            last = Steady::now();
            return true;
        });
    }
    TrimmerVM trimmer(nullptr, clip, nullptr, TrimmerVM::thumbnailerFrames());
    QEventLoop loop;
    const auto start = Steady::now();
    QObject::connect(&trimmer, &TrimmerVM::thumbnailsChanged, &loop, [&] {
        const bool any = std::any_of(trimmer.thumbnails().begin(), trimmer.thumbnails().end(),
                                     [](const QImage& image) { return !image.isNull(); });
        if (any && strip.firstMs == 0)
            strip.firstMs = msSince(start) - 100;
        if (trimmer.thumbnailsComplete())
            loop.quit();
    });
    QElapsedTimer sinceTick;
    QTimer ticks;
    ticks.setInterval(5);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        strip.blockedMs = std::max(strip.blockedMs, double(sinceTick.nsecsElapsed()) / 1e6);
        sinceTick.restart();
    });
    sinceTick.start();
    ticks.start();
    trimmer.setWidth(kRowWidth);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    ticks.stop();
    strip.wholeMs = msSince(start) - 100;
    strip.thumbnails = int(std::count_if(trimmer.thumbnails().begin(), trimmer.thumbnails().end(),
                                         [](const QImage& image) { return !image.isNull(); }));
    return strip;
}

double pickerFrame(const fs::path& clip, MediaTime duration) {
    const auto start = Steady::now();
    Thumbnailer thumbnailer(clip, CGSize{177, 100}, duration, false);
    thumbnailer.setTolerance(0.1);
    const auto image = thumbnailer.image(MediaTime::seconds(kPickerAt));
    return image ? msSince(start) : -1;
}

struct Pickers {
    double firstExitMs = 0;    // from showing the clip to the exit picker's two frames
    double firstOpeningMs = 0; // to the opening picker's two frames
    double dragLongestMs = 0;  // each drag step to its two frames, the longest
    double dragMedianMs = 0;
    double aheadMs = 0;        // making both pickers' frames ahead
    double aheadExitMs = 0;    // then showing the clip: to the exit picker's frames
    double aheadOpeningMs = 0;
};

constexpr double kPickerPauseMs = 50;

// Waits until every picker in `waiting` has new frames; the time each took, its pause left out.
std::vector<double> waitForFrames(const std::vector<InterestPickerVM*>& waiting, Steady::time_point start) {
    std::vector<double> took(waiting.size(), -1);
    std::vector<QMetaObject::Connection> connections;
    QEventLoop loop;
    for (std::size_t i = 0; i < waiting.size(); ++i)
        connections.push_back(QObject::connect(waiting[i], &InterestPickerVM::framesChanged, &loop, [&, i] {
            if (took[i] < 0)
                took[i] = msSince(start) - kPickerPauseMs;
            if (std::all_of(took.begin(), took.end(), [](double t) { return t >= 0; }))
                loop.quit();
        }));
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    for (auto& c : connections)
        QObject::disconnect(c);
    return took;
}

Pickers pickersThroughTheEditor(const ClipRef& clip) {
    Pickers result;
    auto shown = [&] {
        auto trimmer = std::make_unique<TrimmerVM>(nullptr, clip, nullptr, TrimmerVM::thumbnailerFrames(),
                                                   TrimmerVM::thumbnailerPickerFrames());
        trimmer->setWidth(kRowWidth);
        trimmer->setupInterestPickers();
        return trimmer;
    };
    auto pickerPointers = [](const TrimmerVM& trimmer) {
        std::vector<InterestPickerVM*> list;
        for (const auto& p : trimmer.pickers())
            list.push_back(p.get());
        return list;
    };
    FrameMemory::shared().clear();
    {
        const auto start = Steady::now();
        auto trimmer = shown();
        const auto took = waitForFrames(pickerPointers(*trimmer), start);
        result.firstExitMs = took.at(0);
        result.firstOpeningMs = took.at(1);
        // A drag of the exit: each step waits for its frames, as a hand that stops on each frame.
        InterestPickerVM* exit = trimmer->pickers().at(0).get();
        std::vector<double> steps;
        for (int i = 0; i < 30; ++i) {
            const auto stepStart = Steady::now();
            exit->move(i < 15 ? 4 : -4);
            steps.push_back(waitForFrames({exit}, stepStart).at(0));
        }
        result.dragLongestMs = *std::max_element(steps.begin(), steps.end());
        result.dragMedianMs = median(steps);
        exit->move(0); // nothing: a step of no distance
    }
    // Back where it was for the next round.
    clip->interestPoints().at(0)->setManualLocationSeconds(6.0);
    FrameMemory::shared().clear();
    {
        auto start = Steady::now();
        PickerFramePrefetch ahead(PickerFramePrefetch::requestsFor({clip}), TrimmerVM::pickerFrameSize());
        QElapsedTimer waited;
        waited.start();
        while (!ahead.finished() && waited.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        result.aheadMs = msSince(start);
        start = Steady::now();
        auto trimmer = shown();
        const auto took = waitForFrames(pickerPointers(*trimmer), start);
        result.aheadExitMs = took.at(0);
        result.aheadOpeningMs = took.at(1);
    }
    return result;
}

double commandLineMs(const std::string& command) {
    const auto start = Steady::now();
    const int code = std::system(command.c_str());
    return code == 0 ? msSince(start) : -1;
}

} // namespace

constexpr const char* kUsage = "usage: VelmoraTrimmerBench [rounds=5] [clip folder]";

int main(int argc, char** argv) {
    if (const auto exit = vlm::tools::checkArguments(argc, argv, kUsage))
        return *exit;
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // rounds show as they end when written to a file
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const fs::path folder = argc > 2 && *argv[2] ? fs::path(argv[2]) : fs::temp_directory_path() / "vlm-trimmer-bench";
    fs::create_directories(folder / "import");
    Dependencies::Override<ImportFolderProviderKey> imports(std::make_shared<FixedFolderProvider>(folder));

    const fs::path clipPath = folder / "import" / "GX010001.MP4";
    keepGoPro4KClip(clipPath, kSeconds);
    auto clip = Clip::make(ImportFile::make("import", "GX010001.MP4"), MediaTime::seconds(kSeconds), CGSize{3840, 2160});
    // A new clip reads its file's orientation on its own and sets what it finds: turned before that read ends,
    // the clip would be upright again when the strip starts (7 thumbnails instead of 21).
    QElapsedTimer reading;
    reading.start();
    while (!clip->trackPreferredOrientation() && reading.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    clip->setOrientation(Orientation::left);
    clip->setType(ClipType::freefall);
    clip->syncInterestPoints();
    clip->interestPoint(InterestType::exit)->setManualLocationSeconds(6.0);
    clip->interestPoint(InterestType::opening)->setManualLocationSeconds(12.0);
    const auto fractions = TrimmerVM::thumbnailFractions(kRowWidth, clip->orientation());

    // The strip's frames through the command line: the key frames, fitted into 70x39, decoded as ours are
    // (key frames only, no deblocking). For reference, the exact frame shown at each time as well.
    // The peer gets the cores ours has (a taskset or cgroup limit applies to both).
    const std::string threads = " -threads " + std::to_string(usableCores()) + " ";
    const std::string keyStripCommand = "ffmpeg -hide_banner -nostdin -v error" + threads + "-skip_frame nokey "
                                        "-skip_loop_filter all -i '" + clipPath.string() +
                                        "' -an -vf scale=70:39:flags=bicubic,format=rgba -fps_mode passthrough -f null -";
    std::string select;
    for (const float f : fractions)
        select.append(select.empty() ? "" : "+")
            .append("eq(n\\,")
            .append(std::to_string(int(f * kSeconds * 30)))
            .append(")");
    const std::string stripCommand = "ffmpeg -hide_banner -nostdin -v error" + threads + "-i '" + clipPath.string() +
                                     "' -an -vf \"select='" + select +
                                     "',scale=70:39:flags=bicubic,format=rgba\" -fps_mode passthrough -f null -";
    const std::string pickerCommand = "ffmpeg -hide_banner -nostdin -v error" + threads + "-ss " +
                                      std::to_string(kPickerAt) + " -i '" + clipPath.string() +
                                      "' -an -frames:v 1 -vf scale=177:100:flags=bicubic,format=rgba -f null -";

    std::printf("%d usable cores, load %s, %d rounds alternating, %zu thumbnails of a 3840x2160 clip\n",
                usableCores(), loadAverage().c_str(), rounds, fractions.size());
    std::vector<double> ours, first, theirs, theirKeys, openFirst, longest, blocked, picker, theirPicker;
    std::vector<Pickers> pickerRounds;
    const auto pickerMedian = [&](double Pickers::*field) {
        std::vector<double> values;
        for (const auto& r : pickerRounds)
            values.push_back(r.*field);
        return median(values);
    };
    int thumbnails = 0;
    for (int round = 0; round < rounds; ++round) {
        for (int side = 0; side < 2; ++side) {
            if ((side == 0) == (round % 2 == 0)) {
                const auto strip = stripThroughTrimmer(clip);
                ours.push_back(strip.wholeMs);
                first.push_back(strip.firstMs);
                openFirst.push_back(strip.openAndFirstMs);
                longest.push_back(strip.longestFrameMs);
                blocked.push_back(strip.blockedMs);
                thumbnails = strip.thumbnails;
                picker.push_back(pickerFrame(clipPath, clip->duration()));
                const auto pickers = pickerRounds.emplace_back(pickersThroughTheEditor(clip));
                std::printf("  round %d pickers: shown cold, exit %.0f ms, opening %.0f ms; drag steps median %.0f ms, "
                            "longest %.0f ms; made ahead in %.0f ms, then shown: exit %.0f ms, opening %.0f ms\n",
                            round + 1, pickers.firstExitMs, pickers.firstOpeningMs, pickers.dragMedianMs,
                            pickers.dragLongestMs, pickers.aheadMs, pickers.aheadExitMs, pickers.aheadOpeningMs);
            } else {
                theirKeys.push_back(commandLineMs(keyStripCommand));
                theirs.push_back(commandLineMs(stripCommand));
                theirPicker.push_back(commandLineMs(pickerCommand));
            }
        }
        std::printf("  round %d: strip %.0f ms, first thumbnail %.0f ms (ffmpeg key frames %.0f ms, exact frames "
                    "%.0f ms), open and first frame %.0f ms, longest frame after it %.0f ms, main thread blocked at most "
                    "%.1f ms, picker frame %.0f ms "
                    "(ffmpeg %.0f ms)\n",
                    round + 1, ours.back(), first.back(), theirKeys.back(), theirs.back(), openFirst.back(), longest.back(),
                    blocked.back(), picker.back(), theirPicker.back());
    }
    std::printf("medians: strip of %d thumbnails %.0f ms, ffmpeg key frames %.0f ms, ratio ours/ffmpeg %.2f\n",
                thumbnails, median(ours), median(theirKeys),
                median(theirKeys) > 0 ? median(ours) / median(theirKeys) : 0.0);
    std::printf("         first thumbnail shown %.0f ms\n", median(first));
    std::printf("         ffmpeg exact frames %.0f ms, ratio ours/ffmpeg %.2f\n", median(theirs),
                median(theirs) > 0 ? median(ours) / median(theirs) : 0.0);
    std::printf("         open and first frame %.0f ms, longest frame after it %.0f ms, main thread blocked at most "
                "%.1f ms\n", median(openFirst), median(longest),
                median(blocked));
    std::printf("         picker frame %.0f ms, ffmpeg %.0f ms, ratio %.2f\n", median(picker), median(theirPicker),
                median(theirPicker) > 0 ? median(picker) / median(theirPicker) : 0.0);
    std::printf("         pickers shown cold: exit %.0f ms, opening %.0f ms; drag steps median %.0f ms, longest %.0f "
                "ms (worst round %.0f ms); made ahead in %.0f ms, then shown: exit %.0f ms, opening %.0f ms\n",
                pickerMedian(&Pickers::firstExitMs), pickerMedian(&Pickers::firstOpeningMs),
                pickerMedian(&Pickers::dragMedianMs), pickerMedian(&Pickers::dragLongestMs),
                std::max_element(pickerRounds.begin(), pickerRounds.end(),
                                 [](const Pickers& a, const Pickers& b) { return a.dragLongestMs < b.dragLongestMs; })
                    ->dragLongestMs,
                pickerMedian(&Pickers::aheadMs), pickerMedian(&Pickers::aheadExitMs),
                pickerMedian(&Pickers::aheadOpeningMs));
    return 0;
}
