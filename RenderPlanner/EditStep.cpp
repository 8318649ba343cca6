/*
 * Lays simple shots end to end on the output timeline and derives from each resulting step how
 * loud music and camera sound are. EditStep::steps converts source lengths to output lengths and
 * lets neighbours overlap by their crossfade. audioSteps then maps a step's sound strategy and
 * hint to levels over its main range, splitting it in two around a canopy opening if need be. The
 * audio steps are the input that AudioInstructionBuilder turns into ramps.
 */
#include "RenderPlanner/EditStep.h"

#include "Platform/Log/Log.h"
#include "RenderPlanner/AudioInstructionBuilder.h"
#include "RenderPlanner/PlannerText.h"
#include "RenderTypes/InterestPoint.h"
#include "VLMHelpers/PhotoHelpers.h"

namespace vlm {

AudioStep::AudioStep(MediaTimeRange range, SoundLevel music, SoundLevel source, bool noRamp)
    : destinationMainRange(range), musicLevel(music), sourceLevel(source), noAudioRampOverEnd(noRamp) {
    if (range.duration < MediaTime::zero()) {
        VLM_LOGE("Invalid AudioStep destinationMainRange: " + range.debugString());
        destinationMainRange = {range.start, MediaTime::zero()};
    }
}

// The missing hint is filled in only for the two plain freefall strategies. The plus-ambient ones
// keep it empty, and audioSteps then plays full music with the ambient level.
EditStep::EditStep(std::shared_ptr<Clipish> clip_, MediaTimeRange sourceRange_, MediaTimeRange main,
                   std::optional<MediaTimeRange> fade, bool isSlowmo_, DurationScale factor, SoundStrategy strategy,
                   std::optional<SoundHint> hint, std::optional<MediaTime> creshendo_, std::optional<QUuid> group)
    : clip(std::move(clip_)), sourceRange(sourceRange_), destinationMainRange(main), destinationFadeRange(fade),
      isSlowmo(isSlowmo_), slowMoFactor(factor), soundStrategy(strategy), audioGroup(group), creshendo(creshendo_),
      soundHint(hint) {
    if (isSlowmo && !soundHint &&
        (soundStrategy == SoundStrategy::handcamFreefall || soundStrategy == SoundStrategy::videographerFreefall)) {
        VLM_LOGE("No sound hint given in slow-mo freefall sound section");
        soundHint = SoundHint::postSlowmo;
    }
}

std::vector<EditStep> EditStep::steps(const std::vector<SimpleShot>& shots) {
    std::vector<EditStep> out;
    out.reserve(shots.size());
    MediaTime t = MediaTime::zero();
    for (const auto& shot : shots) {
        std::optional<MediaTime> offset;
        // The crescendo is given on the clip's clock. With a selection from 10 s and a crescendo
        // at 12 s the offset is 2 s, or 6 s once slowed three times, so it has to be stretched
        // along with the length.
        if (shot.creshendo)
            offset = *shot.creshendo - shot.selection.start;
        const bool realtime = shot.slowMoFactor.isRealtime();
        MediaTime length = shot.selection.duration;
        if (!realtime) {
            length = shot.slowMoFactor.destinationDuration(length);
            if (offset)
                offset = shot.slowMoFactor.destinationDuration(*offset);
        }
        // The crossfade is counted in output time, so it comes off after the stretching: 1 s
        // slowed to 3 s with a 0.5 s fade leaves a main range of 2.5 s. A fade longer than the
        // shot makes this negative, which Kitchen::validateEditSteps reports.
        const MediaTime main = length - shot.videoCrossfade;
        out.emplace_back(shot.clip, shot.selection, MediaTimeRange{t, main},
                         MediaTimeRange{t + main, shot.videoCrossfade}, !realtime,
                         realtime ? DurationScale::realtime() : shot.slowMoFactor, shot.soundStrategy, shot.soundHint,
                         offset, shot.audioGroup);
        // Only the main length is added, so the next step starts together with this one's fade.
        // Adding the fade as well would leave no overlap to blend.
        t = t + main;
    }
    return out;
}

std::vector<AudioStep> EditStep::audioSteps() const {
    // Comparing an empty optional with a value gives false, so a step without a hint ramps as
    // usual.
    const bool noRamp = soundHint == SoundHint::noAudioRampOverEnd;
    const auto one = [&](SoundLevel music, SoundLevel source) {
        return std::vector<AudioStep>{AudioStep(destinationMainRange, music, source, noRamp)};
    };
    const bool plusAmbient = soundStrategy == SoundStrategy::handcamFreefallPlusAmbient ||
                             soundStrategy == SoundStrategy::videographerFreefallPlusAmbient;
    const SoundLevel ambient = plusAmbient ? SoundLevel::customerFull : SoundLevel::none;

    switch (soundStrategy) {
    case SoundStrategy::justMusic:
        return one(SoundLevel::musicFull, SoundLevel::none);
    case SoundStrategy::justSource:
    case SoundStrategy::introClip:
        return one(SoundLevel::none, SoundLevel::customerFull);
    case SoundStrategy::sourceWithLowMusic:
        return one(SoundLevel::musicLow, SoundLevel::customerHigh);
    case SoundStrategy::exitInterview:
        return one(SoundLevel::musicVeryLow, SoundLevel::customerHigh);
    case SoundStrategy::handcamFreefall:
    case SoundStrategy::handcamFreefallPlusAmbient:
        if (!soundHint)
            return one(SoundLevel::musicFull, ambient);
        switch (*soundHint) {
        case SoundHint::noAudioRampOverEnd: return one(SoundLevel::none, SoundLevel::none);
        case SoundHint::preSlowmo: return one(SoundLevel::musicFull, SoundLevel::none);
        case SoundHint::slowmo: return one(SoundLevel::musicHigh, ambient);
        // The only hint that needs the clip itself, so it leaves the inner switch for the block
        // below.
        case SoundHint::postSlowmo: break;
        }
        {
            // Full music until shortly after the canopy opens, then the jumper's own sound over low music.
            const auto opening = clip->interestPoint(InterestType::opening);
            if (!opening)
                return one(SoundLevel::none, SoundLevel::none);
            // Counted on the clip's clock: an opening at 10 s gives 14 s. The music's ramp of 3 s
            // ends at the split, so the music begins to drop 1 s after the opening.
            const MediaTime a = MediaTime::seconds(opening->locationSeconds()) +
                                AudioInstructionBuilder::musicRampLength() + MediaTime::seconds(1);
            if (!sourceRange.contains(a))
                return one(SoundLevel::musicFull, ambient);
            MediaTime o = a - sourceRange.start;
            // The source range also covers the crossfade, which the main range leaves out. With a
            // source of 10 s, a fade of 0.5 s and a change 9.8 s in, the offset is cut to 9.5;
            // otherwise the second step would get a negative length.
            o = max(MediaTime::zero(), min(o, destinationMainRange.duration));
            const MediaTime split = destinationMainRange.start + o;
            return {AudioStep({destinationMainRange.start, o}, SoundLevel::musicFull, ambient, noRamp),
                    AudioStep(MediaTimeRange::fromTo(split, destinationMainRange.end()), SoundLevel::musicLow,
                              SoundLevel::customerHigh, noRamp)};
        }
    case SoundStrategy::videographerFreefall:
    case SoundStrategy::videographerFreefallPlusAmbient:
        if (!soundHint)
            return one(SoundLevel::musicFull, ambient);
        // One level pair for the whole step, with no search for an opening. Before and during slow
        // motion the camera sound is heard whether or not the strategy adds ambient sound.
        switch (*soundHint) {
        case SoundHint::noAudioRampOverEnd: return one(SoundLevel::none, SoundLevel::none);
        case SoundHint::preSlowmo: return one(SoundLevel::musicMedium, SoundLevel::customerHigh);
        case SoundHint::slowmo: return one(SoundLevel::musicHigh, SoundLevel::customerFull);
        case SoundHint::postSlowmo: return one(SoundLevel::musicFull, ambient);
        }
    }
    // A strategy that no case names gets music alone.
    return one(SoundLevel::musicFull, SoundLevel::none);
}

// Works on a copy, so the step keeps its own strategy, and reuses audioSteps so that the ranges
// come from the same rules.
std::vector<AudioStep> EditStep::audioStepsWithoutMusic() const {
    EditStep nearest = *this;
    nearest.soundStrategy = soundStrategy::withClipSound(soundStrategy);
    auto steps = nearest.audioSteps();
    // Catches stretches that would still be music alone after the change of strategy. One that is
    // silent in both stays silent, and the music level is left as it is.
    for (auto& step : steps)
        if (step.musicLevel != SoundLevel::none && step.sourceLevel == SoundLevel::none)
            step.sourceLevel = SoundLevel::customerFull;
    return steps;
}

namespace {
std::string rangeText(const MediaTimeRange& r) {
    return decimals(r.start.toSeconds(), 2) + "..." + decimals(r.end().toSeconds(), 2);
}
} // namespace

// Kitchen puts this text in its debug listing and in its report of invalid steps. The clip is
// dereferenced, so it must not be null.
std::string EditStep::description() const {
    std::string text = clipTypeCaseName(clip->type()) + " [" + clip->path().filename().string() + "] " +
                       rangeText(destinationMainRange);
    if (destinationFadeRange)
        text += " fade " + decimals(destinationFadeRange->duration.toSeconds(), 1) + ", " +
                rangeText(*destinationFadeRange);
    text += " from:" + rangeText(sourceRange);
    if (isSlowmo)
        text += " slow";
    text += " sound:" + soundStrategy::name(soundStrategy);
    // Shown as output time: an offset of 2 s in a step starting at 3.5 reads 5.5.
    if (creshendo)
        text += " cresh: " + decimals((destinationMainRange.start + *creshendo).toSeconds(), 1);
    return text;
}

} // namespace vlm
