// The sound of a render: adds the music track to the composition, puts the plan's music in it, and turns the
// plan's volume instructions into the volume curves of the mix (music first, then source audio tracks A and B,
// which share one curve). A plan without music instructions gets an empty mix and one error line.
#pragma once

#include "Platform/Media/AudioMixer.h"
#include "Platform/Media/MediaComposition.h"
#include "RenderTypes/RenderPlan.h"

#include <vector>

namespace vlm {

class CompositionAudioMixBuilder {
public:
    // Adds the music track (the composition's next track) to `composition`.
    CompositionAudioMixBuilder(MediaComposition& composition, std::vector<int> sourceAudioTrackIds);

    // Fills mix(). Throws MediaError when the music file cannot be read. A music file without sound is logged
    // and the render goes on without music.
    void setupAudioMix(const RenderPlan& plan);
    void insertMusic(const RenderPlan& plan);
    std::vector<AudioMixInputParameters> sourceAudioParameters(const std::vector<AudioInstruction>& instructions) const;
    static void apply(const std::vector<AudioInstruction>& instructions, AudioMixInputParameters& parameters);

    const AudioMix& mix() const { return m_mix; }
    const CompositionTrack& musicTrack() const { return *m_musicTrack; }

private:
    MediaComposition& m_composition;
    std::vector<int> m_sourceTracks;
    CompositionTrack* m_musicTrack;
    AudioMix m_mix;
};

} // namespace vlm
