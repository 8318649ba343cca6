// The colour adjustment of renders and photos (vibrance, then brightness, contrast and saturation), built from
// the video or the photo half of the image render config. Values; any thread.
#pragma once

#include "ImageProcessing/ImageProcessorProtocol.h"
#include "RenderTypes/ImageRenderConfig.h"

namespace vlm {

class ImageProcessor : public ImageProcessorProtocol {
public:
    double vibrance = 0;
    double brightness = 0;
    double contrast = 1;
    double saturation = 1;

    ImageProcessor() = default;
    ImageProcessor(double vibrance, double brightness, double contrast, double saturation)
        : vibrance(vibrance), brightness(brightness), contrast(contrast), saturation(saturation) {}

    static ImageProcessor vid(const ImageRenderConfig& config);
    static ImageProcessor pic(const ImageRenderConfig& config);

    // All four neutral, compared exactly.
    bool isIdentity() const;
    ColourAdjustment adjustment() const { return {vibrance, brightness, contrast, saturation}; }

    // Vibrance only when it is not 0, colour controls only when one of the three is not neutral; a neutral
    // processor returns the very input.
    Image process(const Image& image) const override;
    void processInto(const Image& image, cv::Mat& into) const override;
    void processFrame(const YuvPlanes& in, YuvPlanes& out) const override;
    // processInto() of the frame's RGBA picture, as a frame filter's step, without making the picture.
    void processFrameAsPicture(const YuvPlanes& in, YuvPlanes& out) const;
};

} // namespace vlm
