// Recording stand-ins for what a project needs of the pipeline, the web service and the training capture,
// a log recorder, and a fixture writer for project files.
#pragma once

#include "Platform/Log/Log.h"
#include "TYHelpers/Clock.h"
#include "TYHelpers/Dependencies.h"
#include "TYHelpers/TYProgress.h"
#include "Velmora/Models/Folders/FolderProvider.h"
#include "Velmora/Models/Project/Project.h"
#include "Velmora/Models/Project/ProjectServices.h"
#include "tests/support/TestSupport.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace vlm::test {

// A step whose state is whatever was set last. It begins as ready unless the test passes another
// status, and setStatus drops the UUID it is given. runProgress hands out the public progress
// member, which is null until a test fills it.
class FakeStep : public ProcessStep {
public:
    explicit FakeStep(ProcessStepType type, StepStatus status = StepStatus::ready()) : m_type(type), m_status(status) {}
    ProcessStepType type() const override { return m_type; }
    StepStatus status() const override { return m_status; }
    void setStatus(StepStatus status, std::optional<QUuid>) override { m_status = status; }
    std::shared_ptr<TYProgress> runProgress() const override { return progress; }

    std::shared_ptr<TYProgress> progress;

private:
    ProcessStepType m_type;
    StepStatus m_status;
};

// Records every call; with a project it starts a "sequence" that stays until finished or cancelled.
class FakeProcessor final : public ProjectProcessor {
public:
    // Held by shared pointer, so the record can still be read after the processor that wrote it
    // has been destroyed.
    struct Log {
        std::vector<std::string> calls;
        std::vector<std::pair<ProcessStepType, std::string>> restarts;
        // Restarts begun and not ended yet (one goes on after its caller has gone, as it does in the
        // product).
        int restartsUnderWay = 0;
    };
    explicit FakeProcessor(std::shared_ptr<Log> log) : m_log(std::move(log)) {}

    // Kept as a weak pointer, so the processor does not keep its project alive. start, restart and
    // renderTypesChanged look at whether it has expired.
    void setProject(std::weak_ptr<Project> project) override {
        m_project = project;
        m_log->calls.push_back("setProject");
    }
    // The order of this list matters: restart resets the named step and those after it. A second
    // call would append the same types again.
    void addProcessSteps() override {
        m_log->calls.push_back("addProcessSteps");
        for (auto type : {ProcessStepType::findBooking, ProcessStepType::analyse, ProcessStepType::photos,
                          ProcessStepType::render, ProcessStepType::upload})
            steps.push_back(std::make_unique<FakeStep>(type));
    }
    bool hasSequentialProcessingTask() const override { return running; }
    // Once the project has gone this leaves no "start" in the record and does not set running.
    void startSequentialProcessing() override {
        if (m_project.expired())
            return;
        m_log->calls.push_back("start");
        running = true;
    }
    // Runs as a coroutine: the call is recorded and the steps are reset before the first
    // suspension, and running is set only after the fetch has ended.
    QCoro::Task<void> restart(ProcessStepType from, std::string reason) override {
        // Lives in the coroutine's frame, so the count drops when the restart ends, by return or
        // by exception, and also when a suspended frame is destroyed. It holds the log itself and
        // so does not need the processor for that.
        struct UnderWay {
            std::shared_ptr<Log> log;
            explicit UnderWay(std::shared_ptr<Log> l) : log(std::move(l)) { ++log->restartsUnderWay; }
            ~UnderWay() { --log->restartsUnderWay; }
        } underWay{m_log};
        m_log->restarts.emplace_back(from, reason);
        m_log->calls.push_back("restart " + processStepType::name(from) + ": " + reason);
        // Turns true at the first step of the given type and stays true. From photos, for example,
        // photos, render and upload become ready while findBooking and analyse keep their status.
        // From upload, only upload changes, to waitingForUpload.
        bool reset = false;
        for (auto& step : steps) {
            reset = reset || step->type() == from;
            if (reset)
                step->setStatus(from == ProcessStepType::upload ? StepStatus::waitingForUpload() : StepStatus::ready(),
                                std::nullopt);
        }
        // The comparison relies on the declared order of the enum. The strong pointer p keeps the
        // project alive during the fetch and is released at the end of this block, before the
        // expiry check below.
        if (auto p = m_project.lock(); p && (from <= ProcessStepType::render)) {
            auto fetch = p->fetchRenderedInfo(true, reason);
            auto info = co_await std::move(fetch);
            (void)info;
        }
        running = !m_project.expired();
    }
    // Leaves the step statuses and restartsUnderWay as they are; a restart that is suspended at
    // this point still goes on.
    void cancel() override {
        m_log->calls.push_back("cancel");
        running = false;
    }
    // The first failed step decides. If render and upload have both failed, render comes first and
    // the result is true; if only upload has failed, it is false.
    bool hasFailedStep() const override {
        for (const auto& s : steps)
            if (s->status() == StepStatus::failed())
                return s->type() != ProcessStepType::upload;
        return false;
    }
    // True for an empty list, so it also holds before addProcessSteps has run.
    bool allStepsDone() const override {
        return std::all_of(steps.begin(), steps.end(), [](const auto& s) { return s->status() == StepStatus::done(); });
    }
    bool renderTypesChanged() const override { return !m_project.expired() && renderTypesDiffer; }
    // The pointer belongs to steps and must not outlive the processor. It is null when no step has
    // the type, as before addProcessSteps.
    ProcessStep* firstStep(ProcessStepType type) const override {
        for (const auto& s : steps)
            if (s->type() == type)
                return s.get();
        return nullptr;
    }

