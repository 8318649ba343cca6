// How the plan assembly gets its music: the track and the stretch of it for one plan. The music library's
// picker implements it; the planner itself reads no files.
#pragma once

#include "Platform/Media/MediaTime.h"
#include "RenderTypes/Music.h"
#include "RenderTypes/RenderType.h"

#include <QCoroTask>

#include <optional>

namespace vlm {

class MusicSourcePicker {
public:
    virtual ~MusicSourcePicker() = default;
    // Throws when no track fits or its file is missing; the plan then has no music.
    virtual QCoro::Task<MusicSource> musicSource(std::optional<MediaTime> creschendo, MediaTimeRange musicRange,
                                                 RenderType renderType) = 0;
};

} // namespace vlm
