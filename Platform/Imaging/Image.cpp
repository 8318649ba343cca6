/*
 * Wraps a cv::Mat of RGBA bytes and converts it to and from QImage, crops it and turns it by EXIF
 * orientation. Conversions copy the pixels, while crops and unchanged orientations share them, so
 * writing through one of those also changes the source.
 */
#include "Platform/Imaging/Image.h"

#include <QImage>

#include <opencv2/core.hpp>

#include <algorithm>

namespace vlm {

Image::Image(int width, int height) : m_mat(std::max(height, 0), std::max(width, 0), CV_8UC4, cv::Scalar(0, 0, 0, 0)) {}

Image::Image(cv::Mat rgba) : m_mat(std::move(rgba)) {
    CV_Assert(m_mat.empty() || m_mat.type() == CV_8UC4);
}

Image Image::filled(int width, int height, cv::Scalar rgba) {
    return Image(cv::Mat(height, width, CV_8UC4, rgba));
}

Image Image::fromQImage(const QImage& image) {
    if (image.isNull())
        return {};
    // The converted image is local and the matrix below merely borrows its rows, so the clone is
    // what keeps the pixels alive after return.
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    cv::Mat view(rgba.height(), rgba.width(), CV_8UC4, const_cast<uchar*>(rgba.constBits()),
                 static_cast<size_t>(rgba.bytesPerLine()));
    return Image(view.clone());
}

QImage Image::toQImage() const {
    if (isNull())
        return {};
    QImage view(m_mat.data, width(), height(), static_cast<qsizetype>(m_mat.step), QImage::Format_RGBA8888);
    // Detaches the result from m_mat, whose memory the view only borrows.
    return view.copy();
}

Image Image::cropped(int x, int y, int w, int h) const {
    // On a 10 by 10 image, a 5 by 5 crop at (8, 8) becomes 2 by 2; one wholly outside gives a null
    // image.
    const cv::Rect r = cv::Rect(x, y, w, h) & cv::Rect(0, 0, width(), height());
    if (r.empty())
        return {};
    return Image(m_mat(r));
}

Image applyingOrientation(const Image& image, std::uint32_t orientation) {
    if (image.isNull())
        return image;
    cv::Mat out;
    const cv::Mat& in = image.mat();
    switch (orientation) {
    case 2:
        cv::flip(in, out, 1);
        break;
    case 3:
        cv::rotate(in, out, cv::ROTATE_180);
        break;
    case 4:
        cv::flip(in, out, 0);
        break;
    // Cases 5 to 8 swap width and height.
    case 5:
        cv::transpose(in, out);
        break;
    case 6:
        cv::rotate(in, out, cv::ROTATE_90_CLOCKWISE);
        break;
    case 7:
        cv::transpose(in, out);
        // Transposing and then turning by 180 degrees mirrors along the other diagonal: the
        // top-left pixel ends at the bottom right.
        cv::rotate(out, out, cv::ROTATE_180);
        break;
    case 8:
        cv::rotate(in, out, cv::ROTATE_90_COUNTERCLOCKWISE);
        break;
    default:
        return image;
    }
    return Image(out);
}

} // namespace vlm
