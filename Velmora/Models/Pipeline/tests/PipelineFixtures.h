// A projects folder, a test clock, the real pipeline behind the project services, and stand-ins for what the
// steps reach beyond the project: a render service that copies a small finished movie (or fails, cuts the
// movie short, or takes its time on the test clock), a planner, a type allocation and a photo extraction.
#pragma once

#include "DZInfo/DZInfoManager.h"
#include "Platform/Power/PowerAssertion.h"
#include "TYHelpers/Clock.h"
#include "TYHelpers/Dependencies.h"
#include "Velmora/Models/Folders/FolderProvider.h"
#include "Velmora/Models/Pipeline/PhotosStep.h"
#include "Velmora/Models/Pipeline/PipelineServices.h"
#include "Velmora/Models/Pipeline/ProjectExpectations.h"
#include "Velmora/Models/Pipeline/ProjectPipeline.h"
#include "Velmora/Models/Pipeline/RenderStep.h"
#include "Velmora/Models/Pipeline/UploadStep.h"
#include "Velmora/Models/Project/Project.h"
#include "Velmora/Models/Project/ProjectServices.h"
#include "Velmora/Models/Uploads/JumpRemote.h"
#include "tests/support/LogCapture.h"
#include "tests/support/MediaFixtures/MediaFixtureWriter.h"
#include "tests/support/TestSupport.h"

#include <fstream>
#include <map>
#include <set>

namespace vlm::test {

// A small movie that reads whole, made once per test program.
inline const std::filesystem::path& finishedMovie() {
    static TempDir dir;
    static const std::filesystem::path movie = [] {
        const auto path = dir / "finished.mp4";
        MediaFixtureSpec spec;
        spec.width = 160;
        spec.height = 90;
        spec.durationSeconds = 1;
        writeMediaFixture(path, spec);
        return path;
    }();
    return movie;
}

class FakeRenderService final : public RenderService {
public:
    enum class Outcome { ok, fail, cutShort };

    QCoro::Task<void> exportRender(std::string name, std::string, std::filesystem::path to, RenderPlan plan,
                                   RenderFormat format, ImageRenderConfig, double timeout,
                                   std::function<void(float)> progress, CancellationToken cancel) override {
        ++calls;
        names.push_back(name);
        formats[plan.renderType().id()] = format;
        timeouts.push_back(timeout);
        ++inFlight;
        maxInFlight = std::max(maxInFlight, inFlight);
        struct Leave {
            int& n;
            ~Leave() { --n; }
        } leave{inFlight};
        const auto id = plan.renderType().id();
        ++started[id];
        startedAt[id].push_back(Dependencies::get<ClockKey>()->monotonicNow());
        if (onAsked)
            onAsked(id);
        const auto duration = takesFor.count(id) ? takesFor[id] : takes;
        if (duration > std::chrono::seconds(0)) {
            auto waiting = Dependencies::get<ClockKey>()->sleep(duration, cancel);
            co_await std::move(waiting);
        }
        cancel.throwIfCancelled();
        const auto outcome = outcomes.count(id) ? outcomes[id] : Outcome::ok;
        if (outcome == Outcome::fail) {
            if (const auto error = errors.find(id); error != errors.end())
                std::rethrow_exception(error->second);
            throw std::runtime_error("render service failed");
        }
        if (failuresLeft[id] > 0) {
            --failuresLeft[id];
            throw std::runtime_error("render service failed");
        }
        if (progress)
            progress(0.5f);
        if (outcome == Outcome::cutShort)
            writeTruncatedCopy(finishedMovie(), to, 0.5);
        else
            std::filesystem::copy_file(finishedMovie(), to, std::filesystem::copy_options::overwrite_existing);
        if (progress)
            progress(1.0f);
    }

