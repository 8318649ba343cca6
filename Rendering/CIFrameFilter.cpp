#include "Rendering/CIFrameFilter.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace vlm {

namespace {

cv::Mat pictureOf(const AVFrame* frame, int width, int height) {
    return cv::Mat(height, width, CV_8UC4, frame->data[0], static_cast<size_t>(frame->linesize[0]));
}

} // namespace

FrameImageFilter frameImageFilter(FrameImageProcessor processor) {
    auto image = std::make_shared<VideoImage>(); // reused for every frame
    return [processor = std::move(processor), image](const cv::Mat& from, cv::Mat& into) {
        image->width = from.cols;
        image->height = from.rows;
        image->pixels.resize(static_cast<size_t>(from.cols) * from.rows * 4);
        for (int y = 0; y < from.rows; ++y)
            std::memcpy(image->pixel(0, y), from.ptr(y), static_cast<size_t>(image->bytesPerRow()));
        const VideoImage processed = processor(*image);
        const bool whole = processed.pixels.size() >= static_cast<size_t>(processed.width) * processed.height * 4;
        const int width = whole ? std::min(processed.width, into.cols) : 0;
        const int height = whole ? std::min(processed.height, into.rows) : 0;
        for (int y = 0; y < into.rows; ++y) {
            uint8_t* row = into.ptr(y);
            const int copied = y < height ? width : 0;
            if (copied > 0)
                std::memcpy(row, processed.pixel(0, y), static_cast<size_t>(copied) * 4);
            std::memset(row + static_cast<ptrdiff_t>(copied) * 4, 0, static_cast<size_t>(into.cols - copied) * 4);
        }
    };
}

CIFrameFilter::CIFrameFilter(FrameImageFilter imageFilter, std::optional<MediaTimeRange> processableRange)
    : m_imageFilter(std::move(imageFilter)), m_processableRange(std::move(processableRange)) {}

bool CIFrameFilter::filter(const AVFrame* source, AVFrame* destination, const MediaTime& time) {
    if (m_processableRange && !m_processableRange->contains(time))
        return false;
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
