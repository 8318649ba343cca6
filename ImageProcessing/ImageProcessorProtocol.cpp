/*
 * The default processInto(): runs process(), then places the result, with a non-RGBA one counting
 * as empty.
 */
#include "ImageProcessing/ImageProcessorProtocol.h"

namespace vlm {

void ImageProcessorProtocol::processInto(const Image& image, cv::Mat& into) const {
    const Image processed = process(image);
    const cv::Mat& m = processed.mat();
    placeTopLeft(m.type() == CV_8UC4 ? m : cv::Mat(), into);
}

} // namespace vlm
