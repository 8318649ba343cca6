/*
 * Carries one set of four colour settings through the still, in-place and planar forms of the same
 * adjustment. Each path takes its numbers from adjustment(), so the forms stay in step.
 */
#include "ImageProcessing/ImageProcessor.h"

#include "TYHelpers/Signposter.h"

namespace vlm {

ImageProcessor ImageProcessor::vid(const ImageRenderConfig& c) {
    return {c.vidVibrance, c.vidBrightness, c.vidContrast, c.vidSaturation};
}

ImageProcessor ImageProcessor::pic(const ImageRenderConfig& c) {
    return {c.picVibrance, c.picBrightness, c.picContrast, c.picSaturation};
}

// A NaN setting equals nothing, so it makes this false.
bool ImageProcessor::isIdentity() const { return vibrance == 0 && brightness == 0 && contrast == 1 && saturation == 1; }

Image ImageProcessor::process(const Image& image) const {
    const auto end = Signposter::start("ProcessImage", "Investigating", "PointsOfInterest");
    Image out = adjusted(image, adjustment());
    end();
    return out;
}

void ImageProcessor::processInto(const Image& image, cv::Mat& into) const {
    // The direct route needs RGBA input of exactly the target's size; the base class handles the
    // rest by cutting or padding.
    if (image.isNull() || image.mat().size() != into.size() || image.mat().type() != CV_8UC4)
        return ImageProcessorProtocol::processInto(image, into);
    const auto end = Signposter::start("ProcessImage", "Investigating", "PointsOfInterest");
    adjustInto(image.mat(), into, adjustment());
    end();
}

void ImageProcessor::processFrameAsPicture(const YuvPlanes& in, YuvPlanes& out) const {
    const auto end = Signposter::start("ProcessImage", "Investigating", "PointsOfInterest");
    adjustFrameThroughRgb(in, out, adjustment());
    end();
}

void ImageProcessor::processFrame(const YuvPlanes& in, YuvPlanes& out) const {
    // adjustPlanes() works in place, so the frame has to be in `out` first.
    in.copyTo(out);
    adjustPlanes(out, adjustment());
}

} // namespace vlm
