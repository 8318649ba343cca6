// One per-image operation of the render service and the photo code: a still as RGBA, or a video frame as
// BT.709 4:2:0 planes (so the frame path never goes through RGB). ImageProcessor (colour) and
// PortraitProcessor implement it; the exporters hold one through this interface. Implementations are plain
// values, safe to call from any thread at once.
#pragma once

#include "Platform/Imaging/Image.h"
#include "Platform/Imaging/ImageFilters.h"

namespace vlm {

class ImageProcessorProtocol {
public:
    virtual ~ImageProcessorProtocol() = default;
    // Never fails: a step that cannot run leaves its input as it was.
    virtual Image process(const Image& image) const = 0;
    // process() drawn into `into`, an RGBA picture in memory of its own: over its top left, a larger result cut,
    // a smaller one leaving the rest transparent black.
    virtual void processInto(const Image& image, cv::Mat& into) const;
    // The frame size made from a frame of `input` size.
    virtual cv::Size outputSize(cv::Size input) const { return input; }
    // `out` has outputSize(in's size) and is entirely written.
    virtual void processFrame(const YuvPlanes& in, YuvPlanes& out) const = 0;
};

} // namespace vlm
