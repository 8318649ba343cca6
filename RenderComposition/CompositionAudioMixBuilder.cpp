/*
 * Translates the plan's volume instructions into mix parameters and places the music file on its
 * own track. setupAudioMix drives the rest: it fills the music curve, inserts the music, then adds
 * one set of parameters per source audio track. The curves are tied to tracks by id alone, so the
 * music keeps its entry in the mix even when insertMusic finds nothing to insert.
 */
#include "RenderComposition/CompositionAudioMixBuilder.h"

#include "Platform/Log/Log.h"
#include "RenderComposition/AssetTracks.h"
#include "Platform/Media/MediaAsset.h"

namespace vlm {

// The music track is added here, even for a plan without music. The builder keeps a reference to
// the composition and a pointer to that track, so both must outlive it.
CompositionAudioMixBuilder::CompositionAudioMixBuilder(MediaComposition& composition, std::vector<int> sourceAudioTrackIds)
    : m_composition(composition), m_sourceTracks(std::move(sourceAudioTrackIds)),
      m_musicTrack(&composition.addTrack(MediaType::audio)) {}

void CompositionAudioMixBuilder::apply(const std::vector<AudioInstruction>& instructions,
                                       AudioMixInputParameters& parameters) {
    for (const auto& instruction : instructions) {
        if (instruction.kind == AudioInstruction::Kind::fixed)
            parameters.setVolume(instruction.volume, instruction.time);
        else
            parameters.setVolumeRamp(instruction.fromVolume, instruction.toVolume, instruction.timeRange);
    }
}

std::vector<AudioMixInputParameters>
CompositionAudioMixBuilder::sourceAudioParameters(const std::vector<AudioInstruction>& instructions) const {
    std::vector<AudioMixInputParameters> out;
    for (int id : m_sourceTracks) {
        AudioMixInputParameters parameters(id);
        apply(instructions, parameters);
        out.push_back(std::move(parameters));
    }
    return out;
}

void CompositionAudioMixBuilder::insertMusic(const RenderPlan& plan) {
    if (!plan.musicSource() || !plan.musicRange())
        return;
    const std::filesystem::path path = plan.musicSource()->url.toLocalFile().toStdString();
    // Declared outside the callback because loadLogged returns a reference into it, which must
    // stay valid until the insert below.
    std::optional<MediaAsset> loaded;
    const MediaAsset& asset = assetTracks::loadLogged(path, MediaType::audio, [&]() -> const MediaAsset& {
        return loaded.emplace(MediaAsset::load(path));
    });
    const auto track = asset.firstTrack(MediaType::audio);
    if (!track) {
        VLM_LOGE("Music file has no audio track, rendering without music: " + path.filename().string());
        return;
    }
    MediaTimeRange source = plan.musicSource()->sourceRange;
    const MediaTime start = plan.musicRange()->start;
    // Music that would play on past the footage where nothing follows it would add blank frames: it stops with
    // the footage.
    if (!plan.hasPreRenderedOutro() && !plan.hasEndCard() && !plan.videoSteps().empty()) {
        const MediaTime end = plan.videoSteps().back().destinationMainRange.end();
        // Music that would start at or after the end of the footage is left out altogether.
        if (!(start < end))
            return;
        // With music from 0 s, a 60 s source and footage ending at 45 s, the source is cut to 45
        // s; a shorter source is left as it is.
        if (end < start + source.duration)
            source.duration = end - start;
    }
    m_musicTrack->insertTimeRange(source, {path, track->index}, start);
}

void CompositionAudioMixBuilder::setupAudioMix(const RenderPlan& plan) {
    // Returns before the source audio curves are made, so the plan's source instructions have no
    // effect in this case either.
    if (!plan.musicInstructions()) {
        VLM_LOGE("No Music from params. MusicInstruction count: none");
        return;
    }
    AudioMixInputParameters music(m_musicTrack->trackId());
    apply(*plan.musicInstructions(), music);
    insertMusic(plan);
    std::vector<AudioMixInputParameters> inputs{std::move(music)};
    for (auto& p : sourceAudioParameters(plan.sourceInstructions()))
        inputs.push_back(std::move(p));
    // Assigned last, so an error thrown while loading the music leaves the mix as it was.
    m_mix.inputParameters = std::move(inputs);
}

} // namespace vlm
