// The project's processor: builds its steps (find booking, analyse, photos, one render per render type,
// upload) and runs them one after another in one sequence at a time, except the renders: those that may run are
// sent to the render service together (up to `rendersInFlight()`), so that it can serve them from one decode of
// the footage, and the sequence goes on only when every one of them has ended. It picks the next step that may run,
// refreshing the project's problems after each, arming a timer for the earliest retry, restarting from a given
// step and rebuilding the render steps when the render types change. The machine is kept from idle sleep
// ("VLM Project Processing") while a sequence works. A project that is deleted never starts another sequence.
// When the music library gains tracks, the movies of a jump not yet approved that were made without music are
// made again, and so are those being made when the tracks came, once they end without music. The first start
// of the pipeline (the application's start, offline too) makes them again when the music folder on disk has a
// track long enough for them: tracks that came in a session that ended before its remakes did are not lost.
// A failed step that waits for something (room on the disk holding the projects, a clip's file back) is looked
// at every RetryWhen::checkEvery on the clock once a sequence has ended, and tried again on its own once it has
// come; a movie made before that a jump approved went out with is not made again. Main thread only. The project owns it through the handle ProjectServices::makeProcessor gives.
#pragma once

#include "TYHelpers/Cancellation.h"
#include "TYHelpers/Clock.h"
#include "Velmora/Models/Pipeline/PipelineStep.h"
#include "Velmora/Models/Project/ProjectProcessor.h"
#include "RenderTypes/RenderType.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vlm {

class RenderStep;
class TYObserver;

class ProjectPipeline : public std::enable_shared_from_this<ProjectPipeline> {
public:
    // The processor a project owns: a handle that forwards to a new pipeline and cancels it when it goes.
    static std::unique_ptr<ProjectProcessor> makeProcessor();
    // The pipeline behind a project's processor, or null when the project has another kind of processor.
    static std::shared_ptr<ProjectPipeline> of(const Project& project);

    // How many renders of a jump are in flight at once: `allRenders` (the default) is every render that may run,
    // 1 is one after another. Read when a sequence reaches the renders; process-wide.
    static constexpr int allRenders = 0;
    static int rendersInFlight();
    static void setRendersInFlight(int renders);

    ProjectPipeline() = default;
    ~ProjectPipeline();

    void setProject(std::weak_ptr<Project> project) { m_project = std::move(project); }
    std::shared_ptr<Project> project() const { return m_project.lock(); }
    void addProcessSteps();
    const std::vector<PipelineStepRef>& processSteps() const { return m_steps; }

    bool hasSequentialProcessingTask() const { return m_sequence != nullptr; }
    void startSequentialProcessing();
    PipelineStepRef nextStep();
    bool hasFailedStep() const;
    bool allStepsDone() const;
    PipelineStep* firstStep(ProcessStepType type) const;
    std::shared_ptr<RenderStep> renderStep(const RenderType& type) const;
    std::vector<std::shared_ptr<RenderStep>> renderSteps() const;
    bool renderTypesChanged() const;
    void updateRenderSteps();
    QCoro::Task<void> resetRenderedInfoIfNeeded(ProcessStepType from, std::string reason);
    QCoro::Task<void> restart(ProcessStepType from, std::string reason);
    // Stops the sequence; the steps' work is cancelled from the event loop right after.
    void cancel();
    // The music library changed: the render steps whose movie was made without music run again, once for each
    // new set of tracks, unless the jump is approved (its movies are the customer's); a render at work then (its
    // plan was made without those tracks) runs again once it ends, if its movie was made without music and the
    // jump is still not approved. Called on every "MusicDownloader.libraryChanged".
    void musicLibraryChanged();
    // Some movie of the jump is being made again with the music that came (or will be, once its render ends):
    // what staff see in Review is not yet what the jump will send.
    bool remakingWithMusic() const;

private:
    struct Sequence {
        CancellationSource cancel;
    };
    struct RenderRound;
    static QCoro::Task<void> runSequence(std::shared_ptr<ProjectPipeline> self, std::shared_ptr<Sequence> sequence);
    QCoro::Task<void> processSequentialTasks(std::shared_ptr<Sequence> sequence);
    // Runs `first` and, beside it, the other render steps that may run, starting more as retries fall due while
    // some are at work; returns when none is at work.
    QCoro::Task<void> runRenders(std::shared_ptr<Sequence> sequence, PipelineStepRef first);
    static QCoro::Task<void> runRender(std::shared_ptr<ProjectPipeline> self, PipelineStepRef step,
                                       std::shared_ptr<RenderRound> round);
    // The render steps not at work in `round` that may start now: ready ones in road order, then those whose
    // retry is due, soonest first.
    std::vector<PipelineStepRef> startableRenders(const RenderRound& round, Clock::TimePoint now) const;
    static void logRetry(const PipelineStep& step);
    // A render step's run has ended: the music remake it was marked for, if its movie came out without music.
    void renderEnded(const std::shared_ptr<RenderStep>& step);
    void remakeWithMusic(const std::shared_ptr<RenderStep>& step);
    // At the first start: the done render steps whose movie was made without music while the library on disk now
    // has a track long enough for it are made again; a jump approved keeps its movies.
    void remakeWithMusicAtStart();
    void endSequence(const std::shared_ptr<Sequence>& sequence);
    // Looks at the failed steps' waits while one of them waits; none: the look ends.
    void watchForRetries();
    void lookAtWaitingSteps();
    void writeSummary(bool cancelled);
    std::size_t indexOfFirst(ProcessStepType type) const;
    std::string projectLabel() const;

    std::weak_ptr<Project> m_project;
    std::vector<PipelineStepRef> m_steps;
    std::shared_ptr<Sequence> m_sequence;
    std::shared_ptr<Clock::Timer> m_retryTimer;
    std::shared_ptr<Clock::Timer> m_retryWatch;
    std::shared_ptr<TYObserver> m_musicObserver;
    // The music files (keys) when the movies without music were last sent to be made again.
    std::set<std::string> m_musicTried;
    bool m_startChecked = false;
    // Renders at work when those tracks came, to be made again once they end; renders sent to be made again with
    // them that have not ended done or failed yet.
    std::vector<std::weak_ptr<RenderStep>> m_remakeOnceEnded;
    std::vector<std::weak_ptr<RenderStep>> m_remakes;
};

} // namespace vlm
