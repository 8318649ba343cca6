/*
 * Crops and scales a bitmap through one affine transform, and wraps ImageFile's PNG writing so
 * that its Fail becomes false or an absent value. makeImage works in premultiplied floats from
 * start to end, then either divides the alpha out again or blends over the background. The two
 * axes scale independently, so a different aspect ratio stretches the picture.
 */
#include "Platform/Imaging/ImageDrawing.h"

#include "Platform/Imaging/ImageFile.h"

#include <opencv2/imgproc.hpp>

#include <cmath>

namespace vlm {

namespace {
// Weighting colour by alpha keeps the hidden colour of transparent pixels from bleeding into their
// neighbours during interpolation.
cv::Mat premultiplied(const cv::Mat& rgba) {
    cv::Mat f;
    rgba.convertTo(f, CV_32FC4, 1.0 / 255.0);
    std::vector<cv::Mat> ch;
    cv::split(f, ch);
    for (int i = 0; i < 3; ++i)
        ch[i] = ch[i].mul(ch[3]);
    cv::merge(ch, f);
    return f;
}
} // namespace

std::optional<Image> makeImage(const Image& image, CGSize size, std::optional<CGRect> fromRect, bool hasAlpha,
                               cv::Scalar background) {
    if (image.isNull() || !std::isfinite(size.width) || !std::isfinite(size.height))
        return std::nullopt;
    const int tw = static_cast<int>(size.width);
    const int th = static_cast<int>(size.height);
    if (tw < 1 || th < 1)
        return std::nullopt;
    const CGRect source = fromRect.value_or(CGRect::withSize(image.width(), image.height()));
    // Written as negations so that NaN is refused too.
    if (!(source.width() > 0) || !(source.height() > 0))
        return std::nullopt;
    const double sx = tw / source.width();
    const double sy = th / source.height();
    // From the lower-left convention to rows from the top.
    const double topOfSource = image.height() - source.y() - source.height();

    cv::Mat src = premultiplied(image.mat());
    // Offsets are in target pixels. In an image 100 high, a source at y 10 with height 30 starts
    // at row 60, so with sy = 2 offsetY is -120.
    double scaleX = sx, scaleY = sy, offsetX = -source.x() * sx, offsetY = -topOfSource * sy;
    // Big reductions first by area averaging, so the final bilinear step does not skip pixels.
    if (sx < 0.5 || sy < 0.5) {
        const int w = std::max(1, static_cast<int>(std::lround(image.width() * std::min(1.0, sx))));
        const int h = std::max(1, static_cast<int>(std::lround(image.height() * std::min(1.0, sy))));
        cv::resize(src, src, cv::Size(w, h), 0, 0, cv::INTER_AREA);
        // Corrects for the rounding of w: width 1001 at sx = 0.25 shrinks to 250, leaving a scale
        // of 1.001. The offsets need no change, being in target pixels.
        scaleX = sx * image.width() / w;
        scaleY = sy * image.height() / h;
    }
    const cv::Mat transform = (cv::Mat_<double>(2, 3) << scaleX, 0, offsetX, 0, scaleY, offsetY);
    cv::Mat drawn;
    // Parts of the source rectangle outside the image come out fully transparent.
    cv::warpAffine(src, drawn, transform, cv::Size(tw, th), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));

    std::vector<cv::Mat> ch;
    cv::split(drawn, ch);
    if (hasAlpha) {
        // The floor avoids dividing by zero; where alpha is 0 the premultiplied colour is 0 as
        // well and stays so.
        for (int i = 0; i < 3; ++i)
            cv::divide(ch[i], cv::max(ch[3], 1e-6), ch[i]);
    } else {
        // The drawn colour already carries its alpha, so only the background is weighted here; the
        // background's own alpha is not used.
        const cv::Mat uncovered = 1.0 - ch[3];
        for (int i = 0; i < 3; ++i)
            ch[i] = ch[i] + uncovered * (background[i] / 255.0);
        ch[3] = cv::Mat(drawn.size(), CV_32F, cv::Scalar(1.0));
    }
    cv::Mat out;
    cv::merge(ch, out);
    out.convertTo(out, CV_8UC4, 255.0);
    return Image(out);
}

bool writePNG(const Image& image, const std::filesystem::path& path) {
    try {
        ImageFile::write(image, path, ImageCodec::png, 1.0);
        return true;
    } catch (const ImageFile::Fail&) {
        return false;
    }
}

std::optional<std::vector<std::uint8_t>> pngData(const Image& image) {
    try {
        return ImageFile::encode(image, ImageCodec::png, 1.0);
    } catch (const ImageFile::Fail&) {
        return std::nullopt;
    }
}

} // namespace vlm
