/*
 * Runs a recipe's steps and turns the shots they leave behind into a render plan. The shots are
 * first cut and trimmed, then their crossfades are limited, and only then are they broken into
 * simple shots and placed on the timeline as edit steps. Each stage rewrites or reads the members
 * filled by the one before, so their order matters. The queue functions find the clips of a camera
 * perspective by an ordered list of candidates.
 */
#include "RenderPlanner/Kitchen.h"

#include "Platform/Log/Log.h"
#include "RenderPlanner/PlanAssembly.h"

#include <fmt/format.h>

namespace vlm {
namespace {

bool isDebugBuild() {
#ifdef VLM_DEBUG_BUILD
    return true;
#else
    return false;
#endif
}

} // namespace

// Only the first clip of a group decides. An empty front group ends the search with false, even
// when skipping is allowed.
bool PerspectiveQueue::nextGroupMatches(ClipType type, bool canSkipNonMatchingTypes) const {
    if (arrays.empty() || arrays.front().empty())
        return false;
    if (clipMatches(arrays.front().front()->type(), type))
        return true;
    return canSkipNonMatchingTypes && anyGroupStarts(type);
}

bool PerspectiveQueue::anyGroupStarts(ClipType type) const {
    for (const auto& group : arrays)
        if (!group.empty() && clipMatches(group.front()->type(), type))
            return true;
    return false;
}

Kitchen::Kitchen(Recipe recipe_, bool honoursSlowMo_, bool honoursListenToCustomer_, bool portrait_,
                 std::shared_ptr<DownloadClipProvider> provider, std::vector<PerspectiveQueue> queues_)
    : recipe(std::move(recipe_)), honoursSlowMo(honoursSlowMo_), honoursListenToCustomer(honoursListenToCustomer_),
      portrait(portrait_), downloadClipProvider(std::move(provider)), queues(std::move(queues_)) {}

// The shared pointers are taken by value, so the coroutine keeps them alive while it is suspended.
// Censoring and fitting change where selections end, and limitCrossfades measures from those ends,
// so it has to follow them.
QCoro::Task<RenderPlan> Kitchen::cook(RenderType renderType, std::shared_ptr<MusicSourcePicker> music,
                                      std::shared_ptr<DropzoneDisplayDetails> dropzoneDisplayDetails) {
    co_await runSteps();
    applyCensorRanges();
    fitShotsToClips();
    limitCrossfades();
    makeSimpleShots();
    editSteps = EditStep::steps(simpleShots);
    printStepInfo();
    validateEditSteps();
    auto plan = assemblePlan(editSteps, renderType, music, dropzoneDisplayDetails);
    co_return co_await plan;
}

// Each step is awaited before the next starts, because they all work on this same kitchen.
QCoro::Task<void> Kitchen::runSteps() {
    for (const auto& step : recipe.steps)
        co_await step->run(*this);
}

// Collected in a new vector since a shot is replaced by however many parts it yields; inserting
// into shots during the loop would invalidate its iterators.
void Kitchen::applyCensorRanges() {
    std::vector<Shot> out;
    for (const auto& shot : shots) {
        auto parts = shot.removingCensoredRanges();
        out.insert(out.end(), parts.begin(), parts.end());
    }
    shots = std::move(out);
}

void Kitchen::fitShotsToClips() {
    for (auto& shot : shots) {
        // A selection from 18 to 22 s of a 20 s clip becomes 18 to 20. The slow-motion range is
        // cut against this new selection, so it has to come second.
        shot.selection = shot.selection.intersection({MediaTime::zero(), shot.clip->duration()});
        if (shot.slowMoRange)
            shot.slowMoRange = shot.slowMoRange->intersection(shot.selection);
    }
}

// A fade may be no longer than the footage left after the previous selection or the footage before
// the current one. If 0.3 s are left on one side and 2 s on the other, a 0.5 s fade shrinks to
// 0.3. This relies on fitShotsToClips: a selection running past its clip would make the tail
// negative.
void Kitchen::limitCrossfades() {
    for (std::size_t i = 1; i < shots.size(); ++i) {
        Shot& prev = shots[i - 1];
        const Shot& cur = shots[i];
        // The override sits on the later shot but ends up in the earlier one, which owns the fade
        // between them.
        const MediaTime fade = cur.overridePreviousVideoCrossfade ? *cur.overridePreviousVideoCrossfade
                                                                  : prev.videoCrossfade;
        const MediaTime tail = prev.clip->duration() - prev.selection.end();
        const MediaTime head = cur.selection.start;
        const MediaTime limit = tail < head ? tail : head;
        prev.videoCrossfade = fade < limit ? fade : limit;
    }
    // Nothing follows the last shot, so only its own remaining footage limits the fade.
    if (!shots.empty()) {
        Shot& last = shots.back();
        const MediaTime tail = last.clip->duration() - last.selection.end();
        if (tail < last.videoCrossfade)
            last.videoCrossfade = tail;
    }
}

void Kitchen::makeSimpleShots() {
    simpleShots.clear();
    // Each shot is told the fade that leads into it, which is zero for the first. It has to be the
    // limited value, so limitCrossfades runs before.
    MediaTime previous = MediaTime::zero();
    for (const auto& shot : shots) {
        auto pieces = shot.simpleShots(previous, audioGroupMaker);
        simpleShots.insert(simpleShots.end(), pieces.begin(), pieces.end());
        previous = shot.videoCrossfade;
    }
}

void Kitchen::printStepInfo() const {
    if (!isDebugBuild())
        return;
    std::string text = "EditSteps - " + recipe.name;
    for (const auto& step : editSteps)
        text += "\n" + step.description();
    VLM_LOGI(text);
}

// Only reports; the steps stay in the plan. A main range of zero with a 0.5 s fade passes, while
// one of -0.2 s is listed whatever its fade.
void Kitchen::validateEditSteps() const {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < editSteps.size(); ++i) {
        const auto& step = editSteps[i];
        const MediaTime fade = step.destinationFadeRange ? step.destinationFadeRange->duration : MediaTime::zero();
        const bool contributes = step.destinationMainRange.isValid() &&
                                 step.destinationMainRange.duration >= MediaTime::zero() &&
                                 (step.destinationMainRange.duration > MediaTime::zero() || fade > MediaTime::zero());
        if (!contributes)
            lines.push_back(fmt::format("  [{}] {}", i, step.description()));
    }
    if (lines.empty())
        return;
    std::string text = fmt::format("Invalid edit steps for {} - {} step(s) contributing neither body nor fade:\n",
                                   recipe.name, lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
        text += (i ? "\n" : "") + lines[i];
    VLM_LOGE(text);
}

// The first match in queue order wins, so of several queues that aren't primary only the first is
// ever the secondary. The pointer leads into the queues vector and is lost if that reallocates.
PerspectiveQueue* Kitchen::queue(const ClipSource::Candidate& candidate) {
    for (auto& q : queues) {
        switch (candidate.kind) {
        case ClipSource::Candidate::Kind::camera:
            if (q.camera == candidate.camera)
                return &q;
            break;
        case ClipSource::Candidate::Kind::primary:
            if (q.primary)
                return &q;
            break;
        case ClipSource::Candidate::Kind::secondary:
            if (!q.primary)
                return &q;
            break;
        }
    }
    return nullptr;
}

// Candidates are tried in order of preference. One whose queue is absent or doesn't start with the
// wanted type gives way to the next.
PerspectiveQueue* Kitchen::queue(const std::vector<ClipSource::Candidate>& candidates, ClipType clipType,
                                 bool canSkipNonMatchingTypes) {
    for (const auto& candidate : candidates) {
        PerspectiveQueue* q = queue(candidate);
        if (q && q->nextGroupMatches(clipType, canSkipNonMatchingTypes))
            return q;
    }
    return nullptr;
}

// Looks through every clip of every group, not just the first of each, and takes nothing out of
// the queue.
std::shared_ptr<Clipish> Kitchen::firstFreefallClip(const ClipSource::Candidate& candidate) {
    const PerspectiveQueue* q = queue(candidate);
    if (!q)
        return nullptr;
    for (const auto& group : q->arrays)
        for (const auto& clip : group)
            if (clip->type() == ClipType::freefall)
                return clip;
    return nullptr;
}

} // namespace vlm
