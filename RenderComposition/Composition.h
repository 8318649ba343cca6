// One render plan's composition: the tracks holding the footage, the source sound and the music, the video
// composition the compositor draws, and the audio mix. The render service builds one per render job; build()
// runs the plan's timing check, the video composition builder and the audio mix builder, in that order, and
// works out the stretch of the output whose frames may be colour-adjusted. The overlay layer (watermark, end
// card, logo) is not part of it yet. Used by one thread at a time.
#pragma once

#include "Platform/Media/AudioMixer.h"
#include "Platform/Media/MediaComposition.h"
#include "Platform/Media/VideoComposition.h"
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

    Composition(RenderPlan plan, RenderFormat format, ImageRenderConfig config, bool forRendering,
                std::optional<std::filesystem::path> extensionMovie = std::nullopt);

    // A new build each call. Throws what the builders throw (MediaError for unreadable clips or music).
    Details build();
    void updateColourProcessableRange(const std::vector<CalculatedVideoStep>& steps);

    const RenderPlan& renderPlan() const { return m_plan; }
    const RenderFormat& renderFormat() const { return m_format; }
    const ImageRenderConfig& imageRenderConfig() const { return m_config; }
    bool forRendering() const { return m_forRendering; }
    // Absent until a build finds footage steps.
    const std::optional<MediaTimeRange>& colourProcessableRange() const { return m_colourRange; }

private:
    RenderPlan m_plan;
    RenderFormat m_format;
    ImageRenderConfig m_config;
    bool m_forRendering;
    std::optional<std::filesystem::path> m_extensionMovie;
    std::optional<MediaTimeRange> m_colourRange;
};

} // namespace vlm
