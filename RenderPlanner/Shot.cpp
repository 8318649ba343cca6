/*
 * Holds one planned cut of a clip and breaks it down into simple pieces, each with a single speed.
 * The constructor fits crossfade, slow motion and creshendo to the selection, and the later steps
 * rely on that. Censored footage is cut out by building new shots from the remaining parts, which
 * sends them through the same fitting again. Breaking down then widens the selection at both ends
 * for the crossfades, cuts it at the slow-motion borders and splits the slow piece by its retime
 * profile.
 */
#include "RenderPlanner/Shot.h"

#include "Platform/Log/Log.h"
#include "RenderPlanner/PlannerText.h"
#include "RenderTypes/RenderConstants.h"
#include "VLMHelpers/PhotoHelpers.h"

#include <algorithm>
#include <memory>

namespace vlm {

// The counter is shared, so copies of the returned function go on with the same numbering. It is
// raised before use, so the first id holds 1 and is not the null id.
AudioGroupMaker numberedAudioGroups() {
    auto next = std::make_shared<uint>(0);
    return [next] { return QUuid(++*next, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0); };
}

Shot::Shot(std::shared_ptr<Clipish> clip_, MediaTimeRange selection_, std::optional<MediaTimeRange> slowMoRange_,
           DurationScale slowMoFactor_, std::optional<RetimeProfile> slowMoProfile_, MediaTime videoCrossfade_,
           std::optional<MediaTime> overridePreviousVideoCrossfade_, SoundStrategy soundStrategy_,
           std::optional<SoundHint> soundHint_, std::optional<MediaTime> creshendo_)
    : clip(std::move(clip_)), selection(selection_), slowMoFactor(DurationScale::realtime()),
      slowMoProfile(RetimeProfile::constant(DurationScale::realtime())), videoCrossfade(videoCrossfade_),
      overridePreviousVideoCrossfade(overridePreviousVideoCrossfade_), soundStrategy(soundStrategy_),
      soundHint(soundHint_) {
    // A fade may take at most half the selection: a 3 s selection with a 2 s fade gets 1.5 s.
    const MediaTime half = selection.duration.multiplyByRatio(1, 2);
    if (half < videoCrossfade)
        videoCrossfade = half;
    if (slowMoRange_) {
        if (!selection.containsRange(*slowMoRange_))
            VLM_LOGE("SlowmoRange not contained within selected range");
        const MediaTimeRange overlap = slowMoRange_->intersection(selection);
        // Without any overlap the shot stays at normal speed. removing() depends on this: it hands
        // the full slow-motion range to each part, and a part that holds none of it simply loses
        // it.
        if (overlap.duration != MediaTime::zero()) {
            slowMoRange = overlap;
            slowMoProfile = slowMoProfile_ ? *slowMoProfile_ : RetimeProfile::constant(slowMoFactor_);
            // Taken from the profile, so the factor and the profile cannot disagree.
            slowMoFactor = slowMoProfile.targetScale();
        }
    }
    // Dropped when outside the selection, so after a split a part without that moment does not
    // carry it.
    if (creshendo_ && selection.contains(*creshendo_))
        creshendo = creshendo_;
}

// Each range is applied to the parts the earlier ones left, so a shot can end up in many parts, or
// in none when nothing long enough remains.
std::vector<Shot> Shot::removingCensoredRanges() const {
    std::vector<Shot> shots{*this};
    for (const auto& range : clip->censorRanges()) {
        if (!range)
            continue;
        std::vector<Shot> next;
        for (const auto& shot : shots) {
            auto parts = shot.removing(*range);
            next.insert(next.end(), parts.begin(), parts.end());
        }
        shots = std::move(next);
    }
    return shots;
}

std::vector<Shot> Shot::removing(const CensorRange& censorRange) const {
    const MediaTime margin = RenderConstants::defaultCrossFade();
    const MediaTimeRange censored = censorRange.cmTimeRange();
    // Widened because simpleShots() reaches past a selection to feed the crossfades. With a margin
    // of 0.5 s, censoring 10 s to 12 s in a selection of 0 s to 20 s leaves 0 s to 9.5 s and 12.5
    // s to 20 s; a 0.5 s fade between them then reaches just to the censored range from either
    // side.
    const MediaTimeRange widened = MediaTimeRange::fromTo(censored.start - margin, censored.end() + margin);
    const MediaTimeRange overlap = selection.intersection(widened);

    std::vector<MediaTimeRange> parts;
    if (overlap.isEmpty()) {
        parts.push_back(selection);
    } else {
        if (overlap.start > selection.start)
            parts.push_back(MediaTimeRange::fromTo(selection.start, overlap.start));
        if (overlap.end() < selection.end())
            parts.push_back(MediaTimeRange::fromTo(overlap.end(), selection.end()));
    }
    // Parts no longer than the margin are dropped; this also applies to a selection the censoring
    // did not touch.
    std::erase_if(parts, [&](const MediaTimeRange& p) { return !(p.duration > margin); });

    if (parts.empty())
        return {};
    if (parts.size() == 1) {
        if (parts[0] == selection)
            return {*this};
        return {Shot(clip, parts[0], slowMoRange, slowMoFactor, slowMoProfile, videoCrossfade,
                     overridePreviousVideoCrossfade, soundStrategy, soundHint, creshendo)};
    }
    // The two parts are joined by a fade of the margin's length. What concerns the start of the
    // shot, the override of the previous crossfade, goes to the first part only; the sound hint
    // and the shot's own crossfade go to the second.
    return {Shot(clip, parts[0], slowMoRange, slowMoFactor, slowMoProfile, margin, overridePreviousVideoCrossfade,
                 soundStrategy, std::nullopt, creshendo),
            Shot(clip, parts[1], slowMoRange, slowMoFactor, slowMoProfile, videoCrossfade, std::nullopt,
                 soundStrategy, soundHint, creshendo)};
}

// Crossfades are counted in screen time, but slow footage uses up less of the clip: at a third of
// the speed, a 0.6 s fade at the end takes 0.2 s. This applies only where a constant slow motion
// touches that end of the selection; a ramped one gets its lead-out at normal speed.
std::pair<MediaTime, MediaTime> Shot::sourceCrossfades(const MediaTime& previousCrossfade) const {
    MediaTime leadIn = previousCrossfade;
    MediaTime leadOut = videoCrossfade;
    if (hasSlowMo() && !slowMoProfile.isRamped()) {
        if (slowMoRange->start == selection.start)
            leadIn = slowMoFactor.sourceDuration(previousCrossfade);
        if (slowMoRange->end() == selection.end())
            leadOut = slowMoFactor.sourceDuration(videoCrossfade);
    }
    return {leadIn, leadOut};
}

std::optional<MediaTime> Shot::creshendoIn(const MediaTimeRange& range) const {
    if (creshendo && range.contains(*creshendo))
        return creshendo;
    return std::nullopt;
}

// A selection of 10 s to 20 s with slow motion from 12 s to 14 s and 1 s fades on both sides is
// cut at 12, 14 and 20 s, giving the pieces 9 to 12, 12 to 14 and 14 to 21 s.
std::vector<SimpleShot> Shot::simpleShots(const MediaTime& previousCrossfade, const AudioGroupMaker& makeGroup) const {
    const auto [leadIn, leadOut] = sourceCrossfades(previousCrossfade);

    std::vector<MediaTime> cuts;
    if (slowMoRange) {
        cuts.push_back(slowMoRange->start);
        cuts.push_back(slowMoRange->end());
    }
    cuts.push_back(selection.end());
    std::sort(cuts.begin(), cuts.end());
    // Slow motion that runs to the end of the selection yields the same cut twice; merging them
    // lets the slow piece count as the last one and receive the lead-out.
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

    std::vector<SimpleShot> out;
    MediaTime runningStart = selection.start - leadIn;
    for (std::size_t i = 0; i < cuts.size(); ++i) {
        const bool last = i + 1 == cuts.size();
        const MediaTime end = last ? cuts[i] + leadOut : cuts[i];
        const MediaTimeRange piece = MediaTimeRange::fromTo(runningStart, end);
        runningStart = end;
        // Happens when slow motion opens the selection and there is no lead-in.
        if (piece.duration == MediaTime::zero())
            continue;
        const MediaTime crossfade = last ? videoCrossfade : MediaTime::zero();

        // The shot's own hint wins; otherwise the piece is labelled by its place before, in or
        // after the slow motion.
        std::optional<SoundHint> hint = soundHint;
        if (!hint && slowMoRange) {
            if (piece.start < slowMoRange->start)
                hint = SoundHint::preSlowmo;
            else if (piece.start == slowMoRange->start)
                hint = SoundHint::slowmo;
            else
                hint = SoundHint::postSlowmo;
        }

        // The piece that ends where the slow motion ends is the slow one, as its start is also a
        // cut.
        if (slowMoRange && cuts[i] == slowMoRange->end()) {
            auto pieces = slowMotionSimpleShots(piece, cuts[i], last ? leadOut : MediaTime::zero(), crossfade, hint,
                                                makeGroup);
            out.insert(out.end(), pieces.begin(), pieces.end());
            continue;
        }
        // A fade longer than its piece is dropped altogether, not shortened.
        out.push_back({clip, piece, DurationScale::realtime(), crossfade > piece.duration ? MediaTime::zero() : crossfade,
                       soundStrategy, creshendoIn(piece), hint, std::nullopt});
    }
    return out;
}

std::vector<SimpleShot> Shot::slowMotionSimpleShots(const MediaTimeRange& piece, const MediaTime& cut,
                                                    const MediaTime& extension, const MediaTime& crossfade,
                                                    std::optional<SoundHint> hint,
                                                    const AudioGroupMaker& makeGroup) const {
    const bool ramped = slowMoProfile.isRamped();
    const bool extended = ramped && extension > MediaTime::zero();
    // A ramp is laid over the footage up to the cut only, so the lead-out does not stretch it;
    // with a constant speed the lead-out is slowed along with the rest.
    const MediaTimeRange retimed = extended ? MediaTimeRange::fromTo(piece.start, cut) : piece;
    const auto sections = slowMoProfile.sections(retimed);

    std::optional<QUuid> group;
    // Several sections of one ramp share an audio group id; a single section needs none. Without a
    // maker the id is random.
    if (sections.size() >= 2)
        group = makeGroup ? makeGroup() : QUuid::createUuid();

    std::vector<SimpleShot> out;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const auto& section = sections[i];
        // With a ramp the fade belongs to the tail added below, so the sections themselves get
        // none.
        MediaTime fade = (!ramped && i + 1 == sections.size()) ? crossfade : MediaTime::zero();
        if (fade > section.sourceRange.duration)
            fade = MediaTime::zero();
        out.push_back({clip, section.sourceRange, section.scale, fade, soundStrategy, creshendoIn(section.sourceRange),
                       hint, group});
    }
    if (extended) {
        // The lead-out after a ramp plays at normal speed and stays outside the audio group.
        const MediaTimeRange tail{cut, extension};
        out.push_back({clip, tail, DurationScale::realtime(), crossfade > extension ? MediaTime::zero() : crossfade,
                       soundStrategy, creshendoIn(tail), hint, std::nullopt});
    }
    return out;
}

// A missing creshendo or hint prints as "-", which keeps the layout the same for every piece.
std::string SimpleShot::description() const {
    std::string text = "type: " + clipTypeCaseName(clip->type()) + "\n";
    text += "selection: " + decimals(selection.start.toSeconds(), 2) + "..." + decimals(selection.end().toSeconds(), 2) +
            " " + (creshendo ? plainSeconds(*creshendo) : std::string("-")) + "\n";
    text += "xFade: " + plainSeconds(videoCrossfade) + "\n";
    text += "slowmo: " + slowMoFactor.description() + "\n";
    text += "sound: " + soundStrategy::name(soundStrategy) + " - " + (soundHint ? soundHint::name(*soundHint) : "-");
    return text;
}

} // namespace vlm
