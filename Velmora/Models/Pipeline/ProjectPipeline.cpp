/*
 * Takes one project through its steps in order: booking, analysis, photos, one render per render
 * type, upload. startSequentialProcessing posts a Sequence to the event loop, and its loop asks
 * nextStep for work until there is none, handing renders to runRenders when they may run side by
 * side. The statuses of the steps in m_steps decide what comes next, so work is repeated by
 * resetting a step and starting again. Movies made without music are tracked in m_remakeOnceEnded
 * and m_remakes and are made again the same way. Two timers bring the pipeline back after it has
 * gone quiet: one for a retry at a known time, one for steps that wait for a condition.
 */
#include "Velmora/Models/Pipeline/ProjectPipeline.h"

#include "Platform/Log/Log.h"
#include "Platform/Power/PowerAssertion.h"
#include "TYHelpers/Build.h"
#include "TYHelpers/Dependencies.h"
#include "TYHelpers/LogTime.h"
#include "TYHelpers/MainThread.h"
#include "Music/MusicDownloader.h"
#include "Music/MusicSelector.h"
#include "TYObserver/TYObserver.h"
#include "VLMAPI/JsonCoding.h"
#include "Velmora/Models/Pipeline/AnalyseStep.h"
#include "Velmora/Models/Pipeline/FindBookingStep.h"
#include "Velmora/Models/Pipeline/PhotosStep.h"
#include "Velmora/Models/Pipeline/RenderStep.h"
#include "Velmora/Models/Pipeline/UploadStep.h"
#include "Velmora/Models/Project/Project.h"

#include <algorithm>
#include <set>

namespace vlm {

namespace {

// What the project holds: forwards every call and stops the pipeline when the project goes.
class PipelineHandle final : public ProjectProcessor {
public:
    explicit PipelineHandle(std::shared_ptr<ProjectPipeline> pipeline) : m_pipeline(std::move(pipeline)) {}
    // A sequence at work holds the pipeline by shared_ptr, so letting go of m_pipeline alone would
    // leave it running after the project.
    ~PipelineHandle() override { m_pipeline->cancel(); }

    void setProject(std::weak_ptr<Project> project) override { m_pipeline->setProject(std::move(project)); }
    void addProcessSteps() override { m_pipeline->addProcessSteps(); }
    bool hasSequentialProcessingTask() const override { return m_pipeline->hasSequentialProcessingTask(); }
    void startSequentialProcessing() override { m_pipeline->startSequentialProcessing(); }
    QCoro::Task<void> restart(ProcessStepType from, std::string reason) override {
        return m_pipeline->restart(from, std::move(reason));
    }
    void cancel() override { m_pipeline->cancel(); }
    bool hasFailedStep() const override { return m_pipeline->hasFailedStep(); }
    bool allStepsDone() const override { return m_pipeline->allStepsDone(); }
    bool renderTypesChanged() const override { return m_pipeline->renderTypesChanged(); }
    ProcessStep* firstStep(ProcessStepType type) const override { return m_pipeline->firstStep(type); }

