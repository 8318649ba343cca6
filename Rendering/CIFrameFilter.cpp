#include "Rendering/CIFrameFilter.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace vlm {

CIFrameFilter::CIFrameFilter(FrameImageProcessor imageProcessor, std::optional<MediaTimeRange> processableRange)
    : m_imageProcessor(std::move(imageProcessor)), m_processableRange(std::move(processableRange)) {}

bool CIFrameFilter::filter(const AVFrame* source, AVFrame* destination, const MediaTime& time) {
    if (m_processableRange && !m_processableRange->contains(time))
        return false;
    if (source->format != AV_PIX_FMT_RGBA || destination->format != AV_PIX_FMT_RGBA)
        throw std::invalid_argument("the frame filter takes RGBA frames");
    m_image.width = source->width;
    m_image.height = source->height;
    m_image.time = time;
    m_image.pixels.resize(static_cast<size_t>(source->width) * source->height * 4);
    for (int y = 0; y < source->height; ++y)
        std::memcpy(m_image.pixel(0, y), source->data[0] + static_cast<ptrdiff_t>(y) * source->linesize[0],
                    static_cast<size_t>(m_image.bytesPerRow()));
    const VideoImage processed = m_imageProcessor(m_image);
    // Drawn over the source's extent: a larger result is cut, a smaller one leaves the rest black.
    const int width = std::min({processed.width, source->width, destination->width});
    const int height = std::min({processed.height, source->height, destination->height});
    for (int y = 0; y < destination->height; ++y) {
        uint8_t* row = destination->data[0] + static_cast<ptrdiff_t>(y) * destination->linesize[0];
        if (y < height && processed.pixels.size() >= static_cast<size_t>(processed.width) * processed.height * 4) {
            std::memcpy(row, processed.pixel(0, y), static_cast<size_t>(width) * 4);
            std::memset(row + static_cast<ptrdiff_t>(width) * 4, 0, static_cast<size_t>(destination->width - width) * 4);
        } else {
            std::memset(row, 0, static_cast<size_t>(destination->width) * 4);
        }
    }
    return true;
}

} // namespace vlm
