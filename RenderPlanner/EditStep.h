// Simple shots placed on the output timeline, and how loud music and camera sound are over each of them.
// Consecutive steps overlap by their crossfades: the next step's main range starts where this one's fade starts.
#pragma once

#include "Platform/Media/MediaTime.h"
#include "RenderPlanner/Shot.h"
#include "RenderPlanner/SoundVocabulary.h"
#include "RenderTypes/Clipish.h"
#include "RenderTypes/DurationScale.h"

#include <QUuid>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vlm {

struct AudioStep {
    // A negative range is logged and kept as its start with no length.
    AudioStep(MediaTimeRange destinationMainRange, SoundLevel musicLevel, SoundLevel sourceLevel,
              bool noAudioRampOverEnd);

    MediaTimeRange destinationMainRange;
    SoundLevel musicLevel;
    SoundLevel sourceLevel;
    // The music's change to the next level starts where this stretch ends instead of ramping inside it.
    bool noAudioRampOverEnd;
};

class EditStep {
public:
    // A slow-motion freefall step without a hint is logged and treated as after the slow motion.
    EditStep(std::shared_ptr<Clipish> clip, MediaTimeRange sourceRange, MediaTimeRange destinationMainRange,
             std::optional<MediaTimeRange> destinationFadeRange, bool isSlowmo, DurationScale slowMoFactor,
             SoundStrategy soundStrategy, std::optional<SoundHint> soundHint, std::optional<MediaTime> creshendo,
             std::optional<QUuid> audioGroup);

    std::shared_ptr<Clipish> clip;
    MediaTimeRange sourceRange;
    MediaTimeRange destinationMainRange;
    std::optional<MediaTimeRange> destinationFadeRange;
    bool isSlowmo;
    DurationScale slowMoFactor;
    SoundStrategy soundStrategy;
    std::optional<QUuid> audioGroup;
    // Offset of the music's crescendo from the start of the main range.
    std::optional<MediaTime> creshendo;
    std::optional<SoundHint> soundHint;

    // One step per simple shot, in order, from output time zero.
    static std::vector<EditStep> steps(const std::vector<SimpleShot>& shots);

    // One or two steps over the main range (the fade belongs to the next step's main range).
    std::vector<AudioStep> audioSteps() const;
    // The same when there is no music to play: a stretch whose sound would be the music alone plays the clip's
    // own sound instead, as the nearest strategy with it gives it (the ambient level where that one has none).
    std::vector<AudioStep> audioStepsWithoutMusic() const;

    std::string description() const;
};

} // namespace vlm
