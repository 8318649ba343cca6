/*
 * Runs the analysis of a jump's clips as one coroutine and turns an allocation error into a text
 * for staff. The order matters: stored analysis is loaded first, then the clips still lacking one
 * are analysed, and only then are types allocated, problems recomputed and rendered information
 * fetched. A reset clears the clip types before the base step, so that a new run allocates again.
 */
#include "Velmora/Models/Pipeline/AnalyseStep.h"

#include "Platform/Log/Log.h"
#include "TYHelpers/Signposter.h"
#include "Velmora/Models/Pipeline/PipelineServices.h"
#include "Velmora/Models/Project/Project.h"
#include "Velmora/Models/Project/SaveFailure.h"

#include "TYHelpers/Dependencies.h"

namespace vlm {

namespace {

// Both are needed: an approved jump whose upload has not finished starts ready and can be analysed
// again.
StepStatus initialStatus(const Project& project) {
    return project.approved() && project.uploadFinishedAt() ? StepStatus::done() : StepStatus::ready();
}

// Ends the signpost interval on every way out.
struct IntervalEnd {
    std::function<void()> end;
    ~IntervalEnd() {
        // Calling an empty std::function throws, and a throw out of a destructor would end the
        // program.
        if (end)
            end();
    }
};

} // namespace

StepFailure AnalyseStep::failureReason(const std::exception& error, const std::filesystem::path& folder) {
    const std::string text = error.what();
    // A full disk is recognised by its error code or, where the code was lost on the way, by the
    // wording.
    if (stepFailure::isNoRoom(posixCodeOf(error)) || stepFailure::saysNoRoom(text))
        return stepFailure::noRoom(folder, 0, "the clips are analysed again");
    // Reset Jump restarts from the analysis; Re-Generate does not.
    return {stepFailure::shown(text) + ". Reset Jump in the edit view to analyse the clips again", std::nullopt};
}

AnalyseStep::AnalyseStep(const std::shared_ptr<Project>& project)
    : PipelineStep(project, ProcessStepType::analyse, initialStatus(*project)) {}

std::optional<std::string> AnalyseStep::statusText() const {
    if (status().kind() == StepStatus::Case::running)
        return "Analysing";
    return status().displayText();
}

QCoro::Task<void> AnalyseStep::reset() {
    // The coroutine holds only a bare this, so this reference keeps the step alive while it is
    // suspended.
    auto self = shared_from_this();
    // doAnalysis allocates only for undetermined or newly analysed clips; types left in place
    // could make it skip the allocation.
    if (auto p = project(); p && p->videoSources()) {
        auto sources = p->videoSources();
        auto resetting = sources->resetClipTypes();
        co_await std::move(resetting);
    }
    auto base = PipelineStep::reset();
    co_await std::move(base);
}

QCoro::Task<void> AnalyseStep::doAnalysis(CancellationToken cancel) {
    auto self = shared_from_this();
    auto p = requireProject();
    IntervalEnd interval{Signposter::start("DoAnalysis", "Investigating", "PointsOfInterest")};
    auto sources = p->videoSources();
    if (!sources) {
        auto fetching = p->fetchRenderedInfo(false, "initial creation");
        co_await std::move(fetching);
        co_return;
    }
    auto loading = sources->loadAnalysis();
    co_await std::move(loading);

    const auto needing = sources->clipsNeedingAnalysis();
    // Counted before the loop, because the decisions below need to know what was missing at the
    // start.
    const std::size_t unanalysed = needing.size();
    if (unanalysed > 0) {
        setTyProgress(TYProgress::make(1, 0));
        for (const auto& clip : needing) {
            // Cancelling takes effect between clips; the call below is given no token.
            cancel.throwIfCancelled();
            auto analysing = clip->file()->loadClipAnalysis();
            co_await std::move(analysing);
        }
    }

    bool anyUndetermined = false;
    for (const auto& source : sources->sources())
        for (const auto& clip : source->clips())
            anyUndetermined = anyUndetermined || clip->type() == ClipType::undetermined;
    const bool allAssigned = !anyUndetermined;
    bool allocated = false;
    // One newly analysed clip is enough to allocate again, even if every clip already has a type.
    if (anyUndetermined || unanalysed > 0) {
        auto services = Dependencies::get<PipelineServicesKey>();
        // A weak reference, so a progress callback that outlives the run does not keep the step
        // alive.
        std::weak_ptr<PipelineStep> weak = self;
        auto showProgress = [weak](std::shared_ptr<TYProgress> progress) {
            if (auto step = weak.lock())
                step->setTyProgress(std::move(progress));
        };
        try {
            auto allocating = services->allocateTypes(sources, showProgress, cancel);
            co_await std::move(allocating);
        } catch (const CancellationError&) {
            // Cancellation leaves unchanged and sets no failure, so this handler must stay ahead
            // of the general one.
            throw;
        } catch (const std::exception& e) {
            VLM_LOGE(std::string("Analysis Failed: ") + e.what());
            const auto told = failureReason(e, p->projectPath());
            setFailure("Analysis could not be made: " + told.reason, told.retryWhen);
            throw ProcessStepFail(ProcessStepFail::Case::analysisFailed);
        }
        allocated = true;
    }
    setFailure(std::nullopt);
    p->recomputeProblems();
    // Describes the state before the allocation: with one clip newly analysed and all types known
    // it reads "unassignedClips: false, unanalysedClips: true".
    const std::string reason = std::string("reanalysis (unassignedClips: ") + (allAssigned ? "false" : "true") +
                               ", unanalysedClips: " + (unanalysed > 0 ? "true" : "false") + ")";
    auto fetching = p->fetchRenderedInfo(allocated, reason);
    co_await std::move(fetching);
}

} // namespace vlm
