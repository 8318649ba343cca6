/*
 * Turns the steps of a recipe into shots on the kitchen's shared list, in the order the steps run.
 * A clip step takes the head group of a camera queue, asks its selection strategy for a range of
 * each clip, and settles slow motion and sound before building the shot. The other two steps do
 * not touch the queues: one cuts a single freefall clip into a montage, the other adds a
 * downloaded intro or outro. Because a clip step may drop groups from the queue, the order of
 * steps decides which clips later steps see. A step that finds nothing to use returns without
 * adding a shot, so the recipe carries on.
 */
#include "RenderPlanner/RecipeSteps.h"

#include "Platform/Log/Log.h"
#include "RenderPlanner/PlannerText.h"
#include "RenderPlanner/TimeRanges.h"
#include "RenderTypes/InterestPoint.h"
#include "RenderTypes/RenderConstants.h"
#include "TYHelpers/LogFatalError.h"

namespace vlm {
QCoro::Task<void> RecipeClipStep::run(Kitchen& kitchen) const {
    const bool honoursSlowMo = kitchen.honoursSlowMo;
    const bool honoursListenToCustomer = kitchen.honoursListenToCustomer;
    PerspectiveQueue* queue = kitchen.queue(source.candidates, clipType, canSkipNonMatchingTypes);
    const std::string typeName = clipTypeCaseName(clipType);
    if (!queue) {
        VLM_LOGV("No source can provide clips for step: " + typeName);
        co_return;
    }
    // Looks for a head group whose first clip has the wanted type; that first clip alone stands
    // for its group. With groups A, B, C, a step for C that may skip drops A and B and stops at C.
    while (true) {
        if (queue->arrays.empty()) {
            VLM_LOGE("No clips for step: " + typeName);
            co_return;
        }
        if (queue->arrays.front().empty())
            logFatalError("we shouldn't have empty arrays of clip types");
        if (clipMatches(queue->arrays.front().front()->type(), clipType))
            break;
        // Without permission to skip, the queue stays as it is, so the head group is still there
        // for a later step.
        if (!canSkipNonMatchingTypes) {
            VLM_LOGI("No matching clips for step: " + typeName);
            co_return;
        }
        // Asked before the head is dropped: a no ends the step with the current head still in
        // place, instead of emptying the queue in a vain search.
        if (!queue->anyGroupStarts(clipType))
            co_return;
        queue->arrays.erase(queue->arrays.begin());
    }

    // A copy, because the queue may change while the shots below are awaited.
    const ClipishList group = queue->arrays.front();
    std::optional<SoundStrategy> override;
    if (group.front()->type() == ClipType::landingAndInterview)
        override = interviewSound;
    const bool portrait = kitchen.portrait;

    std::vector<Shot> made;
    // A skip step makes no shots but still reaches the consuming code below, so it can be used to
    // drop a group.
    if (selectionStrategy.kind != SelectionStrategy::Kind::skip) {
        for (const auto& clip : timeRanges::keepingEnds(group, maxNumber)) {
            auto task = shot(clip, honoursSlowMo, honoursListenToCustomer, portrait, override);
            if (auto s = co_await task)
                made.push_back(std::move(*s));
        }
    }
    // Added in one go after the last await, which keeps the shots of this step next to each other.
    kitchen.shots.insert(kitchen.shots.end(), made.begin(), made.end());
    // Steps may have reshaped the queue's list meanwhile; the group used is still the head.
    if (consumesMatchingClips && !queue->arrays.empty())
        queue->arrays.erase(queue->arrays.begin());
}

QCoro::Task<std::optional<Shot>> RecipeClipStep::shot(std::shared_ptr<Clipish> clip, bool honoursSlowMo,
                                                      bool honoursListenToCustomer, bool portrait,
                                                      std::optional<SoundStrategy> soundStrategyOverride) const {
    auto task = selectionStrategy.selection(*clip, portrait);
    const std::optional<MediaTimeRange> selection = co_await task;
    // A selection of exactly one second is refused too; 1.2 s passes.
    if (!selection || selection->duration <= MediaTime::seconds(1)) {
        VLM_LOGE("Unable to get selection. " + clipTypeCaseName(clipType) + ", allowed: " +
                 timeRanges::secondsText(clip->trimmedRange()));
        co_return std::nullopt;
    }

    std::optional<MediaTimeRange> slowMoRange;
    std::optional<MediaTime> creschendo;
    // The exit is looked up for slow-motion steps only; for others the creschendo falls back to
    // the start of the selection.
    const std::optional<MediaTime> exit = hasSlowmo ? clip->videoExitPoint() : std::nullopt;
    if (exit && selection->contains(*exit)) {
        // Slow motion starts at the exit and never outlasts the selection: with the exit at 10 s
        // and the selection ending at 11 s, it takes at most 1 s of the clip.
        const MediaTimeRange candidate{*exit, min(selection->end() - *exit, RenderConstants::slowMoSourceLength())};
        if (honoursSlowMo)
            slowMoRange = candidate;
        // Stays on the exit even when slow motion is switched off for this plan.
        if (hasCreschendo)
            creschendo = *exit;
    } else if (hasCreschendo) {
        // Also reached when the exit is missing or lies outside the selection.
        creschendo = selection->start;
    }

    // The clip's own flag outranks both the step's sound and the override. False forces music
    // alone, true brings in the source over low music only if the kitchen honours it, and an unset
    // flag changes nothing.
    SoundStrategy sound = soundStrategyOverride ? *soundStrategyOverride : soundStrategy;
    if (const auto listen = clip->listenToCustomer()) {
        if (!*listen)
            sound = SoundStrategy::justMusic;
        else if (honoursListenToCustomer)
            sound = SoundStrategy::sourceWithLowMusic;
    }
    const std::optional<SoundHint> hint =
        soundStrategy == SoundStrategy::introClip ? std::optional(SoundHint::noAudioRampOverEnd) : std::nullopt;

    if (slowMoRange)
        co_return Shot(clip, *selection, slowMoRange, RenderConstants::slowMoFactor(),
                       RenderConstants::slowMoRetimeProfile(), videoCrossfade, overridePreviousVideoCrossfade, sound,
                       hint, creschendo);
    co_return Shot(clip, *selection, std::nullopt, DurationScale::realtime(), std::nullopt, videoCrossfade,
                   overridePreviousVideoCrossfade, sound, hint, creschendo);
}

RecipeRapidIntroStep::RecipeRapidIntroStep(CameraType cameraType_, int clipCount_, MediaTime clipDuration_,
                                           MediaTime lastClipDuration_, MediaTime videoCrossfade_)
    : cameraType(cameraType_), clipCount(clipCount_), clipDuration(clipDuration_),
      lastClipDuration(lastClipDuration_), videoCrossfade(videoCrossfade_) {
    if (clipCount < 0)
        logFatalError("RapidIntroStep clip count must not be negative");
}

QCoro::Task<void> RecipeRapidIntroStep::run(Kitchen& kitchen) const {
    const auto clip = kitchen.firstFreefallClip(ClipSource::Candidate::ofCamera(cameraType));
    if (!clip) {
        VLM_LOGE("No freefall clip for RapidIntroStep");
        co_return;
    }
    const auto exit = clip->videoExitPoint();
    if (!exit) {
        VLM_LOGE("No exit point for RapidIntroStep");
        co_return;
    }
    // Needed because the selfie strategy would otherwise search the whole trimmed clip, not just
    // the freefall.
    if (!clip->interestPoint(InterestType::opening)) {
        VLM_LOGE("No opening point for RapidIntroStep");
        co_return;
    }
    const MediaTime start = *exit + 0.5;
    const MediaTime selfieLength = RenderConstants::slowMoFactor().sourceDuration(lastClipDuration);
    const SelectionStrategy strategy = SelectionStrategy::freefallSelfie(selfieLength);
    auto task = strategy.selection(*clip, kitchen.portrait);
    const auto selfie = co_await task;
    if (!selfie) {
        VLM_LOGE("No selfie selection for RapidIntroStep");
        co_return;
    }
    // The montage needs room between half a second after the exit and the selfie; at equality its
    // cuts would all start at the same moment.
    if (!(selfie->start > start)) {
        VLM_LOGE("RapidIntroStep: insufficient freefall range for intro clips");
        co_return;
    }
    const MediaTime available = selfie->start - start;
    if (clipCount == 0)
        co_return;
    // Spreads the cuts evenly so that the last starts on the selfie. With start 10.5 s, selfie
    // 40.5 s and four clips, the divisor is 3 and the cuts start at 10.5, 20.5, 30.5 and 40.5 s.
    // The lower bound avoids dividing by zero for a single clip.
    const int divisor = std::max(clipCount - 1, 1);
    const MediaTimeRange trimmed = clip->trimmedRange();
    for (int i = 0; i < clipCount; ++i) {
        const bool last = i == clipCount - 1;
        const MediaTime cutStart = start + available.multiplyByRatio(i, divisor);
        const MediaTimeRange selection =
            MediaTimeRange{cutStart, last ? selfieLength : clipDuration}.intersection(trimmed);
        if (!(selection.duration > MediaTime::zero()))
            continue;
        // The closing cut is slow from end to end and alone carries the crossfade; the earlier
        // ones are hard cuts at normal speed.
        if (last)
            kitchen.shots.emplace_back(clip, selection, selection, RenderConstants::slowMoFactor(),
                                       RetimeProfile::constant(RenderConstants::slowMoFactor()), videoCrossfade,
                                       std::nullopt, SoundStrategy::justMusic);
        else
            kitchen.shots.emplace_back(clip, selection, std::nullopt, DurationScale::realtime(), std::nullopt,
                                       MediaTime::zero(), std::nullopt, SoundStrategy::justMusic);
    }
}

QCoro::Task<void> RecipeDownloadedStep::run(Kitchen& kitchen) const {
    if (!kitchen.downloadClipProvider)
        co_return;
    auto task = kitchen.downloadClipProvider->downloadedClip(type);
    const std::shared_ptr<Clipish> clip = co_await task;
    if (!clip)
        co_return;
    MediaTime start = MediaTime::zero();
    MediaTime fallback;
    SoundStrategy sound = SoundStrategy::introClip;
    switch (type) {
    case IdentityAsset::intro:
    case IdentityAsset::introPortrait:
        fallback = RenderConstants::shortCrossFade();
        break;
    case IdentityAsset::outro:
        // Leaves footage ahead of the selection, since Shot::simpleShots reaches back before it
        // for the previous shot's crossfade.
        start = RenderConstants::shortCrossFade();
        fallback = RenderConstants::defaultCrossFade();
        sound = SoundStrategy::justSource;
        break;
    default:
        logFatalError("Bad identity asset");
    }
    const MediaTime crossfade = videoCrossfade ? *videoCrossfade : fallback;
    // Ends early by the crossfade because Shot::simpleShots extends the last piece by it: a 5 s
    // clip with a 0.5 s fade is selected up to 4.5 s and plays to 5 s.
    kitchen.shots.emplace_back(clip, MediaTimeRange::fromTo(start, clip->duration() - crossfade), std::nullopt,
                               DurationScale::realtime(), std::nullopt, crossfade, std::nullopt, sound);
}

} // namespace vlm
