// Tests write their frame steps as picture-to-picture functions: this makes one a frame filter, the frame copied
// into a picture and the result placed over the encoder's frame.
#pragma once

#include "Platform/Imaging/ImageFilters.h"
#include "Platform/Media/VideoImage.h"
#include "Rendering/CIFrameFilter.h"

#include <cstring>
#include <functional>
#include <memory>

namespace vlm::test {

using PictureProcessor = std::function<VideoImage(const VideoImage&)>;

inline FrameImageFilter frameImageFilter(PictureProcessor processor) {
    auto image = std::make_shared<VideoImage>(); // reused for every frame
    return [processor = std::move(processor), image](const cv::Mat& from, cv::Mat& into) {
        image->width = from.cols;
        image->height = from.rows;
        image->pixels.resize(static_cast<size_t>(from.cols) * from.rows * 4);
        for (int y = 0; y < from.rows; ++y)
            std::memcpy(image->pixel(0, y), from.ptr(y), static_cast<size_t>(image->bytesPerRow()));
        VideoImage processed = processor(*image);
        const bool whole = processed.pixels.size() >= static_cast<size_t>(processed.width) * processed.height * 4;
        placeTopLeft(whole ? cv::Mat(processed.height, processed.width, CV_8UC4, processed.pixels.data(),
                                     static_cast<size_t>(processed.bytesPerRow()))
                           : cv::Mat(),
                     into);
    };
}

} // namespace vlm::test
