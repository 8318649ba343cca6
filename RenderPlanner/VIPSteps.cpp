/*
 * Turns stretches of freefall into shots and appends them to the kitchen. A position is resolved
 * against a clip, either to a time in its file or to an offset from its exit, and offsets carry a
 * moment from one camera's clip to the other's. The single step resolves its two ends, cuts them
 * to the trimmed range and builds at most one shot. The main step looks for a flip, picks handcam
 * cut-ins and plans single steps from both. Last-shown offsets in the kitchen link the steps, so
 * their order matters.
 */
#include "RenderPlanner/VIPSteps.h"

#include "Platform/Log/Log.h"
#include "RenderTypes/InterestPoint.h"
#include "RenderTypes/RenderConstants.h"
#include "TYHelpers/LogFatalError.h"

#include <fmt/format.h>

#include <algorithm>

namespace vlm {
namespace {

const char* cameraName(CameraType c) { return c == CameraType::handcam ? "handcam" : "videographer"; }

// Any camera but the handcam reads the videographer's offset. With no offset recorded, a
// continuing position cannot be resolved.
std::optional<MediaTime> lastShown(const Kitchen& kitchen, CameraType camera) {
    return camera == CameraType::handcam ? kitchen.handcamFreefallLastShownOffset
                                         : kitchen.videographerFreefallLastShownOffset;
}

std::string optionalTime(const std::optional<MediaTime>& t) {
    return t ? fmt::format("{}", t->toSeconds()) : std::string("nil");
}

} // namespace

// Each kind but startOfSelection comes back empty when what it counts from is absent: the
// last-shown offset, the exit, the opening or `from`. With the exit at 20, fromExit(5) is 25, and
// a duration(3) counted from there ends at 28.
std::optional<MediaTime> FreefallPosition::time(const Clipish& clip, const Kitchen& kitchen,
                                                std::optional<MediaTime> from) const {
    switch (kind) {
    case Kind::continuing: {
        const auto offset = lastShown(kitchen, camera);
        if (!offset)
            return std::nullopt;
        return clip.timeFor(*offset);
    }
    case Kind::fromExit: {
        const auto exit = clip.videoExitPoint();
        if (!exit)
            return std::nullopt;
        return *exit + seconds;
    }
    case Kind::fromOpening: {
        const auto opening = clip.interestPoint(InterestType::opening);
        if (!opening)
            return std::nullopt;
        return MediaTime::seconds(opening->locationSeconds() + seconds);
    }
    case Kind::duration:
        if (!from)
            return std::nullopt;
        return *from + seconds;
    case Kind::startOfSelection:
        return clip.trimmedRange().start;
    }
    return std::nullopt;
}

std::optional<MediaTime> FreefallPosition::exitOffset(const Clipish& clip, const Kitchen& kitchen) const {
    switch (kind) {
    case Kind::duration:
        // A length needs a start to count from and this method takes none, so neither end of the
        // main step may be a duration.
        logFatalError("Duration not supported here");
    case Kind::fromExit: {
        const auto exit = clip.videoExitPoint();
        if (!exit)
            return std::nullopt;
        return clip.exitOffsetFor(*exit + seconds);
    }
    case Kind::fromOpening: {
        const auto opening = clip.interestPoint(InterestType::opening);
        if (!opening)
            return std::nullopt;
        return clip.exitOffsetFor(MediaTime::seconds(opening->locationSeconds() + seconds));
    }
    case Kind::startOfSelection:
        return clip.exitOffsetFor(clip.trimmedRange().start);
    case Kind::continuing: {
        const auto offset = lastShown(kitchen, camera);
        if (!offset)
            return std::nullopt;
        const auto t = clip.timeFor(*offset);
        if (!t)
            return std::nullopt;
        return clip.exitOffsetFor(*t);
    }
    }
    return std::nullopt;
}

std::string FreefallPosition::description() const {
    switch (kind) {
    case Kind::continuing: return std::string("continuing(") + cameraName(camera) + ")";
    case Kind::fromExit: return fmt::format("fromExit({})", seconds);
    case Kind::fromOpening: return fmt::format("fromOpening({})", seconds);
    case Kind::duration: return fmt::format("duration({})", seconds);
    case Kind::startOfSelection: return "startOfSelection";
    }
    return {};
}

std::string RecipeVIPStep::description() const {
    return fmt::format("RecipeVIPStep(name: {}, cameraType: {}, from: {}, to: {}, videoCrossfade: {}, "
                       "overridePreviousVideoCrossfade: {}, soundStragegy: {}, soundHint: {}, creschendo: {}, "
                       "slowmoFactor: {})",
                       name ? *name : "nil", cameraName(cameraType), from.description(), to.description(),
                       videoCrossfade.toSeconds(), optionalTime(overridePreviousVideoCrossfade),
                       soundStrategy::name(soundStrategy), soundHint ? soundHint::name(*soundHint) : "nil",
                       creschendo, slowmoFactor.description());
}

QCoro::Task<void> RecipeVIPStep::run(Kitchen& kitchen) const {
    auto task = shots(kitchen);
    auto made = co_await task;
    kitchen.shots.insert(kitchen.shots.end(), made.begin(), made.end());
}

// The early returns leave the last-shown offset as it was, so a later continuing position still
// resumes from the last shot that was made.
QCoro::Task<std::vector<Shot>> RecipeVIPStep::shots(Kitchen& kitchen) const {
    const auto clip = kitchen.firstFreefallClip(ClipSource::Candidate::ofCamera(cameraType));
    if (!clip) {
        VLM_LOGE("No freefall for step " + description());
        co_return std::vector<Shot>{};
    }
    const auto start = from.time(*clip, kitchen);
    const auto end = start ? to.time(*clip, kitchen, start) : std::nullopt;
    if (!start || !end) {
        VLM_LOGE("Unable to generate from/to for step " + description());
        co_return std::vector<Shot>{};
    }
    if (!(*start < *end)) {
        VLM_LOGE("Bad range " + description());
        co_return std::vector<Shot>{};
    }
    // The resolved range may reach outside the trimmed clip, and only the overlap is used. An
    // overlap shorter than the default crossfade, or exactly as long, gives no shot.
    const MediaTimeRange selection = MediaTimeRange::fromTo(*start, *end).intersection(clip->trimmedRange());
    if (!(selection.duration > RenderConstants::defaultCrossFade())) {
        VLM_LOGI("Step falls outside trimmed selection " + description());
        co_return std::vector<Shot>{};
    }
    const auto listen = clip->listenToCustomer();
    // Only an explicit false switches to music alone; an unset preference keeps the step's
    // strategy.
    const SoundStrategy sound = listen && !*listen ? SoundStrategy::justMusic : soundStrategy;
    const std::optional<MediaTime> crescendo = creschendo ? std::optional(selection.start) : std::nullopt;

    std::vector<Shot> out;
    if (!slowmoFactor.isRealtime()) {
        // `slowmoFactor` only decides whether to slow down. The whole selection is slowed, and the
        // shot's factor is taken from the profile, so the two agree.
        const RetimeProfile profile = slowMoProfile ? *slowMoProfile : RenderConstants::slowMoRetimeProfile();
        out.emplace_back(clip, selection, selection, profile.targetScale(), profile, videoCrossfade,
                         overridePreviousVideoCrossfade, sound, soundHint, crescendo);
    } else {
        out.emplace_back(clip, selection, std::nullopt, DurationScale::realtime(), std::nullopt, videoCrossfade,
                         overridePreviousVideoCrossfade, sound, soundHint, crescendo);
    }
    // Taken from the end of the cut selection, not from `to`, so a continuing step starts where
    // the picture really stopped. With the exit at 20 and a selection ending at 50, the offset is
    // 30.
    const auto shown = clip->exitOffsetFor(selection.end());
    if (cameraType == CameraType::handcam)
        kitchen.handcamFreefallLastShownOffset = shown;
    else
        kitchen.videographerFreefallLastShownOffset = shown;
    co_return out;
}

// Moves a blocked two-second candidate on in half-second steps and takes it at the first free
// place; the next search begins five seconds after its end. With a window of 0 to 20 and a flip at
// 6 to 8, 0 to 2 is taken. The start at 7 is blocked by the padded flip, 5 to 9, until it reaches
// 9, so 9 to 11 follows, then 16 to 18.
std::vector<MediaTimeRange> RecipeVIPMainFreefallStep::cutIns(const MediaTimeRange& window,
                                                              const std::optional<MediaTimeRange>& flip,
                                                              const std::vector<MediaTime>& moments) {
    const MediaTime length = MediaTime::seconds(2);
    const MediaTime gap = MediaTime::seconds(5);
    const MediaTime forceAfter = MediaTime::seconds(8);
    const MediaTime step = MediaTime::seconds(0.5);
    std::optional<MediaTimeRange> padded;
    if (flip)
        padded = MediaTimeRange::fromTo(flip->start - MediaTime::seconds(1), flip->end() + MediaTime::seconds(1));

    std::vector<MediaTimeRange> out;
    MediaTime c = window.start;
    MediaTime earliest = window.start;
    while (c + length <= window.end()) {
        const MediaTimeRange candidate{c, length};
        bool blocked = padded && padded->intersection(candidate).duration > MediaTime::zero();
        for (const auto& m : moments)
            blocked = blocked || candidate.contains(m);
        // `earliest` stays put while `c` moves, so it measures the delay: with an earliest start
        // of 7, a candidate still blocked at 15 is taken anyway. Without this limit a long run of
        // moments could use up the window.
        if (blocked && candidate.start < earliest + forceAfter) {
            c = c + step;
            continue;
        }
        out.push_back(candidate);
        earliest = candidate.end() + gap;
        c = earliest;
    }
    return out;
}

// Expects the segments sorted by start, and adds a videographer step only where a segment starts
// after the cursor. From 0, with a flip at 10 to 12 and a cut-in at 17 to 19, the steps are
// videographer 0 to 10, slowed flip 10 to 12, videographer 12 to 17 and handcam 17 to 19.
std::vector<RecipeVIPStep> RecipeVIPMainFreefallStep::plan(const MediaTime& from, const std::vector<Segment>& segments,
                                                           SoundStrategy sound) {
    const auto step = [&](CameraType camera, const MediaTime& a, const MediaTime& b) {
        RecipeVIPStep s;
        s.cameraType = camera;
        // Each step adds the offset to its own camera's exit: offset 10 is 30 in a clip with its
        // exit at 20, and 25 in one with its exit at 15.
        s.from = FreefallPosition::fromExit(a.toSeconds());
        s.to = FreefallPosition::fromExit(b.toSeconds());
        s.soundStrategy = sound;
        s.soundHint = SoundHint::postSlowmo;
        return s;
    };
    std::vector<RecipeVIPStep> out;
    MediaTime cursor = from;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const MediaTimeRange& s = segments[i].range;
        if (s.start > cursor) {
            auto gapStep = step(CameraType::videographer, cursor, s.start);
            gapStep.videoCrossfade = RenderConstants::defaultCrossFade();
            if (i == 0)
                gapStep.overridePreviousVideoCrossfade = MediaTime::zero();
            out.push_back(gapStep);
        }
        if (segments[i].flip) {
            auto flipStep = step(CameraType::videographer, s.start, s.end());
            flipStep.overridePreviousVideoCrossfade = MediaTime::zero();
            flipStep.slowmoFactor = RenderConstants::slowMoFactor();
            out.push_back(flipStep);
            cursor = s.end();
        } else {
            auto cutIn = step(CameraType::handcam, s.start, s.end());
            cutIn.videoCrossfade = RenderConstants::defaultCrossFade();
            out.push_back(cutIn);
            cursor = s.start;
        }
    }
    return out;
}

