// Start-up with 1,000 fixture projects: the time from making the application object to a shown window, and
// to a usable list (every project listed and drawn), against the bare project load (Project::loadAll with no
// window) in the same run; runs alternate, medians printed, with the longest main-thread stall while loading.
#include "TYHelpers/Dependencies.h"
#include "VLMAPI/BookingsProvider.h"
#include "VLMAPI/TokenProvider.h"
#include "Velmora/Features/App/FixtureProjects.h"
#include "Velmora/Features/App/ShellWindows.h"
#include "Velmora/Features/App/VelmoraApp.h"
#include "Velmora/Features/App/bench/BenchShell.h"
#include "TYHelpers/ToolArguments.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Takes its own copy, so sorting leaves the caller's samples in run order. An even count gives the
// upper of the two middle values: for 4 samples that is v[2], the third smallest. No samples give
// 0, as when rounds is 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The first two times count from one clock, started before the application object is made, so
// usableMs includes shownMs.
struct ShellRun {
    double shownMs = 0;
    double usableMs = 0;
    double longestStallMs = 0;
};

ShellRun runShell() {
    ShellRun run;
    QElapsedTimer clock;
    clock.start();
    vlm::VelmoraApp shell({.preview = true, .loadingRepaintMs = 30, .mediaServerPort = {}});
    // Declared after the shell, so it is destroyed first, while the shell its windows were opened
    // on still exists.
    QQmlApplicationEngine engine;
    vlm::shellWindows::open(shell, engine);
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().front());
    bool shown = false;
    bool loaded = false;
    bool usable = false;
    // The first frame marks the window as shown; a later one counts as usable only once loading
    // has finished. The zero timer puts off startAfterWindow until this handler has returned to
    // the event loop, so that work falls outside shownMs.
    QObject::connect(window, &QQuickWindow::frameSwapped, [&] {
        if (!shown) {
            shown = true;
            run.shownMs = clock.nsecsElapsed() / 1e6;
            QTimer::singleShot(0, [&] { shell.startAfterWindow(); });
        } else if (loaded && !usable) {
            usable = true;
            run.usableMs = clock.nsecsElapsed() / 1e6;
        }
    });
    QObject::connect(&shell, &vlm::VelmoraApp::projectsLoaded, [&] {
        loaded = true;
        // Asks for one more frame: a scene with nothing left to redraw might swap none, and the
        // loop below would wait forever.
        window->requestUpdate();
    });
    // The main thread's longest gap between ticks of a 5 ms timer while the list loads.
    QElapsedTimer tick;
    tick.start();
    QTimer stall;
    stall.setInterval(5);
    QObject::connect(&stall, &QTimer::timeout, [&] {
        // An idle main thread still reads about 5 ms here, the timer's own interval, not 0. Gaps
        // after the usable frame are left out.
        if (!usable)
            run.longestStallMs = std::max(run.longestStallMs, tick.nsecsElapsed() / 1e6);
        tick.restart();
    });
    stall.start();
    // The frame and timer handlers run from here and capture this function's locals by reference,
    // so the wait has to stay inside it.
    while (!usable)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (shell.projectRows()->count() == 0)
        std::fprintf(stderr, "no rows listed\n");
    return run;
}

} // namespace

constexpr const char* kUsage = "usage: VelmoraStartupBench [projects=1000] [rounds=5]";

int main(int argc, char** argv) {
    if (const auto exit = vlm::tools::checkArguments(argc, argv, kUsage))
        return *exit;
    vlm::bench::BenchShell benchShell(argc, argv);

    const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    // Written once before the rounds, so neither timing includes making the fixtures.
    vlm::fixtureProjects::write(count);
    std::printf("projects: %d, rounds: %d (alternating)\n", count, rounds);

    std::vector<double> bare, shown, usable, stalls;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        const auto projects = vlm::Project::loadAll();
        bare.push_back(t.nsecsElapsed() / 1e6);
        // A mismatch is only reported; the round's time still enters the median.
        if (static_cast<int>(projects.size()) != count)
            std::fprintf(stderr, "loaded %zu of %d\n", projects.size(), count);
        const auto run = runShell();
        shown.push_back(run.shownMs);
        usable.push_back(run.usableMs);
        stalls.push_back(run.longestStallMs);
    }
    const double b = median(bare), s = median(shown), u = median(usable);
    std::printf("bare Project::loadAll:          %8.1f ms (median)\n", b);
    std::printf("shell: window shown:            %8.1f ms (median)\n", s);
    std::printf("shell: list shown and usable:   %8.1f ms (median)\n", u);
    std::printf("shell: longest main-thread stall while loading: %.1f ms (median)\n", median(stalls));
    // For example, 300 ms to a usable list against a 200 ms bare load prints 1.50.
    std::printf("ratio usable list / bare load:  %.2f\n", b > 0 ? u / b : 0.0);
    return 0;
}
