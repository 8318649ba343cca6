// The per-frame colour filter of a render: runs an image processing step on every video frame whose time lies
// inside the processable range (all frames when there is none); frames outside it pass unchanged without
// being converted. Frames arrive as 8-bit RGBA (the session's default for a frame filter). Runs on the
// session's video queue, one frame at a time.
#pragma once

#include "Platform/Media/MediaTime.h"
#include "Platform/Media/VideoImage.h"

#include <functional>
#include <optional>

struct AVFrame;

namespace vlm {

// One picture in, one picture out (colour adjustment); the result is drawn over the source's extent.
using FrameImageProcessor = std::function<VideoImage(const VideoImage&)>;

class CIFrameFilter {
public:
    CIFrameFilter(FrameImageProcessor imageProcessor, std::optional<MediaTimeRange> processableRange);

    // True when `destination` now holds the processed frame; false when the frame is to pass unchanged.
    // Throws std::invalid_argument for frames that are not RGBA.
    bool filter(const AVFrame* source, AVFrame* destination, const MediaTime& time);

    const std::optional<MediaTimeRange>& processableRange() const { return m_processableRange; }

private:
    FrameImageProcessor m_imageProcessor;
    std::optional<MediaTimeRange> m_processableRange;
    VideoImage m_image; // reused for every frame
};

} // namespace vlm
