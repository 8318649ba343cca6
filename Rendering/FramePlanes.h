// A decoded 4:2:0 frame's three planes as image views over its own buffers (nothing copied), for the image
// processors that work on frames.
#pragma once

#include "Platform/Imaging/ImageFilters.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace vlm {

inline YuvPlanes framePlanes(const AVFrame* f) {
    auto plane = [f](int i) {
        const int w = i == 0 ? f->width : (f->width + 1) / 2;
        const int h = i == 0 ? f->height : (f->height + 1) / 2;
        return cv::Mat(h, w, CV_8UC1, f->data[i], static_cast<size_t>(f->linesize[i]));
    };
    return {plane(0), plane(1), plane(2)};
}

} // namespace vlm
