/*
 * Turns a folder of footage into a project with one camera source and drives its pipeline to a
 * standstill on the calling thread's event loop. importFootage comes first, because it makes the
 * project that the other calls reach through pipeline(). Without one, run throws, steps returns an
 * empty list and failed reports true. After run, steps takes a snapshot of the pipeline that
 * printSteps lays out as a table.
 */
#include "tools/RoadDriver.h"

#include "Music/MusicStore.h"
#include "TYHelpers/EventWait.h"
#include "Tessaly/TYLogging.h"
#include "VLMAPI/DataFolders.h"
#include "VLMHelpers/FilePath.h"
#include "Velmora/Models/Importer/Importer.h"
#include "Velmora/Models/Pipeline/RenderStep.h"
#include "tools/AwaitTask.h"

#include <QCoreApplication>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace vlm::tools {

namespace fs = std::filesystem;

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Rest means that nothing is active, not that the road succeeded: a failed step counts as rest,
// while one waiting to retry does not.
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

void RoadDriver::logWarnings() {
    TYLogging::setup({log::Level::warning, log::Level::warning});
    TYLogging::shared();
}

// Members are built in declaration order, so LiveServices exists before PipelineServices::live()
// is called, and it is destroyed last.
RoadDriver::RoadDriver()
    : m_pipelineServices(PipelineServices::live()),
      m_music(std::make_shared<const MusicStore>(DataFolders::music())) {
    m_music.reload();
}

RoadDriver::~RoadDriver() = default;

std::size_t RoadDriver::importFootage(const fs::path& folder, std::optional<CameraType> camera) {
    const auto started = std::chrono::steady_clock::now();
    Importer importer(TYProgress::make(0, 0), {folder}, nullptr);
    const auto copies = await(importer.doImport());
    if (copies.empty())
        throw std::runtime_error("nothing to import in " + folder.string());
    // The camera's movies make the jump; a copied card's photos are imported beside them, as a card's are.
    ClipList clips;
    for (const auto& [source, copy] : copies) {
        const fs::path path = copy;
        if (!isVideoFileType(path))
            continue;
        auto file = ImportFile::make(path.parent_path().filename().string(), path.filename().string());
        // A movie that yields no clip is left out silently; the import fails only when no clip
        // remains.
        if (auto clip = await(Clip::createAsync(file)))
            clips.push_back(std::move(clip));
    }
    if (clips.empty())
        throw std::runtime_error("no movie to make a jump of in " + folder.string());
    // Handcam is the starting type when no camera is given. The QR lookup is awaited so that it
    // has finished before the project is made.
    auto source = VideoMediaSource::make(camera.value_or(CameraType::handcam), clips);
    if (!camera)
        await(finished(source->findQRInfo()));
    m_importSeconds = secondsSince(started);
    // A path with a trailing slash has an empty filename: "/a/jump/" falls back to its parent
    // "/a/jump", which gives the name "jump".
    const auto named = folder.filename().empty() ? folder.parent_path() : folder;
    m_project = Project::make(VideoSources::make({source}), nullptr, named.filename().string(), std::nullopt);
    // Photos count too: four movies and two photos return 6, though only the movies can become
    // clips.
    return copies.size();
}

std::shared_ptr<ProjectPipeline> RoadDriver::pipeline() const {
    return m_project ? ProjectPipeline::of(*m_project) : nullptr;
}

double RoadDriver::run(StatusObserver observer) {
    auto road = pipeline();
    if (!road)
        throw std::runtime_error("the project has no processing road");
    const auto started = std::chrono::steady_clock::now();
    // Render steps are made again when the render types change: each step is watched from when it appears.
    std::vector<std::weak_ptr<PipelineStep>> watched;
    auto watchNewSteps = [&] {
        for (const auto& step : road->processSteps()) {
            // An expired entry locks to null and so never equals a live step, even if a new step
            // reuses the old one's address.
            const bool known = std::any_of(watched.begin(), watched.end(), [&](const auto& w) { return w.lock() == step; });
            if (known)
                continue;
            watched.push_back(step);
            if (!observer)
                continue;
            // The connection lives as long as the step, so capturing a shared pointer would keep
            // the step alive forever. The connection also outlasts run, so the observer must own
            // or outlive whatever it uses.
            std::weak_ptr<PipelineStep> weak = step;
            QObject::connect(step.get(), &PipelineStep::statusChanged, [weak, observer, started] {
                if (auto s = weak.lock())
                    observer(secondsSince(started), *s);
            });
        }
    };
    // Connected before the start, so that status changes made during the start itself reach the
    // observer.
    watchNewSteps();
    m_project->startProcessingIfNeeded();
    while (!roadAtRest(*road)) {
        waitForEvents(std::chrono::milliseconds(100));
        watchNewSteps();
    }
    return secondsSince(started);
}

std::vector<RoadStep> RoadDriver::steps() const {
    std::vector<RoadStep> out;
    const auto road = pipeline();
    if (!road)
        return out;
    for (const auto& step : road->processSteps()) {
        RoadStep s;
        s.title = step->title();
        s.type = step->type();
        s.seconds = std::chrono::duration<double>(step->timeRunning()).count();
        s.status = statusDescription(step->status());
        s.retries = step->retryCount();
        s.detail = step->status() == StepStatus::failed() ? step->failureText() : step->statusText().value_or("");
        // The type check is what makes the unchecked cast to RenderStep valid. The path is only
        // composed here; whether the file exists is not tested.
        if (step->type() == ProcessStepType::render && m_project->rendersFolder())
            s.detail = (*m_project->rendersFolder() /
                        (std::static_pointer_cast<RenderStep>(step)->renderType().id() + ".mp4"))
                           .string();
        out.push_back(std::move(s));
    }
    return out;
}

bool RoadDriver::failed() const {
    const auto road = pipeline();
    return !road || road->hasFailedStep();
}

void RoadDriver::printSteps(std::ostream& out, const std::vector<RoadStep>& steps) {
    // Widths are minimums and must match the row format below; a 40-character title is not cut but
    // shifts the rest of its row.
    out << fmt::format("{:<32} {:<20} {:>7} {:>9}  {}\n", "step", "status", "retries", "work (s)", "detail");
    for (const auto& s : steps)
        out << fmt::format("{:<32} {:<20} {:>7} {:>9.1f}  {}\n", s.title, s.status, s.retries, s.seconds, s.detail);
}

} // namespace vlm::tools
