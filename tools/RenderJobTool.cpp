// Renders a captured render job (a "<name>.renderjob.json" the render service wrote under
// VLM_CAPTURE_RENDER_DIR) again, without the application or the service:
//   vlm-render-job <job file or job name> <output.mp4>
// A bare name is looked up in the default capture folder. Progress goes to stderr.
#include "RenderComposition/Composition.h"
#include "Rendering/RenderJob.h"
#include "Rendering/Renderer.h"
#include "TYHelpers/DomainError.h"
#include "TYHelpers/ToolArguments.h"

#include <QCoreApplication>

#include <cstdio>
#include <filesystem>
#include <iostream>

using namespace vlm;
namespace fs = std::filesystem;

constexpr const char* kUsage = "usage: vlm-render-job <job file or job name> <output.mp4>";

int main(int argc, char** argv) {
    if (const auto exit = vlm::tools::checkArguments(argc, argv, kUsage))
        return *exit;
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::cerr << kUsage << "\n";
        return 2;
    }
    fs::path job = argv[1];
    if (!fs::exists(job)) {
        job = RenderJob::defaultCaptureFolder() / RenderJob::fileNameFor(argv[1]);
    }
    try {
        const auto loaded = RenderJob::load(job);
        auto renderer = loaded.makeRenderer();
        int lastPercent = -1;
        renderer->render(argv[2], [&lastPercent](float progress) {
            const int percent = static_cast<int>(progress * 100);
            if (percent != lastPercent) {
                lastPercent = percent;
                std::fprintf(stderr, "\r%3d %%", percent);
            }
        });
        std::fprintf(stderr, "\n");
        std::cout << argv[2] << "\n";
        return 0;
    } catch (...) {
        std::cerr << "\nvlm-render-job: rendering " << job.string() << " to " << argv[2]
                  << " failed: " << errorDescription(std::current_exception()) << "\n";
        return 1;
    }
}
