#include "ImageProcessing/PortraitProcessor.h"

#include "Platform/Imaging/ImageScaling.h"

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
    auto even = [](double v) { return 2 * int(std::lround(v / 2)); };
    auto halfRect = [](const cv::Rect& r) { return cv::Rect(r.x / 2, r.y / 2, r.width / 2, r.height / 2); };
    auto view = [&](const YuvPlanes& p, const cv::Rect& r) {
        return YuvPlanes{p.y(r), p.u(halfRect(r)), p.v(halfRect(r))};
    };
    // Resampling through libswscale (one SIMD pass over the planes); OpenCV if it refuses the sizes.
    auto scale = [](const YuvPlanes& from, YuvPlanes& to, PlaneScaling scaling, int fallback) {
        if (scalePlanes(from, to, scaling))
            return;
        cv::resize(from.y, to.y, to.y.size(), 0, 0, fallback);
        cv::resize(from.u, to.u, to.u.size(), 0, 0, fallback);
        cv::resize(from.v, to.v, to.v.size(), 0, 0, fallback);
    };

    // Background: the visible part shrunk to a quarter of the canvas, blurred, coloured, enlarged.
    const cv::Rect visible = visibleSource(l, in.y.size(), 1.0);
    const cv::Rect visibleEven(even(visible.x), even(visible.y), std::max(2, even(visible.width)),
                               std::max(2, even(visible.height)));
    const cv::Rect source = visibleEven & cv::Rect(0, 0, in.width() & ~1, in.height() & ~1);
    YuvPlanes reduced = YuvPlanes::allocate(std::max(2, even(out.width() / double(backgroundReduction))),
                                            std::max(2, even(out.height() / double(backgroundReduction))));
    scale(view(in, source), reduced, PlaneScaling::area, cv::INTER_AREA);
    const double sigma = blurRadius / backgroundReduction;
    cv::GaussianBlur(reduced.y, reduced.y, cv::Size(), sigma, sigma, cv::BORDER_REFLECT);
    cv::GaussianBlur(reduced.u, reduced.u, cv::Size(), sigma / 2, sigma / 2, cv::BORDER_REFLECT);
    cv::GaussianBlur(reduced.v, reduced.v, cv::Size(), sigma / 2, sigma / 2, cv::BORDER_REFLECT);
    adjustPlanes(reduced, {0, brightness, contrast, saturation});
    scale(reduced, out, PlaneScaling::bilinear, cv::INTER_LINEAR);

    // The whole frame, fitted, at even rows and columns so the half-size chroma covers the same pixels.
    const int fw = std::min(out.width(), even(l.fitRect.width()));
    const int fh = std::min(out.height(), even(l.fitRect.height()));
    const int fx = std::clamp(even(l.fitRect.x()), 0, out.width() - fw);
    const int fy = std::clamp(even(l.canvas.height - l.fitRect.maxY()), 0, out.height() - fh);
    YuvPlanes fitted = view(out, cv::Rect(fx, fy, fw, fh));
    scale(in, fitted, PlaneScaling::bicubic, cv::INTER_AREA);
}

} // namespace vlm
