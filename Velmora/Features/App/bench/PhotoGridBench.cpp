// Scrolling the photo viewer's grid through 200 full-size photos (no small side files): the longest gap of the
// main thread's 5 ms timer while the grid scrolls top to bottom at 60 steps a second, with the pictures decoded
// on Qt Quick's image workers (as shipped) against the same grid decoding each picture on the main thread;
// rounds alternate, medians printed, and their ratio.
#include "TYHelpers/Dependencies.h"
#include "VLMAPI/BookingsProvider.h"
#include "VLMAPI/TokenProvider.h"
#include "Velmora/Features/App/FixtureProjects.h"
#include "Velmora/Features/App/ItemSearch.h"
#include "Velmora/Features/App/ShellWindows.h"
#include "Velmora/Features/App/VelmoraApp.h"
#include "Velmora/Features/App/bench/BenchShell.h"
#include "Velmora/Models/Photos/PhotoFilename.h"
#include "Velmora/Models/Photos/Processing/PhotoProcessing.h"
#include "TYHelpers/ToolArguments.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void writePhotos(const std::filesystem::path& folder, int count) {
    std::filesystem::create_directories(folder);
    for (int i = 0; i < count; ++i) {
        vlm::ProvidesPhotoFilename name;
        name.clipIndex = i / 10;
        name.clipType = vlm::ClipType::freefall;
        name.requestedSeconds = i;
        name.featured = i % 4 == 0;
        QImage image(1920, 1080, QImage::Format_RGB32);
        QPainter painter(&image);
        QLinearGradient sky(0, 0, 1920, 1080);
        sky.setColorAt(0, QColor::fromHsv((i * 17) % 360, 140, 230));
        sky.setColorAt(1, QColor::fromHsv((i * 17 + 90) % 360, 200, 90));
        painter.fillRect(image.rect(), sky);
        painter.end();
        image.save(QString::fromStdString((folder / (name.photoFilename() + ".jpg")).string()), "JPG", 90);
    }
}

// Runs the event loop for a while, asleep when there is nothing to do: a spinning loop would count as the main
// thread's work and take a processor from the picture workers.
void pump(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Where a round's main-thread time went: the longest scroll step (the grid making its new delegates), the
// longest frame (synchronising and drawing the scene).
struct Breakdown {
    double step = 0;
    double frame = 0;
    // The main thread's own processor time in the longest gap; the rest of the gap it waited for a processor.
    double busyInLongest = 0;
    // The most processor time the main thread spent between two ticks.
    double longestBusy = 0;
    // The main thread's processor time over the whole scroll: what a loaded machine has to find for it.
    double totalBusy = 0;
};

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}
Breakdown lastBreakdown;

// One scroll from top to bottom; the longest gap between ticks of a 5 ms timer.
double scrollOnce(vlm::VelmoraApp& shell, QQuickWindow& window, bool onWorker) {
    shell.projectsInfo()->showPhotos();
    auto* viewer = shell.projectsInfo()->photoViewer();
    while (viewer && viewer->count() == 0)
        pump(20);
    pump(300);
    QQuickItem* grid = vlm::itemSearch::inWindow(window, "photoGrid");
    QQuickItem* host = vlm::itemSearch::inWindow(window, "photoViewer");
    if (!grid || !host) {
        std::fprintf(stderr, "no photo grid\n");
        std::exit(1);
    }
    host->setProperty("decodeOnWorker", onWorker);
    pump(200);
    double longest = 0;
    QElapsedTimer tick;
    tick.start();
    QTimer stall;
    stall.setInterval(5);
    Breakdown breakdown;
    double cpu = threadCpuMs();
    QObject::connect(&stall, &QTimer::timeout, [&] {
        const double gap = tick.nsecsElapsed() / 1e6;
        const double now = threadCpuMs();
        if (gap > longest) {
            longest = gap;
            breakdown.busyInLongest = now - cpu;
        }
        breakdown.longestBusy = std::max(breakdown.longestBusy, now - cpu);
        cpu = now;
        tick.restart();
    });
    QElapsedTimer frame;
    const auto started = QObject::connect(&window, &QQuickWindow::beforeSynchronizing, &window,
                                          [&] { frame.restart(); }, Qt::DirectConnection);
    const auto drawn = QObject::connect(&window, &QQuickWindow::afterRendering, &window, [&] {
        if (frame.isValid())
            breakdown.frame = std::max(breakdown.frame, frame.nsecsElapsed() / 1e6);
    }, Qt::DirectConnection);
    const double cpuAtStart = cpu;
    stall.start();
    const double end = grid->property("contentHeight").toDouble() - grid->height();
    for (double y = 0; y <= end; y += 40) {
        QElapsedTimer step;
        step.start();
        grid->setProperty("contentY", y);
        breakdown.step = std::max(breakdown.step, step.nsecsElapsed() / 1e6);
        pump(16);
    }
    pump(300);
    stall.stop();
    breakdown.totalBusy = threadCpuMs() - cpuAtStart;
    QObject::disconnect(started);
    QObject::disconnect(drawn);
    lastBreakdown = breakdown;
    shell.projectsInfo()->closePhotos();
    pump(200);
    return longest;
}

} // namespace

