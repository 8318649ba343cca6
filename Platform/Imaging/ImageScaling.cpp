/*
 * Resizes RGBA pictures and planar 4:2:0 frames through libswscale. lanczosScaled turns a factor
 * into whole pixel sizes and hands them to lanczosResized, which builds a scaler for that one call
 * and falls back to OpenCV when libswscale gives no complete result. scalePlanes instead keeps one
 * scaler per thread between calls and has no fallback, so its callers must look at the returned
 * bool.
 */
#include "Platform/Imaging/ImageScaling.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <memory>

namespace vlm {

namespace {
struct FreeSws {
    void operator()(SwsContext* c) const { sws_freeContext(c); }
};
using SwsHandle = std::unique_ptr<SwsContext, FreeSws>;
} // namespace

std::optional<Image> lanczosResized(const Image& image, int width, int height) {
    if (image.isNull() || width < 1 || height < 1)
        return std::nullopt;
    if (width == image.width() && height == image.height())
        return image.clone();
    const cv::Mat src = image.mat().isContinuous() ? image.mat() : image.mat().clone();
    cv::Mat dst(height, width, CV_8UC4);
    SwsHandle ctx(sws_getContext(src.cols, src.rows, AV_PIX_FMT_RGBA, width, height, AV_PIX_FMT_RGBA,
                                 SWS_LANCZOS | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP,
                                 nullptr, nullptr, nullptr));
    if (ctx) {
        const uint8_t* srcPlanes[4] = {src.data, nullptr, nullptr, nullptr};
        const int srcStrides[4] = {static_cast<int>(src.step), 0, 0, 0};
        uint8_t* dstPlanes[4] = {dst.data, nullptr, nullptr, nullptr};
        const int dstStrides[4] = {static_cast<int>(dst.step), 0, 0, 0};
        // sws_scale returns the number of rows written; a result short of the full height counts
        // as failure and goes to OpenCV.
        if (sws_scale(ctx.get(), srcPlanes, srcStrides, 0, src.rows, dstPlanes, dstStrides) == height)
            return Image(dst);
    }
    // libswscale refuses some tiny sizes; OpenCV's 8x8 Lanczos serves there.
    cv::resize(src, dst, cv::Size(width, height), 0, 0, cv::INTER_LANCZOS4);
    return Image(dst);
}

bool scalePlanes(const YuvPlanes& from, YuvPlanes& to, PlaneScaling scaling) {
    const int flags = scaling == PlaneScaling::area      ? SWS_AREA
                      : scaling == PlaneScaling::bicubic ? SWS_BICUBIC
                                                         : SWS_BILINEAR;
    thread_local SwsHandle cached;
    // release() gives up ownership first, because sws_getCachedContext either returns the same
    // context or frees it and makes another for changed settings. Were the handle still holding
    // the old pointer, reset would free it a second time.
    cached.reset(sws_getCachedContext(cached.release(), from.width(), from.height(), AV_PIX_FMT_YUV420P, to.width(),
                                      to.height(), AV_PIX_FMT_YUV420P, flags, nullptr, nullptr, nullptr));
    if (!cached)
        return false;
    const uint8_t* src[4] = {from.y.data, from.u.data, from.v.data, nullptr};
    const int srcStrides[4] = {int(from.y.step), int(from.u.step), int(from.v.step), 0};
    uint8_t* dst[4] = {to.y.data, to.u.data, to.v.data, nullptr};
    const int dstStrides[4] = {int(to.y.step), int(to.u.step), int(to.v.step), 0};
    return sws_scale(cached.get(), src, srcStrides, 0, from.height(), dst, dstStrides) == to.height();
}

std::optional<Image> lanczosScaled(const Image& image, double scale) {
    // Written as !(scale > 0) so that NaN, for which the comparison is false, is refused too.
    if (image.isNull() || !(scale > 0) || !std::isfinite(scale))
        return std::nullopt;
    const int w = std::max(1, static_cast<int>(std::lround(image.width() * scale)));
    const int h = std::max(1, static_cast<int>(std::lround(image.height() * scale)));
    return lanczosResized(image, w, h);
}

} // namespace vlm
