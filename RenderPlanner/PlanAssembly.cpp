/*
 * Turns the finished edit steps into the render plan. The audio steps come first, because the
 * volume instructions and the range the music has to cover are derived from them; then the picker
 * is asked for a track. Its answer decides whether the plan keeps its mix or falls back to clip
 * sound, and only after that are the video steps built, since they read the final sound strategy.
 * Insta plans also await focus samples for clips other than the intro and outro.
 */
#include "RenderPlanner/PlanAssembly.h"

#include "RenderPlanner/AudioInstructionBuilder.h"

#include "Platform/Log/Log.h"

#include <exception>

namespace vlm {
namespace {

// Where in the clip the picture at output time d comes from.
MediaTime sourceTime(const EditStep& step, const MediaTime& d) {
    // From the fade's start on, the picture comes from the tail of the source range, at real
    // speed. With a source range ending at 15 s and a 0.5 s fade starting at output 20 s, output
    // 20 s reads 14.5 s and 20.5 s reads 15 s.
    const auto& fade = step.destinationFadeRange;
    if (fade && d >= fade->start)
        return step.sourceRange.end() - fade->duration + (d - fade->start);
    return step.sourceRange.start + step.slowMoFactor.sourceDuration(d - step.destinationMainRange.start);
}

} // namespace

QCoro::Task<std::pair<std::vector<FocusPoint>, std::optional<FocusPoint>>> focusPoints(const EditStep& step) {
    const MediaTimeRange& main = step.destinationMainRange;
    MediaTime stepLength = MediaTime::seconds(2);
    // Short ranges get just a start and an end sample; a 5 s range gets samples at 0, 2, 4 and 5
    // s. An empty range ends on its first sample, so the zero step cannot loop forever.
    if (main.duration <= MediaTime::seconds(3))
        stepLength = main.duration;
    std::vector<FocusPoint> points;
    MediaTime t = MediaTime::zero();
    while (true) {
        MediaTime d = main.start + t;
        const bool last = d >= main.end();
        if (last)
            d = main.end();
        const double center = co_await step.clip->focusCenter(sourceTime(step, d));
        points.push_back({d, center});
        if (last)
            break;
        t = t + stepLength;
    }
    std::optional<FocusPoint> fadeEnd;
    if (step.destinationFadeRange) {
        const MediaTime d = step.destinationFadeRange->end();
        const double center = co_await step.clip->focusCenter(sourceTime(step, d));
        fadeEnd = FocusPoint{d, center};
    }
    co_return std::make_pair(std::move(points), fadeEnd);
}

// The steps are taken by value, so they live in the coroutine's frame across every await and can
// be altered here.
QCoro::Task<RenderPlan> assemblePlan(std::vector<EditStep> editSteps, RenderType renderType,
                                     std::shared_ptr<MusicSourcePicker> music,
                                     std::shared_ptr<DropzoneDisplayDetails> dropzoneDisplayDetails) {
    const auto audioStepsOf = [&editSteps](bool withMusic) {
        std::vector<AudioStep> audioSteps;
        for (const auto& step : editSteps) {
            auto steps = withMusic ? step.audioSteps() : step.audioStepsWithoutMusic();
            audioSteps.insert(audioSteps.end(), steps.begin(), steps.end());
        }
        return audioSteps;
    };
    const auto audioSteps = audioStepsOf(true);

    MediaTime introLength = MediaTime::zero();
    MediaTime outroLength = MediaTime::zero();
    if (!editSteps.empty()) {
        const auto& first = *editSteps.front().clip;
        const auto& last = *editSteps.back().clip;
        if (first.type() == ClipType::introClip)
            introLength = first.duration();
        // The highlight and insta recipes close with an intro asset, so a trailing intro clip
        // counts as the outro.
        if (last.type() == ClipType::introClip || last.type() == ClipType::outroClip)
            outroLength = last.duration();
    }

    std::optional<MediaTime> creschendo;
    for (const auto& step : editSteps) {
        if (step.creshendo) {
            // The step holds an offset into its own main range; the plan wants output time. The
            // first step that has one wins.
            creschendo = step.destinationMainRange.start + *step.creshendo;
            break;
        }
    }

    auto musicInstructions = AudioInstructionBuilder::musicInstructions(audioSteps, outroLength != MediaTime::zero());
    auto sourceInstructions = AudioInstructionBuilder::sourceInstructions(audioSteps);

    std::optional<MusicSource> musicSource;
    const auto range = musicInstructions ? musicRange(*musicInstructions) : std::nullopt;
    if (music && range) {
        try {
            auto task = music->musicSource(creschendo, *range, renderType);
            musicSource = co_await task;
        } catch (const std::exception& e) {
            // The plan plays without music; say so, or a silent render is a mystery.
            VLM_LOGE("No music for the " + renderType.id() + " plan: " + e.what());
        }
    }
    // A plan that calls for music and finds none would be silent wherever its sound is the music alone: the
    // clips' own sound plays there instead.
    if (music && range && !musicSource) {
        // The instructions and the steps' strategies change together, and before the video steps
        // are built, because needsSourceAudio below is read from the strategy. The music
        // instructions stay as they are.
        sourceInstructions = AudioInstructionBuilder::sourceInstructions(audioStepsOf(false));
        for (auto& step : editSteps)
            step.soundStrategy = soundStrategy::withClipSound(step.soundStrategy);
    }

    std::vector<CalculatedVideoStep> videoSteps;
    videoSteps.reserve(editSteps.size());
    for (const auto& step : editSteps) {
        std::optional<std::vector<FocusPoint>> points;
        std::optional<FocusPoint> fadeEnd;
        const ClipType type = step.clip->type();
        if (renderType.kind == RenderKind::insta && type != ClipType::introClip && type != ClipType::outroClip) {
            auto sampled = co_await focusPoints(step);
            points = std::move(sampled.first);
            fadeEnd = sampled.second;
        }
        CalculatedVideoStep video;
        video.clip = std::make_shared<RenderClip>(*step.clip, std::move(points), fadeEnd);
        video.sourceRange = step.sourceRange;
        video.destinationMainRange = step.destinationMainRange;
        video.destinationFadeRange = step.destinationFadeRange;
        video.isSlowmo = step.isSlowmo;
        video.slowMoFactor = step.slowMoFactor;
        video.needsSourceAudio = step.soundStrategy != SoundStrategy::justMusic;
        video.audioGroup = step.audioGroup;
        videoSteps.push_back(std::move(video));
    }

    co_return RenderPlan(std::move(videoSteps), creschendo, introLength, outroLength, std::move(musicSource),
                         std::move(musicInstructions), std::move(sourceInstructions),
                         std::move(dropzoneDisplayDetails), renderType);
}

} // namespace vlm