    bool running = false;
    bool renderTypesDiffer = false;
    std::vector<std::unique_ptr<FakeStep>> steps;

private:
    std::shared_ptr<Log> m_log;
    std::weak_ptr<Project> m_project;
};

class FakeServices final : public ProjectServices {
public:
    std::unique_ptr<ProjectProcessor> makeProcessor() override {
        auto p = std::make_unique<FakeProcessor>(processorLog);
        // Only a raw pointer is kept, since the caller owns the processor. It stays valid while
        // the caller's unique_ptr holds the object, so a test must keep that owner alive while it
        // uses the entry.
        processors.push_back(p.get());
        return p;
    }
    // Three sources in order of precedence: the fixed list, the test's function, and a default
    // that reports only a missing booking. The run is counted whichever one answers.
    std::vector<ProjectError> problems(const Project& project) override {
        ++problemRuns;
        if (fixedProblems)
            return *fixedProblems;
        if (problemsOf)
            return problemsOf(project);
        std::vector<ProjectError> errors;
        if (!project.booking())
            errors.push_back(ProjectError::plain(ProjectError::Case::noBooking));
        return errors;
    }
    // Stays suspended until the registered clock has moved ten seconds, so a test can act in the
    // middle of a scan. scans counts the starts and scansFinished the ends; they differ while a
    // scan is under way.
    QCoro::Task<void> validateTracks(std::shared_ptr<Project>) override {
        ++scans;
        auto clock = Dependencies::get<ClockKey>();
        auto wait = clock->sleep(std::chrono::seconds(10));
        co_await std::move(wait);
        ++scansFinished;
    }
    QCoro::Task<void> fetchOrCreateJump(std::shared_ptr<Project>, QUuid claimId, std::string) override {
        jumpCalls.push_back("fetchOrCreate " + uuidText(claimId));
        // Thrown after the call was recorded, so failed attempts show up in jumpCalls too. As this
        // is a coroutine, the exception reaches whoever awaits the task, not the code that merely
        // calls the function.
        if (failJumps)
            throw std::runtime_error("offline");
        co_return;
    }
    QCoro::Task<void> destroyJump(QUuid claimId, std::optional<std::string>) override {
        jumpCalls.push_back("destroy " + uuidText(claimId));
        // With zero the task does not suspend at all. Otherwise the wait comes before the failure
        // check, so failJumps is read when the wait ends and may be changed meanwhile.
        if (destroyTakes > std::chrono::seconds(0)) {
            auto wait = Dependencies::get<ClockKey>()->sleep(destroyTakes);
            co_await std::move(wait);
        }
        if (failJumps)
            throw std::runtime_error("offline");
        co_return;
    }
    QCoro::Task<void> updateJump(QUuid claimId, bool favourite, std::optional<std::string> comment) override {
        // The flag is written as 1 or 0 and a missing comment as a dash, so a favourite without
        // comment ends in " 1 -". This call does not look at failJumps.
        jumpCalls.push_back("update " + uuidText(claimId) + " " + std::to_string(favourite) + " " +
                            comment.value_or("-"));
        co_return;
    }
    void captureTraining(std::shared_ptr<Project> project) override { captures.push_back(project->id()); }
    QCoro::Task<void> reallocateTypes(std::shared_ptr<VideoSources> sources) override {
        // Holding the shared pointer keeps the sources alive for later checks. The allocate
        // function then runs on the same object, so its changes are visible through this entry.
        reallocations.push_back(sources);
        if (allocate)
            allocate(*sources);
        co_return;
    }