    int calls = 0;
    int inFlight = 0;
    int maxInFlight = 0;
    std::vector<std::string> names;
    std::vector<double> timeouts;
    std::map<std::string, RenderFormat> formats;
    std::map<std::string, Outcome> outcomes;
    // What a failing render of a type (id) throws, as the render client gives it; a plain error otherwise.
    std::map<std::string, std::exception_ptr> errors;
    // Renders (by type id) that fail this many times, then succeed.
    std::map<std::string, int> failuresLeft;
    // How many renders of each type were sent, and when.
    std::map<std::string, int> started;
    std::map<std::string, std::vector<Clock::Instant>> startedAt;
    std::chrono::seconds takes{0};
    // Called as each render is asked for, with its type id.
    std::function<void(const std::string&)> onAsked;
    // How long renders of a type take, where it is not `takes`.
    std::map<std::string, std::chrono::seconds> takesFor;
};

// The pipeline's number of renders in flight together for one test, put back after it.
class RendersInFlight {
public:
    explicit RendersInFlight(int renders) : m_before(ProjectPipeline::rendersInFlight()) {
        ProjectPipeline::setRendersInFlight(renders);
    }
    ~RendersInFlight() { ProjectPipeline::setRendersInFlight(m_before); }
    RendersInFlight(const RendersInFlight&) = delete;
    RendersInFlight& operator=(const RendersInFlight&) = delete;

private:
    int m_before;
};

// Writes 20 photos and the marker, as the extractor leaves a complete folder.
class FakeExtraction final : public PhotoExtraction {
public:
    FakeExtraction(std::filesystem::path folder, std::shared_ptr<int> runs) : m_folder(std::move(folder)), m_runs(std::move(runs)) {}
    std::shared_ptr<TYProgress> progress() const override { return m_progress; }
    QCoro::Task<void> extract(bool clearingFolder, int) override {
        ++*m_runs;
        std::error_code ec;
        if (clearingFolder)
            std::filesystem::remove_all(m_folder, ec);
        std::filesystem::create_directories(m_folder);
        for (int i = 0; i < 20; ++i)
            std::ofstream(m_folder / ("photo" + std::to_string(i) + ".jpg")) << "jpg";
        std::ofstream(m_folder / photosGeneratedMarker);
        co_return;
    }

private:
    std::filesystem::path m_folder;
    std::shared_ptr<int> m_runs;
    std::shared_ptr<TYProgress> m_progress = TYProgress::make(0, 0);
};

// The pipeline and the validation as the application has them; the scan only counts, the jump calls do
// nothing unless `remoteJump` sends the deletion and the favourite to the web service as the application does.
class PipelineProjectServices final : public ProjectServices {
public:
    std::unique_ptr<ProjectProcessor> makeProcessor() override { return ProjectPipeline::makeProcessor(); }
    std::vector<ProjectError> problems(const Project& project) override {
        return expectations::problems(project, ProjectExpectations::current());
    }
    QCoro::Task<void> validateTracks(std::shared_ptr<Project>) override {
        ++scans;
        if (scanTakes > std::chrono::seconds(0)) {
            auto waiting = Dependencies::get<ClockKey>()->sleep(scanTakes);
            co_await std::move(waiting);
        }
        scanEnded = Dependencies::get<ClockKey>()->monotonicNow();
    }
    QCoro::Task<void> fetchOrCreateJump(std::shared_ptr<Project>, QUuid, std::string) override { co_return; }
    QCoro::Task<void> destroyJump(QUuid claimId, std::optional<std::string> customerName) override {
        if (!remoteJump)
            co_return;
        auto destroying = vlm::destroyJump(claimId, std::move(customerName));
        co_await std::move(destroying);
    }
    QCoro::Task<void> updateJump(QUuid claimId, bool favourite, std::optional<std::string> comment) override {
        if (!remoteJump)
            co_return;
        auto updating = updateJumpFavourite(claimId, favourite, std::move(comment));
        co_await std::move(updating);
    }
    void captureTraining(std::shared_ptr<Project>) override {}

