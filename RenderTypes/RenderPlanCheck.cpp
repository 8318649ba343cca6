/*
 * Checks a plan in two depths and reports the first fault as a sentence. The cheap pass, problem,
 * uses only what the plan itself says; sourceProblem runs it first, then looks at the files and
 * their probed lengths. Music is checked separately by musicProblem, which neither of the others
 * calls. Both passes allow clipEndSlack past the end of a clip and word that fault through
 * outsideClip.
 */
#include "RenderTypes/RenderPlanCheck.h"

#include "Platform/Media/PlayableAudio.h"

#include <fmt/format.h>

#include <cmath>
#include <set>

#include <sys/stat.h>

namespace vlm::renderPlanCheck {

namespace {

std::string clipName(const RenderClip& clip) { return clip.url().fileName().toStdString(); }

bool finite(const MediaTime& t) { return t.isNumeric() && std::isfinite(t.toSeconds()); }

std::string outsideClip(std::size_t number, const CalculatedVideoStep& step, double clipLength) {
    const double start = step.sourceRange.start.toSeconds();
    return fmt::format("Step {} of the render plan lies outside its clip {} ({:.2f} s to {:.2f} s of {:.2f} s).", number,
                       clipName(*step.clip), start, start + step.sourceRange.duration.toSeconds(), clipLength);
}

// The order matters: the clip must exist before its length or name is read, and the times must be
// finite before they are compared, since every ordering comparison with NaN is false and would let
// a bad step through.
std::optional<std::string> stepProblem(const CalculatedVideoStep& step, std::size_t index) {
    const auto number = index + 1;
    if (!step.clip)
        return fmt::format("Step {} of the render plan has no clip.", number);
    const auto& source = step.sourceRange;
    const auto& destination = step.destinationMainRange;
    if (!finite(source.start) || !finite(source.duration) || !finite(destination.start) || !finite(destination.duration))
        return fmt::format("Step {} of the render plan has a time that is not a number.", number);
    // A step of no main length that only cross-fades into the next one still shows footage during its fade.
    const auto& fade = step.destinationFadeRange;
    // A fade whose duration is not finite counts as no fade, so it cannot excuse a main length of
    // zero.
    const bool fades = fade && finite(fade->duration) && fade->duration.toSeconds() > 0;
    if (source.duration.toSeconds() <= 0 || destination.duration.toSeconds() < 0 ||
        (destination.duration.toSeconds() == 0 && !fades))
        return fmt::format("Step {} of the render plan has no length.", number);
    if (source.start.toSeconds() < 0 || destination.start.toSeconds() < 0)
        return fmt::format("Step {} of the render plan starts before the beginning.", number);
    // A clip of unknown length is measured by the service, which probes it.
    const auto clipLength = step.clip->duration();
    // With 0.1 s of slack, a range ending at 10.0 s passes on a clip of 9.95 s but not on one of
    // 9.8 s.
    if (finite(clipLength) && source.start.toSeconds() + source.duration.toSeconds() > clipLength.toSeconds() + clipEndSlack)
        return outsideClip(number, step, clipLength.toSeconds());
    return std::nullopt;
}

} // namespace

std::optional<std::string> problem(const RenderPlan& plan) {
    const auto& steps = plan.videoSteps();
    if (steps.empty())
        return std::string("The render plan has no steps.");
    // The latest end is kept rather than a sum of lengths, because steps may overlap on the output
    // timeline. A main range of 0 to 10 s with a fade from 10 to 10.5 s ends at 10.5 s.
    double end = 0;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (auto p = stepProblem(steps[i], i))
            return p;
        const auto& step = steps[i];
        double stepEnd = step.destinationMainRange.start.toSeconds() + step.destinationMainRange.duration.toSeconds();
        if (step.destinationFadeRange && finite(step.destinationFadeRange->start) && finite(step.destinationFadeRange->duration))
            stepEnd = std::max(stepEnd, step.destinationFadeRange->start.toSeconds() +
                                            step.destinationFadeRange->duration.toSeconds());
        end = std::max(end, stepEnd);
    }
    // Lengths that are invalid or negative add nothing, so they can neither spoil the total nor
    // shorten it.
    const auto extra = [](const MediaTime& t) { return finite(t) ? std::max(0.0, t.toSeconds()) : 0.0; };
    const double total = end + extra(plan.preRenderedIntroLength()) + extra(plan.outroLength());
    // Exactly 1800 s passes. Rounding up keeps the sentence sensible: 1801 s is reported as 31
    // minutes against 30, not as 30 against 30.
    if (total > maxRenderSeconds)
        return fmt::format("The render plan is {:.0f} minutes long; no render is longer than {:.0f} minutes.",
                           std::ceil(total / 60), maxRenderSeconds / 60);
    return std::nullopt;
}

// stat follows symbolic links, so a link to a regular file is accepted, and it examines the path
// without opening it.
std::optional<std::string> sourceFileProblem(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return "Not a file that can be rendered: " + path.string();
    return std::nullopt;
}

std::optional<std::string> musicProblem(const RenderPlan& plan) {
    if (!plan.musicSource())
        return std::nullopt;
    const std::filesystem::path music = plan.musicSource()->url.toLocalFile().toStdString();
    if (const auto why = unplayableAudio(music))
        return "The music file cannot be played: " + music.string() + " (" + *why + ")";
    return std::nullopt;
}

std::optional<std::string> sourceProblem(const RenderPlan& plan) {
    if (auto p = problem(plan))
        return p;
    // Keyed by object address, so steps sharing a clip cost one check, while equal clips held as
    // separate objects are each checked.
    std::set<const RenderClip*> checked;
    for (const auto& step : plan.videoSteps()) {
        if (!checked.insert(step.clip.get()).second)
            continue;
        if (auto p = sourceFileProblem(step.clip->asset()->path()))
            return p;
    }
    // A second pass, so that every file is known to be regular before load() is called on any of
    // them.
    std::size_t index = 0;
    for (const auto& step : plan.videoSteps()) {
        // Counted before the skip below, so the number in the sentence stays the step's position
        // starting from 1.
        ++index;
        const auto length = step.clip->asset()->load().duration();
        if (!finite(length))
            continue; // a container without a length: the reader finds the end
        const double end = step.sourceRange.start.toSeconds() + step.sourceRange.duration.toSeconds();
        if (end > length.toSeconds() + clipEndSlack)
            return outsideClip(index, step, length.toSeconds());
    }
    return std::nullopt;
}

} // namespace vlm::renderPlanCheck
