// What a customer would see in a render: frames that show nothing (one flat colour, as an empty end card or
// a missing clip leaves) against footage or a card with something on it, told by the spread of a frame's
// brightness.
#pragma once

#include "Platform/Media/VideoImage.h"

#include <filesystem>
#include <vector>

namespace vlm::test {

// The standard deviation of a frame's luma (0-255); a flat frame is near 0.
double lumaSpread(const VideoImage& image);
bool isBlankFrame(const VideoImage& image);

struct BlankFrameReport {
    double duration = 0;              // of the movie's video, in seconds
    std::vector<double> blankPoints;  // of the ten evenly spread check points, those that were blank
    double longestBlankSeconds = 0;   // longest stretch of blank frames, sampled every `step` seconds
};

// Reads the movie's frames every `step` seconds (and at ten evenly spread points) at a small size.
BlankFrameReport blankFrames(const std::filesystem::path& movie, double step = 0.25);

} // namespace vlm::test