    const std::shared_ptr<ProjectPipeline>& pipeline() const { return m_pipeline; }

private:
    std::shared_ptr<ProjectPipeline> m_pipeline;
};

// A set, so that renderTypesChanged compares without regard to order or repeats: {a, b} equals {b,
// a}.
std::set<std::string> typeIds(const std::vector<RenderType>& types) {
    std::set<std::string> ids;
    for (const auto& t : types)
        ids.insert(t.id());
    return ids;
}

} // namespace

// The pipeline has to live in a shared_ptr, because its coroutines and callbacks use
// shared_from_this and weak_from_this.
std::unique_ptr<ProjectProcessor> ProjectPipeline::makeProcessor() {
    return std::make_unique<PipelineHandle>(std::make_shared<ProjectPipeline>());
}

// Null when the project's processor is something other than PipelineHandle, so callers have to
// check.
std::shared_ptr<ProjectPipeline> ProjectPipeline::of(const Project& project) {
    if (auto* handle = dynamic_cast<PipelineHandle*>(&project.processor()))
        return handle->pipeline();
    return nullptr;
}

ProjectPipeline::~ProjectPipeline() = default;

// The handle cancels the pipeline while the project is being destroyed, when a weak pointer to it
// no longer locks; the log line then gets the fallback text.
std::string ProjectPipeline::projectLabel() const {
    const auto p = project();
    return p ? uuidText(p->id()) : std::string("-deallocated-");
}

// Needs setProject first. The order of the pushes is the order nextStep walks, so upload has to
// come last. It appends without clearing, so it is meant for one call per pipeline.
void ProjectPipeline::addProcessSteps() {
    const auto p = project();
    if (!p) {
        VLM_LOGE("Trying to addProcessSteps with nil project");
        return;
    }
    m_steps.push_back(std::make_shared<FindBookingStep>(p));
    m_steps.push_back(std::make_shared<AnalyseStep>(p));
    m_steps.push_back(std::make_shared<PhotosStep>(p));
    // Without render types yet, no render step is made here; updateRenderSteps puts them in once
    // the project has some.
    if (const auto types = p->renderTypes())
        for (const auto& type : *types)
            m_steps.push_back(std::make_shared<RenderStep>(p, type));
    m_steps.push_back(std::make_shared<UploadStep>(p));
    // The pipeline owns the observer, so a strong pointer in the callback would keep both alive
    // for good.
    std::weak_ptr<ProjectPipeline> weak = weak_from_this();
    m_musicObserver = TYObserver::make(MusicDownloader::libraryChangedNotification, nullptr, [weak](const Notification&) {
        if (auto self = weak.lock())
            self->musicLibraryChanged();
    });
}

namespace {

// An entry whose step is gone locks to null and so matches no live step; `step` itself must not be
// null.
bool holds(const std::vector<std::weak_ptr<RenderStep>>& list, const std::shared_ptr<RenderStep>& step) {
    return std::any_of(list.begin(), list.end(), [&](const auto& weak) { return weak.lock() == step; });
}

// Takes `step` out of `list`, with the entries of steps that are gone; whether it was there.
bool takeOut(std::vector<std::weak_ptr<RenderStep>>& list, const std::shared_ptr<RenderStep>& step) {
    // Read before the erase, which removes the very entry it looks for.
    const bool held = holds(list, step);
    std::erase_if(list, [&](const auto& weak) {
        const auto s = weak.lock();
        return !s || s == step;
    });
    return held;
}

} // namespace

// Sorts the renders that new music could change: those done without music are reset now, those
// running are only marked, and renderEnded decides about them when they end. An approved project
// keeps the movies it has.
void ProjectPipeline::musicLibraryChanged() {
    const auto p = project();
    if (!p || p->deleted() || p->approved() || !p->renderedInfo())
        return;
    std::vector<std::shared_ptr<RenderStep>> made;
    std::vector<std::shared_ptr<RenderStep>> atWork;
    for (const auto& step : renderSteps()) {
        if (step->status() == StepStatus::running())
            atWork.push_back(step);
        else if (step->status() == StepStatus::done() && p->renderedInfo()->madeWithoutMusic(step->renderType()))
            made.push_back(step);
    }
    if (made.empty() && atWork.empty())
        return;
    const auto keys = p->renderedInfo()->musicProvider->files().playableKeys();
    // Without new music a new try would make the same movie again.
    if (keys.empty() || keys == m_musicTried)
        return;
    // Stored before anything is reset or marked, so a second notice with the same tracks, {A, B}
    // after {A, B}, ends above. The comparison is plain inequality, so a track that went away
    // passes too.
    m_musicTried = keys;
    // A render at work was planned before these tracks came: it may end without them.
    for (const auto& step : atWork)
        if (!holds(m_remakeOnceEnded, step)) {
            VLM_LOGI("Music has come while " + step->title() + " of " + projectLabel() +
                     " is made: made again with it if it ends without");
            m_remakeOnceEnded.push_back(step);
        }
    for (const auto& step : made)
        remakeWithMusic(step);
    // A sequence at work asks nextStep again after its present step and meets the reset renders
    // there. Starting another would cancel it for nothing. Renders that were only marked need no
    // start, as they are running.
    if (!made.empty() && !m_sequence)
        startSequentialProcessing();
}

void ProjectPipeline::remakeWithMusic(const std::shared_ptr<RenderStep>& step) {
    VLM_LOGI("Music has come: " + step->title() + " of " + projectLabel() + " is made again with it");
    // The reset is started and not waited for. The lambda captures nothing and takes the step by
    // value, so the step lives in the coroutine's frame until the reset is over, even if m_steps
    // drops it meanwhile.
    [](std::shared_ptr<RenderStep> s) -> QCoro::Task<void> {
        auto resetting = s->reset();
        co_await std::move(resetting);
    }(step);
    // Being listed here is what keeps remakingWithMusic true until renderEnded sees the step done
    // or failed.
    if (!holds(m_remakes, step))
        m_remakes.push_back(step);
}

namespace {

// Whether the library has a track that the movie's music fits in, as the planner's choice goes (one longer than
// the seconds it needed); any track when they are not known.
bool hasFittingTrack(const MusicFiles& files, std::optional<double> seconds) {
    auto playable = files.loadAll();
    const auto keys = files.playableKeys(playable);
    // A track without a file key cannot be matched against the playable ones, so it is dropped
    // like one that is not playable.
    std::erase_if(playable, [&](const MusicVariant& variant) {
        const auto key = variant.fileKey();
        return !key || !keys.contains(*key);
    });
    if (!seconds)
        return !playable.empty();
    // Only whether a track comes back matters here, not which one.
    return MusicSelector(QUuid()).select(MusicLibrary::grouped(playable), {}, std::nullopt,
                                         MediaTimeRange::seconds(0, *seconds)).has_value();
}

} // namespace

// Runs once per pipeline, from startSequentialProcessing and before the sequence is made. It
// therefore starts nothing itself: the sequence about to begin takes up the renders reset here.
void ProjectPipeline::remakeWithMusicAtStart() {
    const auto p = project();
    if (!p || p->deleted() || p->approved() || !p->renderedInfo() || p->renderedInfo()->rendersWithoutMusic.empty())
        return;
    // The record is read afresh for each step: a reset may replace it.
    const auto provider = p->renderedInfo()->musicProvider;
    const auto& files = provider->files();
    for (const auto& step : renderSteps()) {
        if (step->status() != StepStatus::done() || !p->renderedInfo() ||
            !p->renderedInfo()->madeWithoutMusic(step->renderType()))
            continue;
        const auto seconds = p->renderedInfo()->musicSecondsNeeded(step->renderType());
        if (!hasFittingTrack(files, seconds)) {
            VLM_LOGI("Start: " + step->title() + " of " + projectLabel() +
                     " was made without music and the library has no track long enough for it");
            continue;
        }
        VLM_LOGI("Start: " + step->title() + " of " + projectLabel() +
                 " was made without music and the library has a track for it");
        remakeWithMusic(step);
    }
    // A word from the library with these same tracks has nothing more to make.
    m_musicTried = files.playableKeys();
}

// Called after every run of a render, by the sequence loop or by runRender. The mark in
// m_remakeOnceEnded is taken whatever the outcome, since it concerned this run alone.
void ProjectPipeline::renderEnded(const std::shared_ptr<RenderStep>& step) {
    const bool marked = takeOut(m_remakeOnceEnded, step);
    const auto status = step->status();
    // A render that is to try again stays in m_remakes, so the remake still counts as under way.
    // This has to come before the remakeWithMusic call below, which enters the step anew; the
    // other way round that entry would be lost.
    if (status == StepStatus::done() || status == StepStatus::failed())
        takeOut(m_remakes, step);
    if (!marked || !(status == StepStatus::done()))
        return;
    // Made again unless the jump was approved meanwhile: its movie without music is then the customer's.
    const auto p = project();
    if (!p || p->deleted() || p->approved() || !p->renderedInfo() || !p->renderedInfo()->madeWithoutMusic(step->renderType()))
        return;
    remakeWithMusic(step);
}

// A render counts from the moment it is marked, even while its first run without the new music is
// still going, until it is done or failed.
bool ProjectPipeline::remakingWithMusic() const {
    for (const auto& step : renderSteps()) {
        const auto kind = step->status().kind();
        if ((holds(m_remakeOnceEnded, step) || holds(m_remakes, step)) && kind != StepStatus::Case::done &&
            kind != StepStatus::Case::failed)
            return true;
    }
    return false;
}

void ProjectPipeline::startSequentialProcessing() {
    if (Build::isPreview())
        return;
    const auto p = project();
    if (!p)
        return;
    // A deleted project's processing is over for good, whoever asks.
    if (p->deleted())
        return;
    // The flag belongs to the pipeline, not to a sequence: later starts skip the check, and tracks
    // that come afterwards are reported by the observer.
    if (!m_startChecked) {
        m_startChecked = true;
        remakeWithMusicAtStart();
    }
    // This only raises a flag that the old sequence reads between steps. The step it is in runs to
    // its end.
    if (m_sequence)
        m_sequence->cancel.cancel();
    auto sequence = std::make_shared<Sequence>();
    // Set before the post, so that checks of m_sequence see a sequence from now on, and the one
    // replaced finds in endSequence that it is no longer the current one.
    m_sequence = sequence;
    // The sequence starts from the event loop, as a new task does: a start that is replaced or cancelled before
    // then never runs a step, and the caller's own work finishes first.
    std::weak_ptr<ProjectPipeline> weak = weak_from_this();
    postToMain([weak, sequence] {
        auto self = weak.lock();
        if (!self)
            return;
        // Goes through endSequence instead of just returning: m_sequence would otherwise stay set,
        // and the callers that start only when it is empty would never start again.
        if (sequence->cancel.isCancelled()) {
            self->endSequence(sequence);
            return;
        }
        runSequence(self, sequence);
    });
}

// Static, with both pointers taken by value, so the coroutine's frame keeps the pipeline and the
// sequence alive across its waits.
QCoro::Task<void> ProjectPipeline::runSequence(std::shared_ptr<ProjectPipeline> self, std::shared_ptr<Sequence> sequence) {
    try {
        auto processing = self->processSequentialTasks(sequence);
        co_await std::move(processing);
    } catch (const std::exception& e) {
        // An exception ends this sequence but must not skip endSequence, which frees m_sequence
        // for the next start.
        VLM_LOGE("Processing Failed: " + self->projectLabel() + ", " + e.what());
    }
    self->endSequence(sequence);
}

// A replaced sequence leaves m_sequence to its successor. One that was cancelled without a
// successor starts a new one if a step is still ready, queued or retrying;
// startSequentialProcessing turns that down when the project is gone or deleted. One that ended by
// itself had nothing left to run, so it starts nothing.
void ProjectPipeline::endSequence(const std::shared_ptr<Sequence>& sequence) {
    if (m_sequence != sequence)
        return;
    m_sequence.reset();
    if (!sequence->cancel.isCancelled())
        return;
    const bool remaining = std::any_of(m_steps.begin(), m_steps.end(), [](const PipelineStepRef& s) {
        const auto k = s->status().kind();
        return k == StepStatus::Case::retrying || k == StepStatus::Case::ready || k == StepStatus::Case::queued;
    });
    if (remaining)
        startSequentialProcessing();
}

// One step per turn, with nextStep asked afresh each time, because a step that ran may have
// changed the status of others or the list itself. Cancelling is noticed here, between steps, and
// the summary is written either way.
QCoro::Task<void> ProjectPipeline::processSequentialTasks(std::shared_ptr<Sequence> sequence) {
    auto self = shared_from_this();
    // Held for the whole sequence and released on every way out of it; none without logind.
    const auto awake = Dependencies::get<PowerAssertionKey>()->preventIdleSleep("VLM Project Processing");
    const auto clock = Dependencies::get<ClockKey>();
    while (true) {
        auto step = nextStep();
        if (!step || sequence->cancel.isCancelled())
            break;
        const auto status = step->status();
        if (status.kind() == StepStatus::Case::retrying && status.nextTry() > clock->now())
            continue;
        // With a limit of 1 a render goes down the plain path like any other step. With any other
        // limit runRenders takes this one and the renders that can start beside it, and returns
        // when none is at work.
        if (step->type() == ProcessStepType::render && rendersInFlight() != 1) {
            auto rendering = runRenders(sequence, step);
            co_await std::move(rendering);
        } else {
            if (status.kind() == StepStatus::Case::retrying)
                logRetry(*step);
            auto running = logTimeAsync("Step: " + step->title(), step->run());
            co_await std::move(running);
            // Only the plain path needs this call: runRender makes it for each render of a round.
            if (step->type() == ProcessStepType::render)
                renderEnded(std::static_pointer_cast<RenderStep>(step));
        }
        // A render that found it cannot be made takes its type away.
        if (renderTypesChanged())
            updateRenderSteps();
        if (auto p = project())
            p->recomputeProblems();
    }
    writeSummary(sequence->cancel.isCancelled());
}

namespace {
int g_rendersInFlight = ProjectPipeline::allRenders;
} // namespace

int ProjectPipeline::rendersInFlight() { return g_rendersInFlight; }

// 0 means no limit, since runRenders tests for limit > 0; 3 lets three renders work together, and
// -2 becomes 0. It holds for all pipelines of the process, and a round already at work keeps the
// limit it read at its start.
void ProjectPipeline::setRendersInFlight(int renders) { g_rendersInFlight = std::max(0, renders); }

void ProjectPipeline::logRetry(const PipelineStep& step) {
    VLM_LOGW("Retrying " + step.title() + ". Attempt #" + std::to_string(step.status().attempt()));
}

// The renders one sequence has at work together. They share one permit of the process-wide render limit, and
// only one jump at a time has its renders in flight together.
struct ProjectPipeline::RenderRound {
    std::shared_ptr<SharedPermit> permit =
        std::make_shared<SharedPermit>(stepSemaphores::render(), &stepSemaphores::renderRounds());
    std::vector<PipelineStepRef> atWork;
    // Signalled when a render ends or a retry falls due; counts, so a signal before the wait is not lost.
    AsyncSemaphore wake{0};
};

// One render of a round, from its start to the freeing of its place. `step` has to be a render
// step, as the cast relies on it.
QCoro::Task<void> ProjectPipeline::runRender(std::shared_ptr<ProjectPipeline> self, PipelineStepRef step,
                                             std::shared_ptr<RenderRound> round) {
    auto running = logTimeAsync("Step: " + step->title(), step->run(round->permit));
    co_await std::move(running);
    self->renderEnded(std::static_pointer_cast<RenderStep>(step));
    if (auto p = self->project())
        p->recomputeProblems();
    // The step leaves atWork before the signal. Were the round woken first, it would still count
    // this render and leave its place empty.
    std::erase(round->atWork, step);
    round->wake.signal();
}

// Renders ready or queued come first, in step order, then the retries that are due, longest due
// first. With now at 10:06, A retrying since 10:05, B ready and C retrying since 10:02, the result
// is B, C, A. Those in atWork are left out whatever their status, as a render just started may
// still read as queued.
std::vector<PipelineStepRef> ProjectPipeline::startableRenders(const RenderRound& round, Clock::TimePoint now) const {
    std::vector<PipelineStepRef> ready;
    std::vector<PipelineStepRef> due;
    for (const auto& step : m_steps) {
        if (step->type() != ProcessStepType::render ||
            std::find(round.atWork.begin(), round.atWork.end(), step) != round.atWork.end())
            continue;
        const auto status = step->status();
        if (status.kind() == StepStatus::Case::ready || status.kind() == StepStatus::Case::queued)
            ready.push_back(step);
        else if (status.kind() == StepStatus::Case::retrying && status.nextTry() <= now)
            due.push_back(step);
    }
    std::stable_sort(due.begin(), due.end(), [](const PipelineStepRef& a, const PipelineStepRef& b) {
        return a->status().nextTry() < b->status().nextTry();
    });
    ready.insert(ready.end(), due.begin(), due.end());
    return ready;
}

// Fills the free places, sleeps until a render ends or a retry falls due, and looks again, until
// none is at work. With a limit of 2 and three renders, A and B start and C follows when one of
// them ends. After a cancel no more are started, but those at work are waited for. Retries due
// later than the last render's end are left to nextStep.
QCoro::Task<void> ProjectPipeline::runRenders(std::shared_ptr<Sequence> sequence, PipelineStepRef first) {
    auto self = shared_from_this();
    const auto clock = Dependencies::get<ClockKey>();
    const int limit = rendersInFlight();
    auto round = std::make_shared<RenderRound>();
    std::vector<QCoro::Task<void>> runs;
    std::shared_ptr<Clock::Timer> retryDue;
    // Once a render found the footage missing or took its type away, no other starts in this round: the road
    // goes on as it would after that one step (blocked, or the render steps rebuilt).
    bool stopped = false;
    auto start = [&](const PipelineStepRef& step) {
        if (step->status().kind() == StepStatus::Case::retrying)
            logRetry(*step);
        // Entered before the call: the task runs at once up to its first wait, and a render that
        // ends within that stretch already removes itself from atWork.
        round->atWork.push_back(step);
        runs.push_back(runRender(self, step, round));
        stopped = stopped || step->status() == StepStatus::blocked();
    };
    start(first);
    while (true) {
        stopped = stopped || renderTypesChanged() || !project();
        if (!stopped && !sequence->cancel.isCancelled())
            for (const auto& step : startableRenders(*round, clock->now())) {
                // Tested before each start, since the one before may have set `stopped` or taken
                // the last place.
                if (stopped || (limit > 0 && int(round->atWork.size()) >= limit))
                    break;
                start(step);
            }
        if (round->atWork.empty())
            break;
        // A retry that falls due while others work starts beside them. One due already waits for a render to
        // end and free its place.
        const auto now = clock->now();
        // Only tries later than now count; one already due would give a timer of no length and
        // wake the loop over and over. With now at 10:00 and tries at 10:05 and 10:02, the timer
        // is set for two minutes.
        std::optional<Clock::TimePoint> soonest;
        for (const auto& step : m_steps) {
            const auto status = step->status();
            if (step->type() == ProcessStepType::render && status.kind() == StepStatus::Case::retrying &&
                status.nextTry() > now && (!soonest || status.nextTry() < *soonest))
                soonest = status.nextTry();
        }
        // Set anew each turn, because the renders that ended or started meanwhile may have changed
        // which retry is soonest.
        if (retryDue)
            retryDue->cancel();
        retryDue.reset();
        if (soonest && !stopped && !sequence->cancel.isCancelled())
            retryDue = clock->schedule(std::chrono::duration_cast<Clock::Duration>(*soonest - now),
                                       [weak = std::weak_ptr<RenderRound>(round)] {
                                           // The timer holds the round weakly, so one that fires
                                           // after the round is over does nothing.
                                           if (auto r = weak.lock())
                                               r->wake.signal();
                                       });
        auto waking = round->wake.wait();
        co_await std::move(waking);
    }
    if (retryDue)
        retryDue->cancel();
    // atWork is empty by now, but the run whose signal woke this loop may still have its last
    // lines to go; waiting lets each coroutine finish.
    for (auto& run : runs)
        co_await std::move(run);
}

// The first ready or queued step wins. A blocked or running step halts the walk, and so does a
// failed one unless it is a render, which is passed over. A retrying step does not hold up later
// ones, except the upload. With render A retrying at 10:05, render B ready and the upload ready, B
// is given first, then nothing until A is due, and the upload only after A has ended.
PipelineStepRef ProjectPipeline::nextStep() {
    if (!project())
        return nullptr;
    std::vector<PipelineStepRef> waiting;
    // A copy, so the walk stays valid even if a status change leads to m_steps being altered.
    const auto steps = m_steps;
    for (const auto& step : steps) {
        // Nothing else in the pipeline lifts a block: a step whose cause is gone becomes ready
        // here and can be returned in the same pass.
        if (step->status() == StepStatus::blocked() && !step->isBlocked())
            step->setStatus(StepStatus::ready(), std::nullopt);
        if (step->type() == ProcessStepType::upload && !waiting.empty())
            continue;
        switch (step->status().kind()) {
        case StepStatus::Case::ready:
        case StepStatus::Case::queued: return step;
        case StepStatus::Case::blocked:
        case StepStatus::Case::running: return nullptr;
        case StepStatus::Case::failed:
            if (step->type() == ProcessStepType::render)
                continue;
            return nullptr;
        case StepStatus::Case::retrying: waiting.push_back(step); continue;
        case StepStatus::Case::done:
        case StepStatus::Case::waitingForUpload: continue;
        }
    }
    if (waiting.empty())
        return nullptr;
    const auto soonest = std::min_element(waiting.begin(), waiting.end(), [](const auto& a, const auto& b) {
        return a->status().nextTry() < b->status().nextTry();
    });
    const auto clock = Dependencies::get<ClockKey>();
    const auto due = (*soonest)->status().nextTry();
    if (due < clock->now())
        return *soonest;
    std::weak_ptr<ProjectPipeline> weak = weak_from_this();
    // The comparison above is strict, so a wake at the very moment would find the step not yet
    // due. The extra 100 ms puts it past that: a try due in 5 s gives a timer of 5.1 s.
    m_retryTimer = clock->schedule(due - clock->now() + std::chrono::milliseconds(100), [weak] {
        // With a sequence at work nothing is started, as its own loop asks nextStep again.
        if (auto self = weak.lock(); self && !self->m_sequence)
            self->startSequentialProcessing();
    });
    return nullptr;
}

// A failed render counts as finished, since nextStep passes over it and the rest goes on; a failed
// photos step leaves the project pending.
void ProjectPipeline::writeSummary(bool cancelled) {
    const bool finished = std::all_of(m_steps.begin(), m_steps.end(), [cancelled](const PipelineStepRef& s) {
        const auto k = s->status().kind();
        // An idle upload queue takes the upload as soon as the check has passed, before this summary: the
        // step then runs for the queue, not for this sequence.
        const bool uploadTaken = !cancelled && s->type() == ProcessStepType::upload && k == StepStatus::Case::running;
        return k == StepStatus::Case::done || k == StepStatus::Case::waitingForUpload || uploadTaken ||
               (k == StepStatus::Case::failed && s->type() == ProcessStepType::render);
    });
    std::string lines;
    for (const auto& step : m_steps)
        lines.append(lines.empty() ? "" : "\n").append(step->summaryLine());
    VLM_LOGI(std::string(finished ? "Processing Finished" : "Processing Pending") + (cancelled ? " (Cancelled)" : "") +
             ":\n " + lines);
    // Set once: a movie made again later does not move the time of the first finish.
    if (finished)
        if (auto p = project(); p && !p->processingFinishedAt())
            p->setProcessingFinishedAt(Dependencies::get<ClockKey>()->now());
    watchForRetries();
}

// Keeps one repeating timer for as long as some step waits for a condition, and drops it when none
// does. A timer already there is left alone, so frequent calls do not push the next look back.
// m_retryTimer is separate and serves tries at a known time.
void ProjectPipeline::watchForRetries() {
    const auto p = project();
    const bool waiting = p && !p->deleted() && std::any_of(m_steps.begin(), m_steps.end(), [](const PipelineStepRef& s) {
        return s->retryWhen().has_value();
    });
    if (!waiting) {
        m_retryWatch.reset();
        return;
    }
    if (m_retryWatch)
        return;
    std::weak_ptr<ProjectPipeline> weak = weak_from_this();
    m_retryWatch = Dependencies::get<ClockKey>()->scheduleRepeating(RetryWhen::checkEvery, [weak] {
        if (auto self = weak.lock())
            self->lookAtWaitingSteps();
    });
}

// Tries steps again ahead of time when the condition they wait for is met. It only changes
// statuses; the sequence does the running.
void ProjectPipeline::lookAtWaitingSteps() {
    const auto p = project();
    // watchForRetries finds no live project and drops the timer that called this.
    if (!p || p->deleted())
        return watchForRetries();
    const auto now = Dependencies::get<ClockKey>()->now();
    bool retried = false;
    const auto steps = m_steps;
    for (const auto& step : steps) {
        const auto& when = step->retryWhen();
        if (!when)
            continue;
        const auto status = step->status();
        // Failed, done keeping the movie made before, or waiting for its next try; one that runs or is about to
        // takes its own course.
        const bool gaveUp = status.kind() == StepStatus::Case::failed || status.kind() == StepStatus::Case::done;
        const bool nextTryLater = status.kind() == StepStatus::Case::retrying && status.nextTry() > now;
        if ((!gaveUp && !nextTryLater) || !when->met())
            continue;
        if (status.kind() == StepStatus::Case::done && p->approved()) {
            // The jump was approved with the movie made before: it goes out with that one.
            VLM_LOGI(when->description() + ": " + step->title() + " of " + projectLabel() +
                     " is not made again, the jump is approved");
            step->dropFailure();
            continue;
        }
        VLM_LOGI(when->description() + ": " + step->title() + " of " + projectLabel() + " is tried again");
        retried = true;
        if (nextTryLater) {
            // Keeps the attempt number and only moves the time: attempt 3 due in twenty minutes
            // becomes attempt 3 due now.
            step->setStatus(StepStatus::retrying(status.attempt(), now), std::nullopt);
            continue;
        }
        step->retryOnItsOwn();
        // A movie made before without music, made again: Review is told it is not yet the jump's.
        if (step->type() == ProcessStepType::render && p->renderedInfo()) {
            const auto render = std::static_pointer_cast<RenderStep>(step);
            if (p->renderedInfo()->madeWithoutMusic(render->renderType()) && !holds(m_remakes, render))
                m_remakes.push_back(render);
        }
    }
    // Done once after the loop, so several steps freed by the same condition share one start.
    if (retried) {
        p->recomputeProblems();
        if (!m_sequence)
            startSequentialProcessing();
    }
    // The steps handled above may have been the last ones waiting, in which case the timer goes.
    watchForRetries();
}

// The first failed step decides. Upload stands last in the list, so its failure, which does not
// count here, is reached only when no other step has failed.
bool ProjectPipeline::hasFailedStep() const {
    for (const auto& step : m_steps)
        if (step->status().kind() == StepStatus::Case::failed)
            return step->type() != ProcessStepType::upload;
    return false;
}

// With no steps added yet this is true, as for any empty list.
bool ProjectPipeline::allStepsDone() const {
    return std::all_of(m_steps.begin(), m_steps.end(), [](const PipelineStepRef& s) {
        return !s->countsTowardsDone() || s->status() == StepStatus::done();
    });
}

// The pointer belongs to m_steps. One to a render step must not be kept, because updateRenderSteps
// replaces those objects.
PipelineStep* ProjectPipeline::firstStep(ProcessStepType type) const {
    for (const auto& step : m_steps)
        if (step->type() == type)
            return step.get();
    return nullptr;
}

std::vector<std::shared_ptr<RenderStep>> ProjectPipeline::renderSteps() const {
    std::vector<std::shared_ptr<RenderStep>> steps;
    for (const auto& step : m_steps)
        if (step->type() == ProcessStepType::render)
            steps.push_back(std::static_pointer_cast<RenderStep>(step));
    return steps;
}

std::shared_ptr<RenderStep> ProjectPipeline::renderStep(const RenderType& type) const {
    for (const auto& step : renderSteps())
        if (step->renderType() == type)
            return step;
    return nullptr;
}

// Compares ids only. Steps for {a, b} against a project that now wants {a} give true; without a
// project it is false, so that no one rebuilds the steps then.
bool ProjectPipeline::renderTypesChanged() const {
    const auto p = project();
    if (!p)
        return false;
    std::vector<RenderType> current;
    for (const auto& step : renderSteps())
        current.push_back(step->renderType());
    return typeIds(current) != typeIds(p->renderTypes().value_or(std::vector<RenderType>{}));
}

// Replaces every render step, those whose type stays included. Marks in m_remakes and
// m_remakeOnceEnded point weakly to the old steps and do not carry over to the new ones.
void ProjectPipeline::updateRenderSteps() {
    const auto p = project();
    if (!p || !renderTypesChanged())
        return;
    for (const auto& old : renderSteps()) {
        const auto it = std::find(m_steps.begin(), m_steps.end(), std::static_pointer_cast<PipelineStep>(old));
        if (it != m_steps.end())
            m_steps.erase(it);
        // m_steps no longer holds the old step, so the coroutine's own parameter keeps it alive
        // until its reset is over.
        [](std::shared_ptr<RenderStep> step) -> QCoro::Task<void> {
            auto resetting = step->reset();
            co_await std::move(resetting);
        }(old);
    }
    std::vector<PipelineStepRef> fresh;
    for (const auto& type : p->renderTypes().value_or(std::vector<RenderType>{}))
        fresh.push_back(std::make_shared<RenderStep>(p, type));
    // Directly after photos: with booking, analyse, photos, upload the index is 2, so the renders
    // go in at 3, before the upload. The min keeps the position inside a list that is empty, where
    // indexOfFirst gives 0.
    auto at = m_steps.begin() + std::ptrdiff_t(std::min(m_steps.size(), indexOfFirst(ProcessStepType::photos) + 1));
    // indexOfFirst gives 0 both for a missing step and for the first one, so firstStep has to tell
    // the two apart.
    if (!firstStep(ProcessStepType::photos))
        at = m_steps.begin() + std::ptrdiff_t(std::min(m_steps.size(), indexOfFirst(ProcessStepType::analyse) + 1));
    m_steps.insert(at, fresh.begin(), fresh.end());
    if (!m_sequence)
        startSequentialProcessing();
}

std::size_t ProjectPipeline::indexOfFirst(ProcessStepType type) const {
    for (std::size_t i = 0; i < m_steps.size(); ++i)
        if (m_steps[i]->type() == type)
            return i;
    // A missing type gives 0 as well, so a restart from one begins at the first step.
    return 0;
}

// Renews the rendered record only if photos or a render lies at or after `from`. From upload on
// there is neither, so the record stays as it is.
QCoro::Task<void> ProjectPipeline::resetRenderedInfoIfNeeded(ProcessStepType from, std::string reason) {
    auto self = shared_from_this();
    auto p = project();
    if (!p)
        co_return;
    const auto start = indexOfFirst(from);
    const bool touchesMedia = std::any_of(m_steps.begin() + std::ptrdiff_t(start), m_steps.end(), [](const auto& s) {
        return s->type() == ProcessStepType::photos || s->type() == ProcessStepType::render;
    });
    if (!touchesMedia)
        co_return;
    auto fetching = p->fetchRenderedInfo(true, reason);
    co_await std::move(fetching);
    // The project may want other render types once the record is renewed, so the steps are matched
    // to it before restart picks those to reset.
    if (renderTypesChanged())
        updateRenderSteps();
}

// Order matters: the old sequence is told to stop, the record is renewed, the steps are reset, and
// only then does a new sequence start.
QCoro::Task<void> ProjectPipeline::restart(ProcessStepType from, std::string reason) {
    auto self = shared_from_this();
    if (m_sequence)
        m_sequence->cancel.cancel();
    auto renewing = resetRenderedInfoIfNeeded(from, reason);
    co_await std::move(renewing);
    // Taken after the wait above, which may have replaced the render steps; a list made earlier
    // would reset the old ones.
    const std::vector<PipelineStepRef> steps(m_steps.begin() + std::ptrdiff_t(indexOfFirst(from)), m_steps.end());
    // The renders it resets are made anew, not again for the music.
    for (const auto& step : steps)
        if (step->type() == ProcessStepType::render) {
            takeOut(m_remakeOnceEnded, std::static_pointer_cast<RenderStep>(step));
            takeOut(m_remakes, std::static_pointer_cast<RenderStep>(step));
        }
    // Each reset is waited for, so the new sequence does not meet a step still halfway through its
    // own.
    for (const auto& step : steps) {
        auto resetting = step->reset();
        co_await std::move(resetting);
    }
    startSequentialProcessing();
}

// Dropping the timers keeps a due retry or a met condition from starting the work again.
void ProjectPipeline::cancel() {
    VLM_LOGI("Cancelling ProjectProcessor: " + projectLabel());
    if (m_sequence)
        m_sequence->cancel.cancel();
    m_retryTimer.reset();
    m_retryWatch.reset();
    std::vector<std::weak_ptr<PipelineStep>> steps;
    for (const auto& step : m_steps)
        steps.push_back(step);
    // Only weak pointers to the steps go along, not the pipeline: the handle calls this as it is
    // destroyed, and the pipeline may be gone when the event loop gets here.
    postToMain([steps] {
        for (const auto& weak : steps)
            if (auto step = weak.lock())
                step->cancel();
    });
}

} // namespace vlm
