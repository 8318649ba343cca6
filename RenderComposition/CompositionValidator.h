// Read-only checks of a plan's video steps and of the video composition built from them, run after the build
// and before the export: missing, invalid, empty, discontinuous or overlapping time ranges, fades that do not
// follow their step, layers on tracks the composition lacks, and runs of three or more back-to-back
// time-scaled source-audio inserts (which wedge an export). Findings are values with one-line texts; the
// caller logs them and the render goes on. Stateless.
#pragma once

#include "Platform/Media/MediaComposition.h"
#include "Platform/Media/VideoComposition.h"
#include "RenderTypes/RenderClip.h"

#include <string>
#include <vector>

namespace vlm {

struct CompositionValidator {
    struct Problem {
        enum class Case {
            nonPositiveStepDuration,
            invalidStepRange,
            stepDiscontinuity,
            invalidStepFade,
            adjacentRetimedAudio,
            nonPositiveInstructionDuration,
            invalidInstructionRange,
            overlappingInstructions,
            layerInstructionUnknownTrack,
            noVideoSteps,
            noInstructions,
        };
        Case kind;
        std::string text;
        const std::string& description() const { return text; }
    };

    static std::vector<Problem> stepProblems(const std::vector<CalculatedVideoStep>& steps);
    static std::vector<Problem> instructionProblems(const VideoComposition& videoComposition,
                                                    const MediaComposition& composition,
                                                    const std::vector<CalculatedVideoStep>& steps);
    static std::vector<Problem> retimedAudioProblems(const std::vector<CalculatedVideoStep>& steps);
    // The steps whose main range, or fade, holds t ("; "-separated), or "no plan step at " and the time.
    static std::string likelySource(const MediaTime& t, const std::vector<CalculatedVideoStep>& steps);

    // Seconds with at most three decimals and "s" ("1.5s"); a time that is not numeric shows its fields.
    static std::string timeText(const MediaTime& t);
    // "[start … end] (duration)".
    static std::string rangeText(const MediaTimeRange& r);
    static std::string stepText(size_t index, const CalculatedVideoStep& step);
    // The clip type as its case name (introClip, landingAndInterview).
    static std::string clipName(const CalculatedVideoStep& step);
};

} // namespace vlm
