#include "RenderComposition/Composition.h"

#include "RenderComposition/AudioInsert.h"
#include "RenderComposition/CompositionAudioMixBuilder.h"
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
    VideoCompositionBuilder video(*details.composition, m_format, m_extensionMovie);
    details.videoComposition = video.build(m_plan);
    CompositionAudioMixBuilder audio(*details.composition, {video.audioTrackA().trackId(), video.audioTrackB().trackId()});
    audio.setupAudioMix(m_plan);
    details.audioMix = audio.mix();
    updateColourProcessableRange(m_plan.videoSteps());
    return details;
}

void Composition::updateColourProcessableRange(const std::vector<CalculatedVideoStep>& steps) {
    if (auto range = vlm::colourProcessableRange(steps))
        m_colourRange = range;
}

} // namespace vlm
