// vlm-road FOLDER [--camera videographer|handcam|auto] [--music]: imports the footage of one jump from FOLDER into the data
// folder's imports (as the application does), makes it a project of one camera source and runs the processing
// road on it with the real services (mirelet analyses, corrabin renders), printing each step's status as it
// changes and a table of outcomes at the end. The road stops at the upload step, which waits for approval.
// Then the source's camera type and its clips' types, the jump's problems, and for each render it kept whether
// any of its frames are blank. "auto" settles the camera type as the application's import does (the QR card,
// else the footage). --music first puts a stand-in track of the dropzone's music into the data folder, as a
// dropzone that has downloaded its music has one.
#include "VLMAPI/JsonCoding.h"
#include "Velmora/Models/Clip/ClipTypeAdditions.h"
#include "VLMAPI/DataFolders.h"
#include "tests/support/MediaFixtures/BlankFrames.h"
#include "tests/support/MediaFixtures/DropzoneMusic.h"
#include "tools/RoadDriver.h"
#include "TYHelpers/ToolArguments.h"

#include <QCoreApplication>

#include <fmt/format.h>

#include <cstring>
#include <iostream>

using namespace vlm;
namespace fs = std::filesystem;

constexpr const char* kUsage = "usage: vlm-road FOLDER [--camera videographer|handcam|auto] [--music]";

int main(int argc, char** argv) {
    if (const auto exit = vlm::tools::checkArguments(argc, argv, kUsage, {{"--camera", true}, {"--music"}}))
        return *exit;
    QCoreApplication app(argc, argv);
    std::optional<fs::path> folder;
    std::optional<CameraType> camera = CameraType::videographer;
    bool known = true, music = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--music")) {
            music = true;
            continue;
        }
        if (!std::strcmp(argv[i], "--camera") && i + 1 < argc) {
            const std::string name = argv[++i];
            camera = name == "auto" ? std::nullopt : enumFromText<CameraType>(name);
            known = known && (camera || name == "auto");
        } else {
            folder = argv[i];
        }
    }
    if (!folder || !known) {
        std::cerr << kUsage << "\n";
        return 2;
    }

    try {
        tools::RoadDriver::logWarnings();
        if (music)
            test::writeDropzoneMusic(MusicStore(DataFolders::music()));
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
        for (const auto& source : road.project()->videoSources()->sources()) {
            std::cout << fmt::format("\n{} source{}:\n", enumText(source->cameraType()),
                                     source->qrInfo() ? " (QR card)" : "");
            for (const auto& clip : source->clips())
                std::cout << fmt::format("  {:<16} {:6.1f} s  {}\n", clip->path().filename().string(),
                                         clip->duration().toSeconds(), clipType::displayName(clip->type()));
        }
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
