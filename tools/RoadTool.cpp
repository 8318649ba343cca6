// vlm-road FOLDER [--camera videographer|handcam]: imports the footage of one jump from FOLDER into the data
// folder's imports (as the application does), makes it a project of one camera source and runs the processing
// road on it with the real services (mirelet analyses, corrabin renders), printing each step's status as it
// changes and a table of outcomes at the end. The road stops at the upload step, which waits for approval.
// Then the jump's problems, and for each render it kept whether any of its frames are blank.
#include "VLMAPI/JsonCoding.h"
#include "tools/RoadDriver.h"
#include "tests/support/MediaFixtures/BlankFrames.h"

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
        // What the staff and the customer would see: the jump's problems and each render's frames.
        road.project()->recomputeProblems();
        std::cout << "\nproblems:\n";
        for (const auto& error : road.project()->projectErrors())
            std::cout << "  " << error.message() << "\n";
        std::cout << "\nrenders (frames at 10 points and every 0.25 s):\n";
        for (const auto& type : road.project()->renderTypes().value_or(std::vector<RenderType>{})) {
            const auto movie = *road.project()->rendersFolder() / (type.id() + ".mp4");
            if (!fs::exists(movie)) {
                std::cout << fmt::format("  {:<22} no file\n", type.id());
                continue;
            }
            const auto blank = test::blankFrames(movie);
            std::cout << fmt::format("  {:<22} {:6.1f} s, blank check points {}/10, longest blank stretch {:.2f} s\n",
                                     type.id(), blank.duration, blank.blankPoints.size(), blank.longestBlankSeconds);
        }
        return road.failed() ? 1 : 0;
    } catch (const std::exception& e) {
        std::cerr << "failed: " << e.what() << "\n";
        return 1;
    }
}
