// The built-in recipes, one per render kind and camera, and the planner's entry that cooks one of them.
#pragma once

#include "RenderPlanner/Kitchen.h"
#include "RenderPlanner/MusicSourcePicker.h"
#include "RenderPlanner/VIPSteps.h"
#include "RenderTypes/AudioInstruction.h"
#include "RenderTypes/DropzoneDisplayDetails.h"
#include "RenderTypes/Perspectives.h"
#include "RenderTypes/RenderPlan.h"
#include "RenderTypes/RenderType.h"

#include <QCoroTask>

#include <memory>
#include <optional>

namespace vlm {

namespace recipeBook {
Recipe videographerFull(AudioMixStyle style, bool extraStoryClips);
Recipe handcamFull(AudioMixStyle style, bool extraStoryClips);
Recipe videographerFreefall();
Recipe handcamFreefall();
Recipe videographerHighlight();
Recipe handcamHighlight();
Recipe videographerInsta();
Recipe handcamInsta();
Recipe comboFull(AudioMixStyle style, bool extraStoryClips);
Recipe comboFreefall();
Recipe comboHighlight();
Recipe comboInsta();
} // namespace recipeBook

class RenderChef {
public:
    // A fresh recipe for the render type (any source but one camera gets the combination recipe); the two
    // options change only the main recipes.
    static std::optional<Recipe> recipe(const RenderType& renderType, AudioMixStyle audioMixStyle,
                                        bool extraStoryClips);
    // Whether plans take clips of that type at all (QR code, skip, error and undetermined clips never).
    static bool usable(ClipType type);
    // The clip types of one camera's clips (in project order) that its main video would leave out: runs a
    // step passed over to reach its own type, or left behind one it took. In the order of the clips.
    static std::vector<ClipType> typesLeftOut(CameraType camera, const std::vector<ClipType>& clipTypes);
};

struct PlanRequest {
    RenderType renderType;
    bool honoursSlowMo = true;
    AudioMixStyle audioMixStyle = AudioMixStyle::mostlyMusic;
    bool extraStoryClips = false;
};

namespace RenderPlanner {
// Cooks the recipe of the render type over the footage; always gives a plan. `audioGroups` fixes the audio
// group ids (tests, tools); without a flip finder the combined freefall has no flip.
QCoro::Task<RenderPlan> makePlan(Perspectives sources, std::shared_ptr<MusicSourcePicker> music,
                                 std::shared_ptr<DropzoneDisplayDetails> dropzoneDisplayDetails, PlanRequest request,
                                 AudioGroupMaker audioGroups = {}, std::shared_ptr<FlipFinder> flipFinder = nullptr);
} // namespace RenderPlanner

} // namespace vlm
