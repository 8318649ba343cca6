/*
 * Tells frames that show something from flat ones by the spread of their brightness, and applies
 * that to a whole movie. One grabber serves two passes: a regular grid that finds the longest
 * blank run, then ten points spread over the duration. A frame that could not be grabbed counts as
 * blank in both.
 */
#include "tests/support/MediaFixtures/BlankFrames.h"

#include "Platform/Media/FrameGrabber.h"

#include <algorithm>
#include <cmath>

namespace vlm::test {

double lumaSpread(const VideoImage& image) {
    const std::size_t count = std::size_t(image.width) * std::size_t(image.height);
    if (count == 0)
        return 0;
    double sum = 0, squares = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const uint8_t* p = image.pixels.data() + i * 4;
        const double y = 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2];
        sum += y;
        squares += y * y;
    }
    const double mean = sum / double(count);
    // Mean of the squares minus square of the mean; on a flat frame rounding can push this just
    // below zero, which would make the root NaN.
    return std::sqrt(std::max(0.0, squares / double(count) - mean * mean));
}

bool isBlankFrame(const VideoImage& image) { return lumaSpread(image) < 3.0; }

BlankFrameReport blankFrames(const std::filesystem::path& movie, double step) {
    FrameGrabber::Options options;
    options.maximumSize = CGSize{320, 320};
    FrameGrabber grabber(movie, options);
    grabber.setTolerance(MediaTime::zero(), MediaTime::zero());
    BlankFrameReport report;
    report.duration = grabber.trackEnd().toSeconds();
    std::vector<MediaTime> times;
    for (double t = 0; t < report.duration; t += step)
        times.push_back(MediaTime::seconds(t));
    // Negative means no run is open, since 0 is a valid start.
    double runStart = -1;
    for (auto& result : grabber.images(times)) {
        const double t = result.requestedTime.toSeconds();
        const bool blank = !result.image || isBlankFrame(*result.image);
        if (blank && runStart < 0)
            runStart = t;
        if (!blank)
            runStart = -1;
        // Each sample stands for one step: blanks at 1.0, 1.25 and 1.5 s with a step of 0.25 give
        // 0.75 s.
        if (runStart >= 0)
            report.longestBlankSeconds = std::max(report.longestBlankSeconds, t - runStart + step);
    }
    std::vector<MediaTime> points;
    // Midpoints of ten equal parts: a 20 s movie is checked at 1, 3, ... 19 s.
    for (int i = 0; i < 10; ++i)
        points.push_back(MediaTime::seconds(report.duration * (i + 0.5) / 10));
    for (auto& result : grabber.images(points))
        if (!result.image || isBlankFrame(*result.image))
            report.blankPoints.push_back(result.requestedTime.toSeconds());
    return report;
}

} // namespace vlm::test
