/*
 * Walks the audio steps once for the music and once for the camera sound and writes a ramp
 * wherever the volume changes. Both walks start with a fixed volume at time zero and carry the
 * current volume and the end of the last ramp, which keeps the ramps between steps in order and
 * apart.
 */
#include "RenderPlanner/AudioInstructionBuilder.h"

#include "Platform/Log/Log.h"

namespace vlm {

// EditStep::audioSteps also builds on this length, so changing it moves the point where a freefall
// step is split.
const MediaTime& AudioInstructionBuilder::musicRampLength() {
    static const MediaTime t = MediaTime::seconds(3);
    return t;
}

const MediaTime& AudioInstructionBuilder::sourceRampLength() {
    static const MediaTime t = MediaTime::seconds(2);
    return t;
}

std::optional<std::vector<AudioInstruction>> AudioInstructionBuilder::musicInstructions(
    const std::vector<AudioStep>& steps, bool withPrerenderedOutro) {
    if (steps.empty()) {
        VLM_LOGE("No final music step");
        return std::nullopt;
    }
    const MediaTime& ramp = musicRampLength();
    float current = soundLevel::volume(steps.front().musicLevel);
    std::vector<AudioInstruction> out{AudioInstruction::fixed(current, MediaTime::zero())};
    MediaTime lastEnd = MediaTime::zero();
    bool noRampOverEnd = false;
    for (const auto& step : steps) {
        // The flag stays set over steps that keep the volume, until a ramp has been written.
        if (step.noAudioRampOverEnd)
            noRampOverEnd = true;
        const float v = soundLevel::volume(step.musicLevel);
        if (v == current)
            continue;
        // Normally the ramp is over when the step begins: a change at 10 s runs from 7 to 10.
        MediaTime start = noRampOverEnd ? step.destinationMainRange.start : step.destinationMainRange.start - ramp;
        // Ramps must not overlap or start before zero. With changes at 10 and 11 s the second
        // would start at 8, so it is moved to 10 and ends at 13.
        if (start < lastEnd)
            start = lastEnd;
        out.push_back(AudioInstruction::ramp(current, v, {start, ramp}));
        lastEnd = start + ramp;
        current = v;
        noRampOverEnd = false;
    }
    const MediaTime end = steps.back().destinationMainRange.end();
    if (withPrerenderedOutro) {
        out.push_back(AudioInstruction::fixed(0, end));
    } else {
        // For steps ending at 60 s the music dips from 60 to 61, holds 0.2 until 63 and is silent
        // at 65.
        out.push_back(AudioInstruction::ramp(current, 0.2f, {end, MediaTime::seconds(1)}));
        out.push_back(AudioInstruction::ramp(0.2f, 0, {end + MediaTime::seconds(3), MediaTime::seconds(2)}));
    }
    return out;
}

std::vector<AudioInstruction> AudioInstructionBuilder::sourceInstructions(const std::vector<AudioStep>& steps) {
    if (steps.empty())
        return {AudioInstruction::fixed(1.0f, MediaTime::zero())};
    const MediaTime& ramp = sourceRampLength();
    float current = soundLevel::volume(steps.front().sourceLevel);
    std::vector<AudioInstruction> out{AudioInstruction::fixed(current, MediaTime::zero())};
    MediaTime lastEnd = MediaTime::zero();
    for (const auto& step : steps) {
        // Volumes are compared, not levels, so two levels of equal volume give no ramp.
        const float v = soundLevel::volume(step.sourceLevel);
        if (v == current)
            continue;
        // Sound that was silent fades in after the cut; sound that was audible changes before it.
        MediaTime start = current != 0 ? step.destinationMainRange.start - ramp : step.destinationMainRange.start;
        if (start < lastEnd)
            start = lastEnd;
        out.push_back(AudioInstruction::ramp(current, v, {start, ramp}));
        lastEnd = start + ramp;
        current = v;
    }
    // The closing ramp ends with the last step, from 28 to 30 s for steps ending at 30, unless an
    // earlier ramp is still running at 28; then it waits for that one.
    MediaTime start = steps.back().destinationMainRange.end() - ramp;
    if (start < lastEnd)
        start = lastEnd;
    out.push_back(AudioInstruction::ramp(1.0f, 0, {start, ramp}));
    return out;
}

} // namespace vlm