constexpr const char* kUsage = "usage: VelmoraPhotoGridBench [photos=200] [rounds=3]";

int main(int argc, char** argv) {
    if (const auto exit = vlm::tools::checkArguments(argc, argv, kUsage))
        return *exit;
    vlm::bench::BenchShell benchShell(argc, argv);
    vlm::Dependencies::Override<vlm::StillsPhotoProcessingKey> photos(std::make_shared<vlm::PhotoProcessing>());

    const int count = argc > 1 ? std::atoi(argv[1]) : 200;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    vlm::VelmoraApp shell({.preview = true, .loadingRepaintMs = 0, .mediaServerPort = {}});
    QQmlApplicationEngine engine;
    vlm::shellWindows::open(shell, engine);
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().front());
    shell.startAfterWindow();
    shell.projectListVM()->setProjects(vlm::fixtureProjects::write(1));
    const auto project = shell.projectListVM()->projects().front();
    const auto folder = project->projectPath() / "photos";
    writePhotos(folder, count);
    project->stillsSources()->setExtractedPhotoDirectory(folder);
    shell.mainWindowVM()->setSelectedProjects(vlm::ProjectSelection({project}));
    std::printf("photos: %d (1920x1080 JPEG, no side files), rounds: %d (alternating)\n", count, rounds);

    std::vector<double> worker, mainThread, workerSteps, workerFrames, workerBusyInLongest, workerLongestBusy,
        workerTotalBusy, mainThreadTotalBusy;
    for (int i = 0; i < rounds; ++i) {
        worker.push_back(scrollOnce(shell, *window, true));
        workerSteps.push_back(lastBreakdown.step);
        workerFrames.push_back(lastBreakdown.frame);
        workerBusyInLongest.push_back(lastBreakdown.busyInLongest);
        workerLongestBusy.push_back(lastBreakdown.longestBusy);
        workerTotalBusy.push_back(lastBreakdown.totalBusy);
        mainThread.push_back(scrollOnce(shell, *window, false));
        mainThreadTotalBusy.push_back(lastBreakdown.totalBusy);
    }
    const double w = median(worker), m = median(mainThread);
    std::printf("decoded on workers: longest scroll step (new delegates) %.1f ms, longest frame %.1f ms, main-thread "
                "processor time in the longest stall %.1f ms, most main-thread processor time between two ticks "
                "%.1f ms (medians)\n",
                median(workerSteps), median(workerFrames), median(workerBusyInLongest), median(workerLongestBusy));
    std::printf("main-thread processor time over the scroll: decoded on workers %.0f ms, on the main thread %.0f ms "
                "(medians)\n",
                median(workerTotalBusy), median(mainThreadTotalBusy));
    std::printf("longest main-thread stall, decoded on workers:     %8.1f ms (median)\n", w);
    std::printf("longest main-thread stall, decoded on main thread: %8.1f ms (median)\n", m);
    std::printf("ratio workers / main thread: %.2f\n", m > 0 ? w / m : 0.0);
    return 0;
}
