// vlm-road FOLDER [--camera videographer|handcam]: imports the footage of one jump from FOLDER into the data
// folder's imports (as the application does), makes it a project of one camera source and runs the processing
// road on it with the real services (mirelet analyses, corrabin renders), printing each step's status as it
// changes and a table of outcomes at the end. The road stops at the upload step, which waits for approval.
#include "VLMAPI/JsonCoding.h"
#include "tools/RoadDriver.h"

#include <QCoreApplication>

#include <fmt/format.h>

#include <cstring>
#include <iostream>

using namespace vlm;
namespace fs = std::filesystem;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::optional<fs::path> folder;
    CameraType camera = CameraType::videographer;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--camera") && i + 1 < argc)
            camera = std::string(argv[++i]) == "handcam" ? CameraType::handcam : CameraType::videographer;
        else
            folder = argv[i];
    }
    if (!folder) {
        std::cerr << "usage: vlm-road FOLDER [--camera videographer|handcam]\n";
        return 2;
    }

    try {
        tools::RoadDriver::logWarnings();
        tools::RoadDriver road;
        const auto files = road.importFootage(*folder, camera);
        std::cout << fmt::format("{:7.1f}s imported {} files\n", road.importSeconds(), files);
        std::cout << "project " << uuidText(road.project()->id()) << " in " << road.project()->projectPath() << "\n";
        const double seconds = road.run([](double at, const PipelineStep& step) {
            std::cout << fmt::format("{:7.1f}s {:<32} {}\n", at, step.title(), statusDescription(step.status()));
        });
        std::cout << "\n";
        tools::RoadDriver::printSteps(std::cout, road.steps());
        std::cout << fmt::format("\nroad ended after {:.1f} s (import {:.1f} s before it)\n", seconds, road.importSeconds());
        return road.failed() ? 1 : 0;
    } catch (const std::exception& e) {
        std::cerr << "failed: " << e.what() << "\n";
        return 1;
    }
}
