// The recipe steps that take clips from the camera queues (the clip step), open a highlight with a fast
// montage of the freefall (the rapid intro) and put the dropzone's own intro or outro into the video.
#pragma once

#include "Platform/Media/MediaTime.h"
#include "RenderPlanner/Kitchen.h"
#include "RenderPlanner/SelectionStrategy.h"
#include "RenderPlanner/SoundVocabulary.h"
#include "RenderTypes/IdentityAsset.h"

#include <optional>

namespace vlm {

class RecipeClipStep : public RecipeStep {
public:
    ClipType clipType = ClipType::regular;
    ClipSource source;
    SelectionStrategy selectionStrategy = SelectionStrategy::full();
    int maxNumber = 1;
    MediaTime videoCrossfade = MediaTime::zero();
    std::optional<MediaTime> overridePreviousVideoCrossfade;
    SoundStrategy soundStrategy = SoundStrategy::justMusic;
    // Replaces soundStrategy for a run of landing-and-interview clips.
    std::optional<SoundStrategy> interviewSound;
    bool hasCreschendo = false;
    bool hasSlowmo = false;
    bool canSkipNonMatchingTypes = false;
    bool consumesMatchingClips = false;

    QCoro::Task<void> run(Kitchen& kitchen) const override;
    // The shot of one clip, or nothing when no selection longer than a second exists.
    QCoro::Task<std::optional<Shot>> shot(std::shared_ptr<Clipish> clip, bool honoursSlowMo,
                                          bool honoursListenToCustomer, bool portrait,
                                          std::optional<SoundStrategy> soundStrategyOverride) const;
};

class RecipeRapidIntroStep : public RecipeStep {
public:
    RecipeRapidIntroStep(CameraType cameraType, int clipCount, MediaTime clipDuration, MediaTime lastClipDuration,
                         MediaTime videoCrossfade);

    CameraType cameraType;
    int clipCount;
    MediaTime clipDuration;
    // On screen; the cut is slow motion, so it takes a third of this from the clip.
    MediaTime lastClipDuration;
    MediaTime videoCrossfade;

    QCoro::Task<void> run(Kitchen& kitchen) const override;
};

class RecipeDownloadedStep : public RecipeStep {
public:
    RecipeDownloadedStep(IdentityAsset type, std::optional<MediaTime> videoCrossfade = std::nullopt)
        : type(type), videoCrossfade(videoCrossfade) {}

    IdentityAsset type;
    std::optional<MediaTime> videoCrossfade;

    QCoro::Task<void> run(Kitchen& kitchen) const override;
};

} // namespace vlm
