// The last stage of cooking: edit steps to the render plan, with portrait focus points, the crescendo, the
// prerendered intro and outro lengths, the volume instructions and the music.
#pragma once

#include "RenderPlanner/EditStep.h"
#include "RenderPlanner/MusicSourcePicker.h"
#include "RenderTypes/DropzoneDisplayDetails.h"
#include "RenderTypes/RenderPlan.h"
#include "RenderTypes/RenderType.h"

#include <QCoroTask>

#include <memory>
#include <vector>

namespace vlm {

// Never fails: without a picker, or when it finds no music, the plan has no music source. When the picker finds
// none, the stretches whose sound would be the music alone play the clips' own sound instead.
QCoro::Task<RenderPlan> assemblePlan(std::vector<EditStep> editSteps, RenderType renderType,
                                     std::shared_ptr<MusicSourcePicker> music,
                                     std::shared_ptr<DropzoneDisplayDetails> dropzoneDisplayDetails);

// The portrait crop's samples of one step: every 2 s of the main range (or its whole length when 3 s or less),
// its end, and the fade's end as the second value when there is a fade.
QCoro::Task<std::pair<std::vector<FocusPoint>, std::optional<FocusPoint>>> focusPoints(const EditStep& step);

} // namespace vlm
