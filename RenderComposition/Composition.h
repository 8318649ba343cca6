// One render plan's composition: the tracks holding the footage, the source sound and the music, the video
// composition the compositor draws, and the audio mix. The render service builds one per render job; build()
// runs the plan's timing check, the video composition builder and the audio mix builder, in that order, and
// works out the stretch of the output whose frames may be colour-adjusted; it also builds the overlay (watermark,
// end card, product logo), which a render draws over every frame and a preview shows over its player. Used by
// one thread at a time.
#pragma once

#include "Platform/Media/AudioMixer.h"
#include "Platform/Media/MediaComposition.h"
#include "Platform/Media/VideoComposition.h"
#include "Platform/Media/VideoOverlay.h"
#include "RenderTypes/ImageRenderConfig.h"
#include "RenderTypes/RenderPlan.h"
#include "RenderTypes/Resolution.h"

#include <filesystem>
#include <memory>
#include <optional>

namespace vlm {

class Composition {
public:
    struct Details {
        std::shared_ptr<MediaComposition> composition; // audio A, audio B, video A, video B, music
        VideoComposition videoComposition;
        AudioMix audioMix;
    };

    // Without an extension movie the module's own (CompositionResources) plays under the end title.
    Composition(RenderPlan plan, RenderFormat format, ImageRenderConfig config, bool forRendering,
                std::optional<std::filesystem::path> extensionMovie = std::nullopt);

    // A new build each call. Throws what the builders throw (MediaError for unreadable clips or music).
    Details build();
    void updateColourProcessableRange(const std::vector<CalculatedVideoStep>& steps);

    const RenderPlan& renderPlan() const { return m_plan; }
    const RenderFormat& renderFormat() const { return m_format; }
    const ImageRenderConfig& imageRenderConfig() const { return m_config; }
    bool forRendering() const { return m_forRendering; }
    // The overlay tree of the last build; with forRendering it is also the video composition's overlay.
    const std::shared_ptr<const OverlayLayer>& animationLayer() const { return m_animationLayer; }
    // Absent until a build finds footage steps.
    const std::optional<MediaTimeRange>& colourProcessableRange() const { return m_colourRange; }

private:
    RenderPlan m_plan;
    RenderFormat m_format;
    ImageRenderConfig m_config;
    bool m_forRendering;
    std::optional<std::filesystem::path> m_extensionMovie;
    std::optional<MediaTimeRange> m_colourRange;
    std::shared_ptr<const OverlayLayer> m_animationLayer;
};

} // namespace vlm
