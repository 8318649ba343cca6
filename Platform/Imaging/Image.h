// The bitmap that the still-image code passes around: 8-bit RGBA with straight alpha in sRGB, row 0 at the
// top. A copy shares its pixels (like cv::Mat); clone() makes a deep copy. Plain value, any thread.
#pragma once

#include "TYHelpers/Geometry.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <optional>

class QImage;

namespace vlm {

class Image {
public:
    Image() = default;
    // A transparent image of the size.
    Image(int width, int height);
    // Takes a CV_8UC4 RGBA matrix (shared, not copied).
    explicit Image(cv::Mat rgba);

    static Image filled(int width, int height, cv::Scalar rgba);
    static Image fromQImage(const QImage& image);
    QImage toQImage() const;

    bool isNull() const { return m_mat.empty(); }
    int width() const { return m_mat.cols; }
    int height() const { return m_mat.rows; }
    CGSize size() const { return {double(width()), double(height())}; }
    const cv::Mat& mat() const { return m_mat; }
    cv::Mat& mat() { return m_mat; }
    Image clone() const { return Image(m_mat.clone()); }

    // The pixel at column x, row y (from the top) as R, G, B, A.
    cv::Vec4b pixel(int x, int y) const { return m_mat.at<cv::Vec4b>(y, x); }
    // A rectangle in top-left pixel coordinates, clipped to the image; shares pixels.
    Image cropped(int x, int y, int width, int height) const;

private:
    cv::Mat m_mat;
};

// The image turned upright from an EXIF orientation (1 to 8); other values leave it as it is.
Image applyingOrientation(const Image& image, std::uint32_t orientation);

} // namespace vlm
