// A decoded picture in 8-bit RGBA, top row first, rows packed without padding, with the media time of the frame
// it came from. What the frame grabber hands out; plain value, safe to move between threads.
#pragma once

#include "Platform/Media/MediaTime.h"

#include <cstdint>
#include <vector>

namespace vlm {

struct VideoImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels; // width * height * 4 bytes, R G B A
    MediaTime time = MediaTime::invalid(); // presentation time of the source frame

    int bytesPerRow() const { return width * 4; }
    const uint8_t* pixel(int x, int y) const { return pixels.data() + (static_cast<size_t>(y) * width + x) * 4; }
    uint8_t* pixel(int x, int y) { return pixels.data() + (static_cast<size_t>(y) * width + x) * 4; }
    bool isEmpty() const { return width <= 0 || height <= 0; }
};

} // namespace vlm
