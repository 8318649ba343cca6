#include "Rendering/CIFrameFilter.h"

#include "Rendering/FramePlanes.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <algorithm>
#include <stdexcept>

namespace vlm {

namespace {

cv::Mat pictureOf(const AVFrame* frame, int width, int height) {
    return cv::Mat(height, width, CV_8UC4, frame->data[0], static_cast<size_t>(frame->linesize[0]));
}

} // namespace

CIFrameFilter::CIFrameFilter(FrameImageFilter imageFilter, std::optional<MediaTimeRange> processableRange)
    : m_imageFilter(std::move(imageFilter)), m_processableRange(std::move(processableRange)) {}

CIFrameFilter::CIFrameFilter(FramePlaneFilter planeFilter, std::optional<MediaTimeRange> processableRange)
    : m_planeFilter(std::move(planeFilter)), m_processableRange(std::move(processableRange)) {}

bool CIFrameFilter::filter(const AVFrame* source, AVFrame* destination, const MediaTime& time) {
    if (!drawsAt(time))
        return false;
    if (m_planeFilter) {
        if (source->format != AV_PIX_FMT_YUV420P || destination->format != AV_PIX_FMT_YUV420P)
            throw std::invalid_argument("the frame filter takes 4:2:0 frames");
        if (source->width != destination->width || source->height != destination->height)
            throw std::invalid_argument("the frame filter takes frames of the render's size");
        YuvPlanes into = framePlanes(destination);
        m_planeFilter(framePlanes(source), into);
        return true;
    }
    if (source->format != AV_PIX_FMT_RGBA || destination->format != AV_PIX_FMT_RGBA)
        throw std::invalid_argument("the frame filter takes RGBA frames");
    // Drawn over the source's extent: what of the destination lies outside it stays black.
    const int width = std::min(source->width, destination->width);
    const int height = std::min(source->height, destination->height);
    if (width < destination->width || height < destination->height) {
        cv::Mat whole = pictureOf(destination, destination->width, destination->height);
        whole.setTo(cv::Scalar::all(0));
    }
    const cv::Mat from = pictureOf(source, width, height);
    cv::Mat into = pictureOf(destination, width, height);
    m_imageFilter(from, into);
    return true;
}

} // namespace vlm