    int scans = 0;
    // How long the scan takes on the test clock, and when the last one ended.
    std::chrono::seconds scanTakes{0};
    std::optional<Clock::Instant> scanEnded;
    bool remoteJump = false;
};

// Counts the idle-sleep locks held now and taken in all.
class CountingPowerAssertion final : public PowerAssertion {
public:
    struct Hold final : PowerAssertion::Hold {
        explicit Hold(std::shared_ptr<int> held) : m_held(std::move(held)) { ++*m_held; }
        ~Hold() override { --*m_held; }
        std::shared_ptr<int> m_held;
    };
    std::unique_ptr<PowerAssertion::Hold> preventIdleSleep(const std::string& reason) override {
        reasons.push_back(reason);
        if (failure)
            throw std::runtime_error(*failure);
        if (unavailable)
            return nullptr;
        return std::make_unique<Hold>(held);
    }
    std::shared_ptr<int> held = std::make_shared<int>(0);
    std::vector<std::string> reasons;
    bool unavailable = false;
    std::optional<std::string> failure; // thrown when a lock is asked for
};

struct PipelineEnv {
    TempDir dir;
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    std::shared_ptr<PipelineProjectServices> projectServices = std::make_shared<PipelineProjectServices>();
    std::shared_ptr<FakeRenderService> renderer = std::make_shared<FakeRenderService>();
    std::shared_ptr<CountingPowerAssertion> power = std::make_shared<CountingPowerAssertion>();
    std::shared_ptr<DZInfoProvider> dz = std::make_shared<DummyDZInfo>();
    std::shared_ptr<int> extractions = std::make_shared<int>(0);
    std::shared_ptr<int> allocations = std::make_shared<int>(0);
    // Render types (ids) whose plan comes out without video steps; every other plan has one step of 1 s.
    std::shared_ptr<std::set<std::string>> emptyPlans = std::make_shared<std::set<std::string>>();
    // What the plans of a render type (id) are made of; a type not named here gets one freefall step of 1 s
    // with its source sound.
    struct FakePlan {
        std::vector<std::pair<ClipType, double>> steps; // each clip's type and seconds, one after another
        bool sourceSound = true;
        bool music = false;
        std::filesystem::path file = "/footage/clip.mp4"; // the clips' file
    };
    std::shared_ptr<std::map<std::string, FakePlan>> plans = std::make_shared<std::map<std::string, FakePlan>>();
    std::shared_ptr<PipelineServices> services = [this] {
        auto s = std::make_shared<PipelineServices>();
        s->renderService = renderer;
        s->planRender = [empty = emptyPlans, shapes = plans](Perspectives, PlanRequest request,
                                                             std::shared_ptr<MusicSourcePicker>,
                                                             std::shared_ptr<DropzoneDisplayDetails> dropzone)
            -> QCoro::Task<RenderPlan> {
            FakePlan shape{{{ClipType::freefall, 1.0}}};
            if (const auto it = shapes->find(request.renderType.id()); it != shapes->end())
                shape = it->second;
            if (empty->count(request.renderType.id()))
                shape.steps.clear();
            std::vector<CalculatedVideoStep> steps;
            double at = 0;
            for (const auto& [type, seconds] : shape.steps) {
                CalculatedVideoStep step;
                step.clip = std::make_shared<RenderClip>(QUrl::fromLocalFile(QString::fromStdString(shape.file.string())), type,
                                                         MediaTime::seconds(seconds), std::nullopt, std::nullopt,
                                                         std::nullopt, std::nullopt);
                step.sourceRange = MediaTimeRange::secondsFromTo(0, seconds);
                step.destinationMainRange = MediaTimeRange::secondsFromTo(at, at + seconds);
                step.needsSourceAudio = shape.sourceSound;
                steps.push_back(step);
                at += seconds;
            }
            std::optional<MusicSource> music;
            if (shape.music) {
                music.emplace();
                music->url = QUrl::fromLocalFile("/music/track.m4a");
                music->sourceRange = MediaTimeRange::secondsFromTo(0, at);
            }
            std::vector<AudioInstruction> sourceSound;
            sourceSound.push_back(AudioInstruction::fixed(shape.sourceSound ? 1.0f : 0.0f, MediaTime::zero()));
            // The music plays over the whole edit.
            co_return RenderPlan(std::move(steps), std::nullopt, MediaTime::zero(), MediaTime::zero(), std::move(music),
                                 std::vector<AudioInstruction>{AudioInstruction::ramp(
                                     1.0f, 1.0f, MediaTimeRange::secondsFromTo(0, std::max(at, 0.1)))},
                                 std::move(sourceSound), dropzone, request.renderType);
        };
        auto allocations = this->allocations;
        s->allocateTypes = [allocations](VideoSourcesRef, std::function<void(std::shared_ptr<TYProgress>)>,
                                         CancellationToken) -> QCoro::Task<void> {
            ++*allocations;
            co_return;
        };
        auto runs = extractions;
        s->photoExtraction = [runs](ClipList, std::optional<ImageRenderConfig>, std::filesystem::path folder) {
            return std::make_shared<FakeExtraction>(std::move(folder), runs);
        };
        return s;
    }();
    Dependencies::Override<ClockKey> clockOverride{clock};
    Dependencies::Override<ProjectServicesKey> projectServicesOverride{projectServices};
    Dependencies::Override<PipelineServicesKey> servicesOverride{services};
    Dependencies::Override<PowerAssertionKey> powerOverride{power};
    Dependencies::Override<DZInfoProviderKey> dzOverride{dz};
    Dependencies::Override<ProjectFolderProviderKey> folderOverride{
        std::make_shared<FixedFolderProvider>(dir.path() / "projects2")};
    LogCapture log;

