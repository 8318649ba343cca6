/*
 * Turns one plan into tracks, a video composition, an overlay tree and an audio mix by running
 * three builders over one shared MediaComposition. The order matters: the video builder goes
 * first, because the overlay builder places its layers by the composition's duration and the audio
 * builder needs the ids of the video builder's audio tracks. The overlay tree and the colour range
 * stay in this object for its getters, while the rest is returned to the caller.
 */
#include "RenderComposition/Composition.h"

#include "RenderComposition/AudioInsert.h"
#include "RenderComposition/CompositionAudioMixBuilder.h"
#include "RenderComposition/CompositionImageLayerBuilder.h"
#include "RenderComposition/CompositionResources.h"
#include "RenderComposition/CompositionTiming.h"
#include "RenderComposition/VideoCompositionBuilder.h"

namespace vlm {

Composition::Composition(RenderPlan plan, RenderFormat format, ImageRenderConfig config, bool forRendering,
                         std::optional<std::filesystem::path> extensionMovie)
    : m_plan(std::move(plan)), m_format(format), m_config(std::move(config)), m_forRendering(forRendering),
      m_extensionMovie(std::move(extensionMovie)) {}

Composition::Details Composition::build() {
    assertNoCompositionTimingDrift(m_plan);
    Details details;
    details.composition = std::make_shared<MediaComposition>();
    VideoCompositionBuilder video(*details.composition, m_format,
                                  m_extensionMovie ? m_extensionMovie : CompositionResources::extensionMovie());
    details.videoComposition = video.build(m_plan);
    const CGSize frame = m_format.dimensions();
    OverlayLayer parent;
    parent.frame = CGRect(0, 0, frame.width, frame.height);
    CompositionImageLayerBuilder overlay(*details.composition, frame, m_format.portrait,
                                         m_config.showLogoWatermarkOnEdit, MediaTime::make(360, 120),
                                         std::move(parent));
    // Runs before the music is inserted, so the duration it reads comes from what the video
    // builder laid down.
    m_animationLayer = std::make_shared<const OverlayLayer>(overlay.build(m_plan));
    // Rendering draws the overlay over every composed frame; a preview shows animationLayer itself.
    if (m_forRendering)
        details.videoComposition.overlay = m_animationLayer;
    CompositionAudioMixBuilder audio(*details.composition, {video.audioTrackA().trackId(), video.audioTrackB().trackId()});
    audio.setupAudioMix(m_plan);
    details.audioMix = audio.mix();
    updateColourProcessableRange(m_plan.videoSteps());
    return details;
}

void Composition::updateColourProcessableRange(const std::vector<CalculatedVideoStep>& steps) {
    // When no step shows footage, the range found by an earlier call stays in place.
    if (auto range = vlm::colourProcessableRange(steps))
        m_colourRange = range;
}

} // namespace vlm
