// The working state of one planning call: the recipe, the planning flags, one queue of usable clips per camera,
// how far each camera's freefall has been shown, and the shots, simple shots and edit steps made from them.
#pragma once

#include "Platform/Media/MediaTime.h"
#include "RenderPlanner/EditStep.h"
#include "RenderPlanner/Shot.h"
#include "RenderPlanner/SoundVocabulary.h"
#include "RenderTypes/CameraType.h"
#include "RenderTypes/Clipish.h"
#include "RenderTypes/Perspectives.h"
#include "RenderTypes/RenderPlan.h"

#include <QCoroTask>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vlm {

class FlipFinder;
class Kitchen;
class MusicSourcePicker;

class RecipeStep {
public:
    virtual ~RecipeStep() = default;
    // Appends shots to the kitchen and removes the clip groups it used up; never fails (problems are logged).
    virtual QCoro::Task<void> run(Kitchen& kitchen) const = 0;
};

struct Recipe {
    std::string name;
    std::vector<std::shared_ptr<const RecipeStep>> steps;
};

// A clip serves a step of the wanted type; a landing-and-interview clip serves as a landing.
inline bool clipMatches(ClipType clip, ClipType wanted) {
    return (clip == ClipType::landingAndInterview ? ClipType::landing : clip) == wanted;
}

// One camera's usable clips, as runs of one clip type in project order; steps remove runs from the front.
class PerspectiveQueue {
public:
    PerspectiveQueue(CameraType camera, bool primary, std::vector<ClipishList> arrays)
        : camera(camera), primary(primary), arrays(std::move(arrays)) {}

    CameraType camera;
    bool primary;
    std::vector<ClipishList> arrays;

    // The head run starts with that type (a landing-and-interview clip counts as a landing), or, when skipping is
    // allowed, some later run does.
    bool nextGroupMatches(ClipType type, bool canSkipNonMatchingTypes) const;
    bool anyGroupStarts(ClipType type) const;
};

class Kitchen {
public:
    Kitchen(Recipe recipe, bool honoursSlowMo, bool honoursListenToCustomer, bool portrait,
            std::shared_ptr<DownloadClipProvider> downloadClipProvider, std::vector<PerspectiveQueue> queues);

    Recipe recipe;
    bool honoursSlowMo;
    bool honoursListenToCustomer;
    bool portrait;
    std::shared_ptr<DownloadClipProvider> downloadClipProvider;
    std::vector<PerspectiveQueue> queues;
    std::optional<MediaTime> videographerFreefallLastShownOffset;
    std::optional<MediaTime> handcamFreefallLastShownOffset;
    std::vector<Shot> shots;
    std::vector<SimpleShot> simpleShots;
    std::vector<EditStep> editSteps;
    // Fixed audio groups for reproducible plans in tests and tools; random when empty.
    AudioGroupMaker audioGroupMaker;
    // Reads the handcam's telemetry for a flip; without one the freefall has no flip.
    std::shared_ptr<FlipFinder> flipFinder;

    QCoro::Task<RenderPlan> cook(RenderType renderType, std::shared_ptr<MusicSourcePicker> music,
                                 std::shared_ptr<DropzoneDisplayDetails> dropzoneDisplayDetails);

    // The stages of the cook, in order after the steps have run.
    QCoro::Task<void> runSteps();
    void applyCensorRanges();
    // Selections cut to their clips, slow motion to the selections.
    void fitShotsToClips();
    // Crossfades limited to the footage beyond the previous selection and before the next.
    void limitCrossfades();
    void makeSimpleShots();
    void printStepInfo() const;
    // Logs the edit steps that show nothing; changes nothing.
    void validateEditSteps() const;

    PerspectiveQueue* queue(const ClipSource::Candidate& candidate);
    PerspectiveQueue* queue(const std::vector<ClipSource::Candidate>& candidates, ClipType clipType,
                            bool canSkipNonMatchingTypes);
    // The first freefall clip of the candidate's queue, left in place.
    std::shared_ptr<Clipish> firstFreefallClip(const ClipSource::Candidate& candidate);
};

} // namespace vlm
