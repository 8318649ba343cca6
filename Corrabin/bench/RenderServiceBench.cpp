// corrabin-bench [STEPS]: a main-edit-like render (STEPS footage steps of 2 s cut from 1080p clips with sound,
// default 15, rendered at 1080p) in alternating rounds (a) in this process through the Renderer and (b) through
// the real corrabin service and the application's render client, and prints the medians and the service's
// overhead. Pin it to two cores with `taskset -c 0,1`.
#include "RenderClient/XPCRenderClient.h"
#include "RenderComposition/Composition.h"
#include "Rendering/Renderer.h"
#include "TYHelpers/Bundle.h"
#include "tests/support/MediaFixtures/MediaFixtureWriter.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

using namespace vlm;
namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

RenderPlan plan(const std::vector<fs::path>& clips, int steps) {
    std::vector<CalculatedVideoStep> calculated(steps);
    for (int i = 0; i < steps; ++i) {
        auto& step = calculated[i];
        step.clip = std::make_shared<RenderClip>(QUrl::fromLocalFile(QString::fromStdString(clips[i % clips.size()].string())),
                                                 ClipType::canopy, MediaTime::seconds(4), Orientation::up, std::nullopt,
                                                 std::nullopt, std::nullopt);
        step.sourceRange = MediaTimeRange::seconds(0.5, 2);
        step.destinationMainRange = MediaTimeRange::seconds(2.0 * i, 2);
        step.needsSourceAudio = true;
    }
    auto dropzone = std::make_shared<DropzoneDisplayDetails>("Skydive Bench", std::nullopt, std::nullopt, std::nullopt,
                                                             std::nullopt, std::nullopt, std::nullopt);
    return RenderPlan(calculated, std::nullopt, MediaTime::zero(), MediaTime::seconds(2), std::nullopt, std::nullopt, {},
                      dropzone, {RenderKind::main, RenderSource::both});
}

} // namespace

int main(int argc, char** argv) {
    const int steps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const fs::path home = fs::temp_directory_path() / ("corrabin-bench-" + std::to_string(::getpid()));
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (home / "state").c_str(), 1);
    QCoreApplication app(argc, argv);
    const fs::path serviceDir = fs::path(argv[0]).parent_path();
    const fs::path data = Bundle::fromPropertiesFile(serviceDir / Bundle::propertiesFileName, serviceDir / "corrabin").dataFolder();
    fs::create_directories(data);

    std::vector<fs::path> clips;
    for (int i = 0; i < 3; ++i) {
        test::MediaFixtureSpec spec;
        spec.width = 1920;
        spec.height = 1080;
        spec.durationSeconds = 4;
        spec.audio = test::FixtureAudio{};
        clips.push_back(home / ("clip" + std::to_string(i) + ".mp4"));
        test::writeMediaFixture(clips.back(), spec);
    }
    const RenderPlan renderPlan = plan(clips, steps);
    const RenderFormat format{Resolution::_1080p, false};

    XPCClientOptions options;
    options.serviceDirectory = serviceDir;
    options.clock = Clock::live();
    XPCRenderClient client(options);
    // Start the service once, so its start-up is not counted.
    {
        auto warm = client.exportRender("warm", "warm", data / "warm.mp4", plan(clips, 1), format, {}, 600, {});
        QCoro::waitFor(std::move(warm));
    }

    std::vector<double> local, service;
    for (int round = 0; round < 5; ++round) {
        {
            const auto start = Steady::now();
            Renderer renderer("bench", std::make_shared<Composition>(renderPlan, format, ImageRenderConfig{}, true));
            renderer.render(data / "local.mp4", {});
            local.push_back(std::chrono::duration<double>(Steady::now() - start).count());
        }
        {
            const auto start = Steady::now();
            auto call = client.exportRender("bench", "bench-" + std::to_string(round), data / "service.mp4", renderPlan, format, {},
                                            XPCRenderClient::renderTimeout, [](float) {});
            QCoro::waitFor(std::move(call));
            service.push_back(std::chrono::duration<double>(Steady::now() - start).count());
        }
        std::printf("round %d: in process %.2f s, service %.2f s\n", round + 1, local.back(), service.back());
    }
    const double a = median(local), b = median(service);
    std::printf("%d steps (%.0f s of 1080p): in process %.2f s, through corrabin %.2f s (median of 5), ratio %.3f, overhead %+.1f %%\n",
                steps, 2.0 * steps, a, b, b / a, (b / a - 1) * 100);
    std::error_code error;
    fs::remove_all(home, error);
    return 0;
}
