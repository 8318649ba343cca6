// The per-frame colour filter of a render: runs an image processing step on every video frame whose time lies
// inside the processable range (all frames when there is none); frames outside it pass unchanged without
// being converted. Frames arrive as 8-bit RGBA (the session's default for a frame filter), or as the
// compositor's 4:2:0 frames for a step that works on planes. Runs on the session's video queue, one frame at a
// time.
#pragma once

#include "Platform/Imaging/ImageFilters.h"
#include "Platform/Media/MediaTime.h"

#include <opencv2/core/mat.hpp>

#include <functional>
#include <optional>

struct AVFrame;

namespace vlm {

// The RGBA picture `from` processed straight into `into`, of the same size: the frames' own memory, no copies.
using FrameImageFilter = std::function<void(const cv::Mat& from, cv::Mat& into)>;
// The 4:2:0 frame `from` processed straight into `into`, of the same size.
using FramePlaneFilter = std::function<void(const YuvPlanes& from, YuvPlanes& into)>;

class CIFrameFilter {
public:
    CIFrameFilter(FrameImageFilter imageFilter, std::optional<MediaTimeRange> processableRange);
    CIFrameFilter(FramePlaneFilter planeFilter, std::optional<MediaTimeRange> processableRange);

    // True when `destination` now holds the processed frame; false when the frame is to pass unchanged.
    // Throws std::invalid_argument for frames that are not RGBA (8-bit 4:2:0 of one size for a plane step).
    bool filter(const AVFrame* source, AVFrame* destination, const MediaTime& time);

    const std::optional<MediaTimeRange>& processableRange() const { return m_processableRange; }
    // Whether filter() draws a frame at `time`.
    bool drawsAt(const MediaTime& time) const { return !m_processableRange || m_processableRange->contains(time); }

private:
    FrameImageFilter m_imageFilter;
    FramePlaneFilter m_planeFilter;
    std::optional<MediaTimeRange> m_processableRange;
};

} // namespace vlm
