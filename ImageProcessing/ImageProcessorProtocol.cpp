#include "ImageProcessing/ImageProcessorProtocol.h"

#include <algorithm>

namespace vlm {

void ImageProcessorProtocol::processInto(const Image& image, cv::Mat& into) const {
    CV_Assert(into.type() == CV_8UC4);
    const Image processed = process(image);
    const cv::Mat& m = processed.mat();
    const int width = std::min(m.cols, into.cols);
    const int height = std::min(m.rows, into.rows);
    if (width < into.cols || height < into.rows)
        into.setTo(cv::Scalar::all(0));
    if (width > 0 && height > 0 && m.type() == CV_8UC4)
        m(cv::Rect(0, 0, width, height)).copyTo(into(cv::Rect(0, 0, width, height)));
}

} // namespace vlm
