// A stretch of one clip chosen for the edit, with its slow motion, crossfade into the next shot, sound and
// crescendo moment; and the simple shots it breaks into, each playing at one constant speed. Clip times are in
// the clip's file, crossfades on the output timeline.
#pragma once

#include "Platform/Media/MediaTime.h"
#include "RenderPlanner/SoundVocabulary.h"
#include "RenderTypes/CensorRange.h"
#include "RenderTypes/Clipish.h"
#include "RenderTypes/DurationScale.h"
#include "RenderTypes/RetimeProfile.h"

#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vlm {

struct SimpleShot {
    std::shared_ptr<Clipish> clip;
    MediaTimeRange selection;
    DurationScale slowMoFactor;
    MediaTime videoCrossfade = MediaTime::zero();
    SoundStrategy soundStrategy = SoundStrategy::justMusic;
    std::optional<MediaTime> creshendo;
    std::optional<SoundHint> soundHint;
    // Shared by the pieces of one ramped slow-motion stretch, so their sound plays as one.
    std::optional<QUuid> audioGroup;

    // Five lines: type, selection and crescendo, crossfade, speed, sound.
    std::string description() const;
};

// Makes the audio group of a ramped stretch; random unless a test fixes it.
using AudioGroupMaker = std::function<QUuid()>;
// Audio groups numbered from 1 in each plan (00000001-0000-...), so plans of tests and tools compare exactly.
AudioGroupMaker numberedAudioGroups();

class Shot {
public:
    // The crossfade is capped at half the selection; slow motion and crescendo are cut to the selection (slow
    // motion that does not overlap it is dropped).
    Shot(std::shared_ptr<Clipish> clip, MediaTimeRange selection, std::optional<MediaTimeRange> slowMoRange,
         DurationScale slowMoFactor, std::optional<RetimeProfile> slowMoProfile, MediaTime videoCrossfade,
         std::optional<MediaTime> overridePreviousVideoCrossfade, SoundStrategy soundStrategy,
         std::optional<SoundHint> soundHint = std::nullopt, std::optional<MediaTime> creshendo = std::nullopt);

    std::shared_ptr<Clipish> clip;
    MediaTimeRange selection;
    std::optional<MediaTimeRange> slowMoRange;
    DurationScale slowMoFactor;
    RetimeProfile slowMoProfile;
    MediaTime videoCrossfade;
    std::optional<MediaTime> overridePreviousVideoCrossfade;
    SoundStrategy soundStrategy;
    std::optional<MediaTime> creshendo;
    std::optional<SoundHint> soundHint;

    bool hasSlowMo() const { return slowMoRange.has_value() && !slowMoFactor.isRealtime(); }

    // The shot with every censored range of its clip cut out, in order.
    std::vector<Shot> removingCensoredRanges() const;
    // Zero, one or two shots: the parts of the selection outside the range widened by the default crossfade,
    // keeping only parts longer than that crossfade.
    std::vector<Shot> removing(const CensorRange& censorRange) const;

    // (lead-in, lead-out): the clip time the incoming and outgoing crossfades take at the shot's edges.
    std::pair<MediaTime, MediaTime> sourceCrossfades(const MediaTime& previousCrossfade) const;
    std::vector<SimpleShot> simpleShots(const MediaTime& previousCrossfade, const AudioGroupMaker& makeGroup = {}) const;

private:
    std::vector<SimpleShot> slowMotionSimpleShots(const MediaTimeRange& piece, const MediaTime& cut,
                                                  const MediaTime& extension, const MediaTime& crossfade,
                                                  std::optional<SoundHint> hint,
                                                  const AudioGroupMaker& makeGroup) const;
    std::optional<MediaTime> creshendoIn(const MediaTimeRange& range) const;
};

} // namespace vlm