    // A project of the given cameras (no clips), with or without a booking; processing not started.
    ProjectRef makeProject(std::vector<CameraType> cameras = {CameraType::videographer},
                           std::optional<Booking> booking = std::nullopt) {
        VideoSources::SourceList list;
        for (auto camera : cameras)
            list.push_back(VideoMediaSource::make(camera, {}));
        return Project::make(VideoSources::make(list), nullptr, "Jump", std::move(booking));
    }
    static std::shared_ptr<ProjectPipeline> pipeline(const ProjectRef& p) { return ProjectPipeline::of(*p); }
    // A videographer's project whose processing has run until its sequence ended.
    ProjectRef processedProject() {
        auto p = makeProject();
        p->startProcessingIfNeeded();
        settle(p);
        return p;
    }
    static std::vector<std::string> statuses(const ProjectRef& p) {
        std::vector<std::string> out;
        for (const auto& s : pipeline(p)->processSteps())
            out.push_back(statusDescription(s->status()));
        return out;
    }
    // Runs what is due now and the event loop's queued work until the project's sequence has ended.
    void settle(const ProjectRef& p) {
        clock->advance(std::chrono::milliseconds(0));
        spinUntil([&] { return !pipeline(p)->hasSequentialProcessingTask(); });
        processEvents();
    }
    // Moves the clock on in steps while the project's sequence runs, letting each render that takes time start
    // first (work resumed from worker threads comes back through the event loop).
    void drive(const ProjectRef& p, std::chrono::seconds step, int maxSteps = 60) {
        for (int i = 0; i < maxSteps && pipeline(p)->hasSequentialProcessingTask(); ++i) {
            spinUntil([&] { return renderer->inFlight > 0 || !pipeline(p)->hasSequentialProcessingTask(); });
            clock->advance(step);
            processEvents();
        }
        settle(p);
    }
    bool logged(const std::string& text) const { return log.count(text) > 0; }
    bool loggedContaining(const std::string& part) const {
        for (const auto& t : log.texts())
            if (t.find(part) != std::string::npos)
                return true;
        return false;
    }
};

inline Booking namedBooking(const std::string& name = "Ada Lovelace") {
    Booking b;
    b.id = 7;
    b.name = name;
    b.link = "lnk";
    return b;
}

} // namespace vlm::test