QCoro::Task<void> RecipeVIPMainFreefallStep::run(Kitchen& kitchen) const {
    const auto handcam = kitchen.firstFreefallClip(ClipSource::Candidate::ofCamera(CameraType::handcam));
    const auto videographer = kitchen.firstFreefallClip(ClipSource::Candidate::ofCamera(CameraType::videographer));
    if (!handcam || !videographer)
        co_return;
    const auto from = fromPrimary.exitOffset(*videographer, kitchen);
    const auto to = toPrimary.exitOffset(*videographer, kitchen);
    if (!from || !to) {
        VLM_LOGE("can't get start/end for RecipeVIPMainFreefallStep");
        co_return;
    }
    if (*to < *from) {
        VLM_LOGE("VIP Video - Freefall start time after end time");
        co_return;
    }
    const auto handcamFrom = handcam->timeFor(*from);
    const auto handcamTo = handcam->timeFor(*to);
    if (!handcamFrom || !handcamTo) {
        VLM_LOGE("can't get handcam start/end for RecipeVIPMainFreefallStep");
        co_return;
    }

    // The finder answers in handcam file time, so the answer is turned into an offset: with the
    // exit at 15, a flip at 40 becomes the range 25 to 27. Without a finder or an answer the step
    // goes on with no flip.
    std::optional<MediaTimeRange> flip;
    if (kitchen.flipFinder && *handcamFrom < *handcamTo) {
        auto task = kitchen.flipFinder->firstFlipTime(handcam->path(), handcamFrom->toSeconds(), handcamTo->toSeconds());
        const std::optional<double> flipTime = co_await task;
        if (flipTime) {
            if (const auto offset = handcam->exitOffsetFor(MediaTime::seconds(*flipTime)))
                flip = MediaTimeRange{*offset, MediaTime::seconds(2)};
        }
    }

    auto momentsTask = handcam->nonGreatMoments();
    const std::vector<double> seconds = co_await momentsTask;
    const auto handcamExit = handcam->videoExitPoint();
    if (!handcam->exitOffsetFor(MediaTime::zero()) || !handcamExit)
        co_return;
    std::vector<MediaTime> moments;
    for (double s : seconds)
        moments.push_back(MediaTime::seconds(s) - *handcamExit);

    // Keeps cut-ins out of the last second before `to`. The max stops the window from ending
    // before it starts: 5 to 5.5 gives an empty window at 5.
    const MediaTimeRange window = MediaTimeRange::fromTo(*from, max(*to - MediaTime::seconds(1), *from));
    MediaTimeRange available = MediaTimeRange::zero();
    const MediaTimeRange trimmed = handcam->trimmedRange();
    const auto spanStart = handcam->exitOffsetFor(trimmed.start);
    const auto spanEnd = handcam->exitOffsetFor(trimmed.end());
    // Limits cut-ins to the handcam's trimmed range; if either edge has no offset, `available`
    // stays empty and no cut-in is made.
    if (spanStart && spanEnd)
        available = MediaTimeRange::fromTo(*spanStart, *spanEnd).intersection(window);

    std::vector<Segment> segments;
    if (available.duration > MediaTime::zero())
        for (const auto& cutIn : cutIns(available, flip, moments))
            segments.push_back({cutIn, false});
    if (flip)
        segments.push_back({*flip, true});
    // The flip was added last, while `plan` needs time order. On equal starts the stable sort
    // keeps the cut-in ahead of the flip.
    std::stable_sort(segments.begin(), segments.end(),
                     [](const Segment& a, const Segment& b) { return a.range.start < b.range.start; });

    // Run one after another, since each step updates a last-shown offset and the shots must be
    // appended in play order. A step that makes no shot does not stop the rest.
    for (const auto& step : plan(*from, segments, soundStrategy)) {
        auto task = step.shots(kitchen);
        auto made = co_await task;
        kitchen.shots.insert(kitchen.shots.end(), made.begin(), made.end());
    }
}

} // namespace vlm
