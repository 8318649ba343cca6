// vlm-road FOLDER [--camera videographer|handcam]: imports the footage of one jump from FOLDER into the data
// folder's imports (as the application does), makes it a project of one camera source and runs the processing
// road on it with the real services (mirelet analyses, corrabin renders), printing each step's status as it
// changes and a table of outcomes at the end. The road stops at the upload step, which waits for approval.
#include "Analyser/Analyser.h"
#include "Analyser/AnalysisClipQueries.h"
#include "Analyser/VisionQRDetector.h"
#include "Platform/Log/Log.h"
#include "TYHelpers/Dependencies.h"
#include "VLMAPI/JsonCoding.h"
#include "Velmora/Features/Structure/LiveProjectServices.h"
#include "Velmora/Models/Clip/ClipAnalysisQueries.h"
#include "Velmora/Models/Importer/Importer.h"
#include "Velmora/Models/Pipeline/PipelineServices.h"
#include "Velmora/Models/Pipeline/ProjectPipeline.h"
#include "Velmora/Models/Pipeline/RenderStep.h"
#include "Velmora/Models/Project/Project.h"
#include "tools/AwaitTask.h"

#include <QCoreApplication>

#include <fmt/format.h>

#include <chrono>
#include <cstring>
#include <iostream>

using namespace vlm;
namespace fs = std::filesystem;

namespace {

bool roadAtRest(const ProjectPipeline& pipeline) {
    if (pipeline.hasSequentialProcessingTask())
        return false;
    for (const auto& step : pipeline.processSteps()) {
        const auto k = step->status().kind();
        if (k == StepStatus::Case::running || k == StepStatus::Case::queued || k == StepStatus::Case::retrying)
            return false;
    }
    return true;
}

} // namespace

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

    Dependencies::Override<AnalysisProviderKey> analyses(makeLiveAnalyser());
    Dependencies::Override<QRDetectorFactoryKey> detectors(makeLiveQRDetectorFactory());
    Dependencies::Override<ClipAnalysisQueriesKey> queries(std::make_shared<AnalysisClipQueries>());
    Dependencies::Override<ProjectServicesKey> projectServices(std::make_shared<LiveProjectServices>());
    auto services = PipelineServices::live();
    Dependencies::Override<PipelineServicesKey> pipelineServices(services);

    const auto started = std::chrono::steady_clock::now();
    auto seconds = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    };
    try {
        Importer importer(TYProgress::make(0, 0), {*folder}, nullptr);
        const auto copies = tools::await(importer.doImport());
        if (copies.empty()) {
            std::cerr << "nothing to import in " << *folder << "\n";
            return 1;
        }
        ClipList clips;
        for (const auto& [source, copy] : copies) {
            const fs::path path = copy;
            auto file = ImportFile::make(path.parent_path().filename().string(), path.filename().string());
            clips.push_back(tools::await(Clip::createAsync(file)));
        }
        std::cout << fmt::format("{:7.1f}s imported {} files\n", seconds(), copies.size());
        auto source = VideoMediaSource::make(camera, clips);
        auto project = Project::make(VideoSources::make({source}), nullptr, folder->filename().string(), std::nullopt);
        auto pipeline = ProjectPipeline::of(*project);
        std::cout << "project " << uuidText(project->id()) << " in " << project->projectPath() << "\n";
        for (const auto& step : pipeline->processSteps()) {
            std::weak_ptr<PipelineStep> weak = step;
            QObject::connect(step.get(), &PipelineStep::statusChanged, [weak, &seconds] {
                if (auto s = weak.lock())
                    std::cout << fmt::format("{:7.1f}s {:<32} {}\n", seconds(), s->title(), statusDescription(s->status()));
            });
        }
        project->startProcessingIfNeeded();
        while (!roadAtRest(*pipeline))
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 100);
        std::cout << fmt::format("\n{:<32} {:<20} {:>7}  {}\n", "step", "status", "retries", "detail");
        for (const auto& step : pipeline->processSteps()) {
            std::string detail = step->status() == StepStatus::failed() ? step->failureText() : step->statusText().value_or("");
            if (step->type() == ProcessStepType::render && project->rendersFolder())
                detail = (*project->rendersFolder() / (std::static_pointer_cast<RenderStep>(step)->renderType().id() + ".mp4")).string();
            std::cout << fmt::format("{:<32} {:<20} {:>7}  {}\n", step->title(), statusDescription(step->status()),
                                     step->retryCount(), detail);
        }
        std::cout << fmt::format("\nroad ended after {:.1f} s\n", seconds());
        return pipeline->hasFailedStep() ? 1 : 0;
    } catch (const std::exception& e) {
        std::cerr << "failed: " << e.what() << "\n";
        return 1;
    }
}
