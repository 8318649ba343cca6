// Turns a plan's audio steps into the volume instructions of its music and of its camera sound.
#pragma once

#include "Platform/Media/MediaTime.h"
#include "RenderPlanner/EditStep.h"
#include "RenderTypes/AudioInstruction.h"

#include <optional>
#include <vector>

namespace vlm {

struct AudioInstructionBuilder {
    // 3 s: how long the music takes to move between levels.
    static const MediaTime& musicRampLength();
    // 2 s: the same for the camera sound.
    static const MediaTime& sourceRampLength();

    // Nothing (and an error in the log) for no steps. A plan that ends in a prerendered outro silences the music
    // where the outro starts; otherwise the music dips and fades out after the last step.
    static std::optional<std::vector<AudioInstruction>> musicInstructions(const std::vector<AudioStep>& steps,
                                                                          bool withPrerenderedOutro);
    // Never empty: full camera sound throughout when there are no steps.
    static std::vector<AudioInstruction> sourceInstructions(const std::vector<AudioStep>& steps);
};

} // namespace vlm
