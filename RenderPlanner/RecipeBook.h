// The built-in recipes, one per render kind and camera, and the planner's entry that cooks one of them.
#pragma once

#include "RenderPlanner/Kitchen.h"
#include "RenderPlanner/MusicSourcePicker.h"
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
} // namespace recipeBook

class RenderChef {
public:
    // A fresh recipe for the render type; the two options change only the main recipes. Nothing yet for
    // renders of both cameras.
    static std::optional<Recipe> recipe(const RenderType& renderType, AudioMixStyle audioMixStyle,
                                        bool extraStoryClips);
};

struct PlanRequest {
    RenderType renderType;
    bool honoursSlowMo = true;
    AudioMixStyle audioMixStyle = AudioMixStyle::mostlyMusic;
    bool extraStoryClips = false;
};

namespace RenderPlanner {
// Cooks the recipe of the render type over the footage. Always gives a plan; a render type without a recipe
// gives the empty plan and an error in the log. `audioGroups` fixes the audio group ids (tests, tools).
QCoro::Task<RenderPlan> makePlan(Perspectives sources, std::shared_ptr<MusicSourcePicker> music,
                                 std::shared_ptr<DropzoneDisplayDetails> dropzoneDisplayDetails, PlanRequest request,
                                 AudioGroupMaker audioGroups = {});
} // namespace RenderPlanner

} // namespace vlm
