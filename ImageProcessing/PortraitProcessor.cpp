#include "ImageProcessing/PortraitProcessor.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace vlm {

namespace {

constexpr int backgroundReduction = 4;

// The part of the source that the background shows (top-left pixel coordinates), scaled by k for chroma.
cv::Rect visibleSource(const PortraitProcessor::Layout& l, cv::Size source, double k) {
    const double w = l.canvas.width / l.fillScale, h = l.canvas.height / l.fillScale;
    const double x = (source.width / k - w) / 2, y = (source.height / k - h) / 2;
    cv::Rect r(int(std::lround(x * k)), int(std::lround(y * k)), std::max(1, int(std::lround(w * k))),
               std::max(1, int(std::lround(h * k))));
    return r & cv::Rect(0, 0, source.width, source.height);
}

// Background of one plane: visible part shrunk to the reduced canvas, blurred, then enlarged into `out`.
void backgroundPlane(const cv::Mat& in, cv::Mat& out, const PortraitProcessor::Layout& l, double k, double sigma,
                     cv::Mat* reduced) {
    const cv::Rect visible = visibleSource(l, in.size(), k);
    const cv::Size small(std::max(1, out.cols / backgroundReduction), std::max(1, out.rows / backgroundReduction));
    cv::Mat shrunk;
    cv::resize(in(visible), shrunk, small, 0, 0, cv::INTER_AREA);
    cv::GaussianBlur(shrunk, shrunk, cv::Size(), sigma, sigma, cv::BORDER_REFLECT);
    if (reduced) {
        *reduced = shrunk;
        return;
    }
    cv::resize(shrunk, out, out.size(), 0, 0, cv::INTER_LINEAR);
}

} // namespace

PortraitProcessor::Layout PortraitProcessor::layout(CGSize input) {
    Layout l;
    const double W = input.width, H = input.height;
    l.canvas = {H, W};
    l.fillScale = std::max(l.canvas.width / W, l.canvas.height / H) * 1.1;
    l.fillOffset = {(l.canvas.width - W * l.fillScale) * 0.5, (l.canvas.height - H * l.fillScale) * 0.5};
    l.fitScale = std::min(l.canvas.width / W, l.canvas.height / H);
    const double fw = W * l.fitScale, fh = H * l.fitScale;
    l.fitRect = CGRect((l.canvas.width - fw) * 0.5, (l.canvas.height - fh) * 0.5, fw, fh);
    return l;
}

Image PortraitProcessor::process(const Image& image) const {
    if (image.isNull())
        return image;
    const Layout l = layout(image.size());
    const cv::Size canvas(int(std::lround(l.canvas.width)), int(std::lround(l.canvas.height)));
    cv::Mat background(canvas, CV_8UC4);
    cv::Mat reduced;
    backgroundPlane(image.mat(), background, l, 1.0, blurRadius / backgroundReduction, &reduced);
    Image coloured = adjusted(Image(reduced), {0, brightness, contrast, saturation});
    cv::resize(coloured.mat(), background, canvas, 0, 0, cv::INTER_LINEAR);
    // The fitted frame; Core Graphics' y runs upwards, so the top row is canvas height minus the rect's top.
    Image out(background);
    drawOver(out, image, l.fitRect.x(), l.canvas.height - l.fitRect.maxY(), l.fitScale, l.fitScale);
    return out;
}

void PortraitProcessor::processFrame(const YuvPlanes& in, YuvPlanes& out) const {
    const Layout l = layout(CGSize{double(in.width()), double(in.height())});
    const double sigma = blurRadius / backgroundReduction;
    YuvPlanes reduced;
    backgroundPlane(in.y, out.y, l, 1.0, sigma, &reduced.y);
    backgroundPlane(in.u, out.u, l, 0.5, sigma / 2, &reduced.u);
    backgroundPlane(in.v, out.v, l, 0.5, sigma / 2, &reduced.v);
    adjustPlanes(reduced, {0, brightness, contrast, saturation});
    cv::resize(reduced.y, out.y, out.y.size(), 0, 0, cv::INTER_LINEAR);
    cv::resize(reduced.u, out.u, out.u.size(), 0, 0, cv::INTER_LINEAR);
    cv::resize(reduced.v, out.v, out.v.size(), 0, 0, cv::INTER_LINEAR);

    // Even placement and size, so the half-size chroma covers exactly the same pixels.
    auto even = [](double v) { return 2 * int(std::lround(v / 2)); };
    const int fw = std::min(out.width(), even(l.fitRect.width()));
    const int fh = std::min(out.height(), even(l.fitRect.height()));
    const int fx = std::clamp(even(l.fitRect.x()), 0, out.width() - fw);
    const int fy = std::clamp(even(l.canvas.height - l.fitRect.maxY()), 0, out.height() - fh);
    cv::Mat y = out.y(cv::Rect(fx, fy, fw, fh));
    cv::resize(in.y, y, y.size(), 0, 0, cv::INTER_AREA);
    cv::Mat u = out.u(cv::Rect(fx / 2, fy / 2, fw / 2, fh / 2));
    cv::Mat v = out.v(cv::Rect(fx / 2, fy / 2, fw / 2, fh / 2));
    cv::resize(in.u, u, u.size(), 0, 0, cv::INTER_AREA);
    cv::resize(in.v, v, v.size(), 0, 0, cv::INTER_AREA);
}

} // namespace vlm
