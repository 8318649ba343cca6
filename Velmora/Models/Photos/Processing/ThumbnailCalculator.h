// Chooses a poster picture for every render of a project from its generated photos: each render asks for a
// kind of moment (canopy, freefall, exit), a camera and a face, by its kind and source; the asks are relaxed
// in three passes, and no two renders get moments within 6 s of each other on the same camera and clip.
// Made, asked once and dropped; main thread.
#pragma once

#include "RenderTypes/RenderType.h"
#include "Velmora/Models/Photos/GeneratedPhoto.h"
#include "Velmora/Models/Project/ClipTime.h"
#include "Velmora/Models/Project/Project.h"

#include <QCoroTask>

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace vlm {

struct ThumbnailRequest {
    enum class Moment : std::uint8_t { any, freefall, canopy, exit };
    Moment moment = Moment::any;
    bool mustBeCentered = false;
    bool needsFace = false;
    std::optional<CameraType> camera;

    // The first pass's ask of a render type.
    static ThumbnailRequest strict(const RenderType& renderType, bool manyRenders);
    bool operator==(const ThumbnailRequest&) const = default;
};

class ThumbnailCalculator {
public:
    using Thumbnails = std::unordered_map<RenderType, GeneratedPhoto>;

    explicit ThumbnailCalculator(ProjectRef project);

    // Loads the project's photos afresh, then fills the render types still without a picture. Never throws;
    // without render types, logs "No renders when calculating thumbnails" and returns nothing.
    QCoro::Task<Thumbnails> suggestedThumbnails();
    // The project's photos that fit the ask, best face first (equal faces in clip and time order).
    std::vector<GeneratedPhoto> candidates(const ThumbnailRequest& request) const;

    const std::vector<RenderType>& renders() const { return m_renders; }
    const std::vector<ClipTime>& thumbnailClipTimes() const { return m_thumbnailClipTimes; }

private:
    ProjectRef m_project;
    std::vector<RenderType> m_renders;
    Thumbnails m_thumbnails;
    std::vector<ClipTime> m_thumbnailClipTimes;
};

} // namespace vlm
