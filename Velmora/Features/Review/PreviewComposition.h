// The composed preview of one render type: the project's edit planned in the application and composed with the
// render service's composition code at preview size (what the compositor and the mixer read), titles and logo
// drawn into the picture so they keep step with it. The colours are the footage's own: only the render service
// adjusts them.
#pragma once

#include "Platform/Media/AudioMixer.h"
#include "Platform/Media/MediaComposition.h"
#include "Platform/Media/VideoComposition.h"
#include "RenderTypes/RenderType.h"
#include "RenderTypes/Resolution.h"
#include "Velmora/Models/Project/Project.h"

#include <qcoro/qcorotask.h>

#include <memory>

namespace vlm {

struct PreviewComposition {
    std::shared_ptr<MediaComposition> composition;
    VideoComposition video;
    AudioMix audio;
    MediaTime duration = MediaTime::zero();
};

// The preview is composed at 640x360 (upright 360x640): a pane shows no more, and it keeps the compositor's
// share of a frame small beside the decoding of large footage.
RenderFormat previewFormat(const RenderFormat& uploadFormat);

// Plans the project's edit of `type` (recording the music the plan chose), then builds its composition in
// `format` off the main thread. Throws what planning and building throw; none without video sources.
QCoro::Task<std::shared_ptr<const PreviewComposition>> composePreview(ProjectRef project, RenderType type,
                                                                      RenderFormat format);

} // namespace vlm
