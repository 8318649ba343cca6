// The processing road of one jump as the developer tools run it (vlm-road, vlm-road-bench): the live services
// (LiveServices, as the application installs them), the footage of a folder imported into the data folder's
// imports as the application imports it, a project of one camera source, and its steps run until the road rests (the upload step waits for
// approval, or a step failed). Main thread; needs a QCoreApplication.
#pragma once

#include "Music/MusicLibrary.h"
#include "TYHelpers/Dependencies.h"
#include "Velmora/Features/Structure/LiveServices.h"
#include "Velmora/Models/Pipeline/PipelineServices.h"
#include "Velmora/Models/Pipeline/ProjectPipeline.h"
#include "Velmora/Models/Project/Project.h"
#include "Velmora/Models/Project/ProjectServices.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace vlm::tools {

// One step of a road that has rested: its time at work (PipelineStep::timeRunning) and how it ended.
struct RoadStep {
    std::string title;
    ProcessStepType type;
    double seconds = 0;
    std::string status;
    std::int64_t retries = 0;
    std::string detail; // the failure, the status text, or the render's file
};

class RoadDriver {
public:
    // Called at each step's status change with the seconds since processing started.
    using StatusObserver = std::function<void(double seconds, const PipelineStep& step)>;

    RoadDriver();
    ~RoadDriver();

    // The road's own warnings and errors (a timed-out service call, a failed step) to standard error and the log
    // file under the state folder, as the application logs them. Once, first thing, after the environment is set.
    static void logWarnings();

    // Imports the footage in `folder` and makes the project of one `camera` source named after the folder;
    // returns how many files came in. Without a camera the source's type is settled as the application's import
    // settles it: the QR card's, else the guess from the footage, else handcam. Throws when nothing could be
    // imported.
    std::size_t importFootage(const std::filesystem::path& folder, std::optional<CameraType> camera);
    double importSeconds() const { return m_importSeconds; }

    // Starts processing and runs the event loop until the road rests; returns its wall time in seconds
    // (monotonic), from the start of processing.
    double run(StatusObserver observer);

    const ProjectRef& project() const { return m_project; }
    std::shared_ptr<ProjectPipeline> pipeline() const;
    // The steps in road order, as they stand.
    std::vector<RoadStep> steps() const;
    bool failed() const;

    // The table of steps: title, status, retries, seconds at work, detail.
    static void printSteps(std::ostream& out, const std::vector<RoadStep>& steps);

private:
    LiveServices m_services;
    Dependencies::Override<PipelineServicesKey> m_pipelineServices;
    // The data folder's music, read as the application reads it: the jump's problems say when there is none.
    MusicLibrary m_music;
    ProjectRef m_project;
    double m_importSeconds = 0;
};

} // namespace vlm::tools
