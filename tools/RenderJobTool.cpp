// Renders a captured render job (a "<name>.renderjob.json" the render service wrote under
// VLM_CAPTURE_RENDER_DIR) again, without the application or the service:
//   vlm-render-job <job file or job name> <output.mp4>
// A bare name is looked up in the default capture folder. Progress goes to stderr. SIGINT or SIGTERM cancels the
// render: its temporary file goes and the tool exits with 128 + the signal. The temporaries of the output that
// an earlier run killed outright (kill -9) left are removed before the render writes.
#include "RenderComposition/Composition.h"
#include "Rendering/RenderJob.h"
#include "Rendering/Renderer.h"
#include "TYHelpers/DomainError.h"
#include "TYHelpers/MainThread.h"
#include "TYHelpers/ToolArguments.h"
#include "TYHelpers/WriteTemporaries.h"

#include <QCoreApplication>

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <thread>

using namespace vlm;
namespace fs = std::filesystem;

constexpr const char* kUsage = "usage: vlm-render-job <job file or job name> <output.mp4>";

namespace {

// SIGINT and SIGTERM are taken by a thread of their own and cancel the render on the main thread, where the
// export runs (its exporter's watchdog and observer live there). Blocked in every thread before any other starts,
// so one that comes early waits for that thread.
std::atomic<int> g_signal = 0;

sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

void watchStopSignals(CancellationSource& stop) {
    std::thread([&stop] {
        const sigset_t set = stopSignals();
        int caught = 0;
        if (sigwait(&set, &caught) == 0) {
            g_signal = caught;
            postToMain([&stop] { stop.cancel(); });
        }
    }).detach();
}

} // namespace

int main(int argc, char** argv) {
    if (const auto exit = vlm::tools::checkArguments(argc, argv, kUsage))
        return *exit;
    const sigset_t blocked = stopSignals();
    pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
    QCoreApplication app(argc, argv);
    static CancellationSource stop;
    watchStopSignals(stop);
    if (argc != 3) {
        std::cerr << kUsage << "\n";
        return 2;
    }
    fs::path job = argv[1];
    if (!fs::exists(job)) {
        job = RenderJob::defaultCaptureFolder() / RenderJob::fileNameFor(argv[1]);
    }
    const fs::path output = argv[2];
    if (const int removed = removeMovieTemporariesOf(output))
        std::fprintf(stderr, "vlm-render-job: removed %d partial movie(s) an earlier run left\n", removed);
    try {
        const auto loaded = RenderJob::load(job);
        auto renderer = loaded.makeRenderer();
        if (g_signal)
            throw CancellationError();
        int lastPercent = -1;
        renderer->render(argv[2], [&lastPercent](float progress) {
            const int percent = static_cast<int>(progress * 100);
            if (percent != lastPercent) {
                lastPercent = percent;
                std::fprintf(stderr, "\r%3d %%", percent);
            }
        }, stop.token());
        std::fprintf(stderr, "\n");
        std::cout << argv[2] << "\n";
        return 0;
    } catch (...) {
        if (const int caught = g_signal) {
            // The writer removes its own temporary when cancelled; whatever else of this output is left goes too.
            removeMovieTemporariesOf(output);
            std::cerr << "\nvlm-render-job: rendering " << job.string() << " to " << argv[2] << " stopped by "
                      << strsignal(caught) << "\n";
            return 128 + caught;
        }
        std::cerr << "\nvlm-render-job: rendering " << job.string() << " to " << argv[2]
                  << " failed: " << errorDescription(std::current_exception()) << "\n";
        return 1;
    }
}