    // One log for every processor made here, so calls of several projects stand in a single list
    // in the order they happened.
    std::shared_ptr<FakeProcessor::Log> processorLog = std::make_shared<FakeProcessor::Log>();
    std::vector<FakeProcessor*> processors;
    // An empty list that is set means no problems at all; only an unset optional falls through to
    // problemsOf or the default.
    std::optional<std::vector<ProjectError>> fixedProblems;
    // The real checks, for tests that need them.
    std::function<std::vector<ProjectError>(const Project&)> problemsOf;
    int problemRuns = 0;
    int scans = 0;
    int scansFinished = 0;
    bool failJumps = false;
    std::chrono::seconds destroyTakes{0}; // on the test clock
    std::vector<std::string> jumpCalls;
    std::vector<QUuid> captures;
    std::vector<std::shared_ptr<VideoSources>> reallocations;
    // What the allocation does to the clips (nothing unless set).
    std::function<void(VideoSources&)> allocate;
};

class RecordingLogger final : public log::Logger {
public:
    void write(const log::Message& m) override {
        std::lock_guard lock(mutex);
        lines.push_back(m.text);
        flags.push_back(m.flag);
    }
    std::vector<std::string> take() {
        // Flushes before locking: delivery goes through write, which takes the same mutex, so
        // flushing with it held could block for ever.
        log::Dispatcher::shared().flush();
        std::lock_guard lock(mutex);
        // Cleared together with lines, so that equal indexes in both vectors go on belonging to
        // the same message.
        flags.clear();
        return std::exchange(lines, {});
    }
    // Compares whole lines and empties the record through take, whether or not it finds a match. A
    // test that wants to check several lines of one action must call take once and search the
    // result.
    bool contains(const std::string& text) {
        for (const auto& l : take())
            if (l == text)
                return true;
        return false;
    }
    std::mutex mutex;
    std::vector<std::string> lines;
    std::vector<unsigned> flags;
};

// A projects folder, a test clock and the recording services for one test.
struct ProjectEnv {
    // Members are destroyed in reverse order, so the overrides go first and this folder last. The
    // overrides also need clock, services and dir to be built before them.
    TempDir dir;
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    std::shared_ptr<FakeServices> services = std::make_shared<FakeServices>();
    std::shared_ptr<RecordingLogger> logger = std::make_shared<RecordingLogger>();
    Dependencies::Override<ClockKey> clockOverride{clock};
    Dependencies::Override<ProjectServicesKey> servicesOverride{services};
    Dependencies::Override<ProjectFolderProviderKey> folderOverride{
        std::make_shared<FixedFolderProvider>(dir.path() / "projects2")};

    ProjectEnv() { log::Dispatcher::shared().addLogger(logger, log::Level::all); }
    // Runs before any member is destroyed, so the dispatcher lets go of the logger while the whole
    // environment still exists.
    ~ProjectEnv() { log::Dispatcher::shared().removeLogger(logger); }

    std::filesystem::path projects() const { return dir.path() / "projects2"; }
    // Index 0 is the first processor made. at throws when there is none, and the reference is good
    // only while its owner lives.
    FakeProcessor& processor(std::size_t i = 0) { return *services->processors.at(i); }
    // Runs timers due now and the main loop's queued work.
    void settle() {
        // Timers go first, so that work they post to the main loop is run by the next line.
        clock->advance(std::chrono::milliseconds(0));
        processEvents();
    }
};

// A project file with every required key and the optional ones the test adds.
inline nlohmann::json minimalProjectJson(const std::string& id = "0E5B7A44-1C2D-4E3F-8A9B-0C1D2E3F7F3A") {
    // The dates in these fixtures count seconds since 2001. A fraction such as .25 is exact in
    // binary, so tests can compare it with plain equality.
    return {{"id", id},
            {"version", 2},
            {"created", 787520000.25},
            {"renderedInfo", nullptr},
            {"stillsSources", {{"source", nullptr}, {"deletedPhotos", nlohmann::json::array()}}},
            {"approved", false}};
}

// Video sources without clips, one per camera, each with an optional QR card.
inline VideoSourcesRef videoSources(const std::vector<std::pair<CameraType, std::optional<QRInfo>>>& cameras) {
    VideoSources::SourceList list;
    for (const auto& [type, qr] : cameras) {
        auto source = VideoMediaSource::make(type, {});
        if (qr)
            source->setQrInfo(qr);
        list.push_back(source);
    }
    return VideoSources::make(list);
}

// What case tables hold as footage, made here rather than by {}: GCC 12's optimiser took {}-made camera sets
// for uninitialised where a table was destroyed.
inline SourceTypes sourceTypes(std::set<CameraType> cameras, bool manualStills = false) {
    SourceTypes types;
    types.cameraTypes = std::move(cameras);
    types.hasManualStills = manualStills;
    return types;
}

inline QRInfo qr(const std::string& link, CameraType type = CameraType::handcam) { return QRInfo{type, std::nullopt, link}; }

inline Booking booking(std::int64_t id, const std::string& name = "Ada Lovelace", const std::string& link = "lnk") {
    Booking b;
    b.id = id;
    b.name = name;
    b.link = link;
    return b;
}

} // namespace vlm::test
