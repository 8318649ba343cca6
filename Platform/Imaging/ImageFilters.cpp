#include "Platform/Imaging/ImageFilters.h"

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vlm {

namespace {

// BT.709 luma weights.
constexpr double kr = 0.2126, kb = 0.0722, kg = 1 - kr - kb;

const cv::Matx33f& toYCbCr() {
    static const cv::Matx33f m(float(kr), float(kg), float(kb),                                       //
                               float(-kr / (2 * (1 - kb))), float(-kg / (2 * (1 - kb))), 0.5f,       //
                               0.5f, float(-kg / (2 * (1 - kr))), float(-kb / (2 * (1 - kr))));
    return m;
}

const cv::Matx33f& toRGB() {
    static const cv::Matx33f m = toYCbCr().inv();
    return m;
}

// Chroma planes (float, -0.5...0.5) raised by the vibrance factor, in place.
void applyVibrance(cv::Mat& cb, cv::Mat& cr, double vibrance) {
    cv::Mat strength;
    cv::magnitude(cb, cr, strength);
    strength *= 2.0;
    cv::min(strength, 1.0, strength);
    // factor = 1 + vibrance * (1 - strength)
    cv::Mat factor;
    strength.convertTo(factor, CV_32F, -vibrance, 1.0 + vibrance);
    cv::multiply(cb, factor, cb);
    cv::multiply(cr, factor, cr);
}

// cvRound's rounding (to nearest, ties to even: adding and taking away 1.5 * 2^23), cut to 0...255 (a NaN gives
// 0), in a form the compiler does for several pixels at a time; kept as a float for a byte value of a picture
// that is never stored.
inline float asByte(float v) {
    constexpr float magic = 12582912.0f;
    float rounded = (v + magic) - magic;
    rounded = rounded > 0.0f ? rounded : 0.0f;
    return rounded < 255.0f ? rounded : 255.0f;
}

inline uchar toByte(float v) { return static_cast<uchar>(static_cast<int>(asByte(v))); }

// Both matrices as plain floats, row by row, for the pixel loops to copy into locals: the byte stores there
// could otherwise alias them and keep them from registers.
struct Matrices {
    float m[9], n[9];
    Matrices() {
        for (int i = 0; i < 9; ++i) {
            m[i] = toYCbCr()(i / 3, i % 3);
            n[i] = toRGB()(i / 3, i % 3);
        }
    }
};

// The adjustment's constants, with neutral values for what is not asked for (times 1, plus 0), so the pixel
// loops have no branches.
struct Steps {
    float lift, lifted, contrast, shift, chroma;
    explicit Steps(const ColourAdjustment& a) {
        const bool vibrance = a.hasVibrance(), controls = a.hasColourControls();
        lift = vibrance ? float(-a.vibrance) : 0.0f;
        lifted = vibrance ? float(1.0 + a.vibrance) : 1.0f;
        contrast = controls ? float(a.contrast) : 1.0f;
        shift = controls ? float((a.brightness - 0.5) * a.contrast + 0.5) : 0.0f;
        chroma = controls ? float(a.saturation * a.contrast) : 1.0f;
    }
};

// One pixel's adjustment, in Y'CbCr from 0...1 RGB: the adjusted luma and chroma.
inline void adjustYCbCr(float l0, float cb0, float cr0, const Steps& s, float& l, float& cb, float& cr) {
    float strength = std::sqrt(cb0 * cb0 + cr0 * cr0) * 2.0f;
    strength = strength < 1.0f ? strength : 1.0f;
    const float factor = strength * s.lift + s.lifted;
    l = l0 * s.contrast + s.shift;
    cb = cb0 * factor * s.chroma;
    cr = cr0 * factor * s.chroma;
}

// The thread sanitizer's runtime is not up when the loader runs the clones' resolvers: its builds take one form.
#if defined(__SANITIZE_THREAD__)
#define VLM_AVX2_CLONES
#else
#define VLM_AVX2_CLONES __attribute__((target_clones("avx2", "default")))
#endif

// The adjustment of a band of rows of an RGBA image into the same rows of `to`, one pixel at a time in one
// pass (alpha kept): the same float steps as the plane-wise form it replaces, which went over each band some
// fifteen times.
// Built twice, for AVX2 too (twice the pixels per step; without FMA, so every value stays the same), and chosen
// by the processor at load time.
VLM_AVX2_CLONES void adjustRows(const cv::Mat& from, cv::Mat to, const ColourAdjustment& a) {
    const Matrices k;
    const float m00 = k.m[0], m01 = k.m[1], m02 = k.m[2], m10 = k.m[3], m11 = k.m[4], m12 = k.m[5], m20 = k.m[6],
                m21 = k.m[7], m22 = k.m[8];
    const float n00 = k.n[0], n01 = k.n[1], n02 = k.n[2], n10 = k.n[3], n11 = k.n[4], n12 = k.n[5], n20 = k.n[6],
                n21 = k.n[7], n22 = k.n[8];
    const float toUnit = float(1.0 / 255);
    const Steps steps(a);
    const int rows = from.rows, cols = from.cols;
    for (int y = 0; y < rows; ++y) {
        const uchar* __restrict in = from.ptr<uchar>(y);
        uchar* __restrict out = to.ptr<uchar>(y);
        for (int x = 0; x < cols; ++x) {
            const float r = float(in[4 * x]) * toUnit, g = float(in[4 * x + 1]) * toUnit, b = float(in[4 * x + 2]) * toUnit;
            float l, cb, cr;
            adjustYCbCr(m00 * r + m01 * g + m02 * b, m10 * r + m11 * g + m12 * b, m20 * r + m21 * g + m22 * b, steps, l,
                        cb, cr);
            out[4 * x] = toByte((n00 * l + n01 * cb + n02 * cr) * 255.0f);
            out[4 * x + 1] = toByte((n10 * l + n11 * cb + n12 * cr) * 255.0f);
            out[4 * x + 2] = toByte((n20 * l + n21 * cb + n22 * cr) * 255.0f);
            out[4 * x + 3] = in[4 * x + 3];
        }
    }
}

// One row of a frame through the RGBA adjustment: each pixel's limited-range Y'CbCr (its chroma already
// spread to full width) made 8-bit RGB as a frame filter's RGBA picture is, adjusted as adjustRows does, and
// made Y'CbCr again. Luma is written as bytes; the chroma stays float (full range, -0.5...0.5) for the 2x2
// average.
VLM_AVX2_CLONES void adjustFrameRow(const uchar* __restrict luma, const uchar* __restrict u, const uchar* __restrict v,
                                    int cols, const Steps& steps, uchar* __restrict lumaOut, float* __restrict cbOut,
                                    float* __restrict crOut) {
    const Matrices k;
    const float m00 = k.m[0], m01 = k.m[1], m02 = k.m[2], m10 = k.m[3], m11 = k.m[4], m12 = k.m[5], m20 = k.m[6],
                m21 = k.m[7], m22 = k.m[8];
    const float n00 = k.n[0], n01 = k.n[1], n02 = k.n[2], n10 = k.n[3], n11 = k.n[4], n12 = k.n[5], n20 = k.n[6],
                n21 = k.n[7], n22 = k.n[8];
    const Steps s = steps;
    const float toUnit = float(1.0 / 255);
    for (int x = 0; x < cols; ++x) {
        const float yl = (float(luma[x]) - 16.0f) * float(1.0 / 219);
        const float ub = (float(u[x]) - 128.0f) * float(1.0 / 224);
        const float vr = (float(v[x]) - 128.0f) * float(1.0 / 224);
        const float r = asByte((n00 * yl + n01 * ub + n02 * vr) * 255.0f) * toUnit;
        const float g = asByte((n10 * yl + n11 * ub + n12 * vr) * 255.0f) * toUnit;
        const float b = asByte((n20 * yl + n21 * ub + n22 * vr) * 255.0f) * toUnit;
        float l, cb, cr;
        adjustYCbCr(m00 * r + m01 * g + m02 * b, m10 * r + m11 * g + m12 * b, m20 * r + m21 * g + m22 * b, s, l, cb,
                    cr);
        const float r2 = asByte((n00 * l + n01 * cb + n02 * cr) * 255.0f) * toUnit;
        const float g2 = asByte((n10 * l + n11 * cb + n12 * cr) * 255.0f) * toUnit;
        const float b2 = asByte((n20 * l + n21 * cb + n22 * cr) * 255.0f) * toUnit;
        lumaOut[x] = toByte(16.0f + 219.0f * (m00 * r2 + m01 * g2 + m02 * b2));
        cbOut[x] = m10 * r2 + m11 * g2 + m12 * b2;
        crOut[x] = m20 * r2 + m21 * g2 + m22 * b2;
    }
}

// The chroma of one row of 2x2 blocks from the float chroma of its `pair` rows (Cb and Cr of the first row,
// then of the second), each sample the average of the pixels inside the picture.
VLM_AVX2_CLONES void averageChroma(const float* __restrict chroma, int cols, int pair, uchar* __restrict u,
                                   uchar* __restrict v) {
    const float* cb0 = chroma;
    const float* cr0 = chroma + cols;
    const float* cb1 = pair == 2 ? chroma + 2 * cols : cb0;
    const float* cr1 = pair == 2 ? chroma + 3 * cols : cr0;
    const int whole = cols / 2;
    for (int c = 0; c < whole; ++c) {
        u[c] = toByte(128.0f + 56.0f * (cb0[2 * c] + cb0[2 * c + 1] + cb1[2 * c] + cb1[2 * c + 1]));
        v[c] = toByte(128.0f + 56.0f * (cr0[2 * c] + cr0[2 * c + 1] + cr1[2 * c] + cr1[2 * c + 1]));
    }
    if (cols % 2) {
        const int x = cols - 1;
        u[whole] = toByte(128.0f + 112.0f * (cb0[x] + cb1[x]));
        v[whole] = toByte(128.0f + 112.0f * (cr0[x] + cr1[x]));
    }
}

// One chroma row spread to the frame's width, each sample over the two columns it covers (in pairs, so the
// compiler does it many bytes at a time).
VLM_AVX2_CLONES void spreadChroma(const uchar* __restrict from, int cols, uchar* __restrict to) {
    const int whole = cols / 2;
    for (int c = 0; c < whole; ++c) {
        to[2 * c] = from[c];
        to[2 * c + 1] = from[c];
    }
    if (cols % 2)
        to[cols - 1] = from[whole];
}

// Rows [first, end) of a frame (first even) through adjustFrameRow, two at a time, each chroma sample the
// average of its 2x2 pixels (those inside the picture).
void adjustFrameRows(const YuvPlanes& from, YuvPlanes& into, const Steps& steps, int first, int end) {
    const int cols = from.width();
    thread_local std::vector<uchar> spread;
    thread_local std::vector<float> chroma;
    spread.resize(2 * static_cast<size_t>(cols));
    chroma.resize(4 * static_cast<size_t>(cols));
    uchar* su = spread.data();
    uchar* sv = su + cols;
    for (int y = first; y < end; y += 2) {
        const int pair = std::min(2, end - y);
        spreadChroma(from.u.ptr<uchar>(y / 2), cols, su);
        spreadChroma(from.v.ptr<uchar>(y / 2), cols, sv);
        for (int k = 0; k < pair; ++k)
            adjustFrameRow(from.y.ptr<uchar>(y + k), su, sv, cols, steps, into.y.ptr<uchar>(y + k),
                           chroma.data() + (2 * k) * cols, chroma.data() + (2 * k + 1) * cols);
        averageChroma(chroma.data(), cols, pair, into.u.ptr<uchar>(y / 2), into.v.ptr<uchar>(y / 2));
    }
}

} // namespace

Image adjusted(const Image& image, const ColourAdjustment& a) {
    if (image.isNull() || (!a.hasVibrance() && !a.hasColourControls()))
        return image;
    cv::Mat out(image.mat().size(), CV_8UC4);
    adjustInto(image.mat(), out, a);
    return Image(out);
}

void adjustInto(const cv::Mat& from, cv::Mat& into, const ColourAdjustment& a) {
    CV_Assert(from.type() == CV_8UC4 && into.type() == CV_8UC4 && from.size() == into.size());
    if (!a.hasVibrance() && !a.hasColourControls()) {
        from.copyTo(into);
        return;
    }
    // In bands of a few rows, side by side: each band's float planes stay in the cache, and a render's frames
    // (which pass here one at a time) use every core instead of one. Every pixel is worked out alone, so the
    // bands change nothing in the result.
    constexpr int bandRows = 16;
    cv::parallel_for_(
        cv::Range(0, from.rows),
        [&](const cv::Range& rows) { adjustRows(from.rowRange(rows), into.rowRange(rows), a); },
        std::max(1, from.rows / bandRows));
}

void adjustFrameThroughRgb(const YuvPlanes& from, YuvPlanes& into, const ColourAdjustment& a) {
    CV_Assert(from.y.type() == CV_8UC1 && into.y.type() == CV_8UC1 && from.y.size() == into.y.size() &&
              from.u.size() == into.u.size() && from.v.size() == into.v.size());
    if (!a.hasVibrance() && !a.hasColourControls()) {
        from.copyTo(into);
        return;
    }
    const Steps steps(a);
    // Bands of whole chroma rows side by side, as adjustInto does.
    constexpr int bandPairs = 8;
    const int pairs = (from.height() + 1) / 2;
    cv::parallel_for_(
        cv::Range(0, pairs),
        [&](const cv::Range& r) {
            adjustFrameRows(from, into, steps, 2 * r.start, std::min(from.height(), 2 * r.end));
        },
        std::max(1, pairs / bandPairs));
}

void placeTopLeft(const cv::Mat& picture, cv::Mat& into) {
    CV_Assert(into.type() == CV_8UC4 && (picture.empty() || picture.type() == CV_8UC4));
    const int width = std::min(picture.cols, into.cols);
    const int height = std::min(picture.rows, into.rows);
    if (width < into.cols || height < into.rows)
        into.setTo(cv::Scalar::all(0));
    if (width > 0 && height > 0)
        picture(cv::Rect(0, 0, width, height)).copyTo(into(cv::Rect(0, 0, width, height)));
}

YuvPlanes YuvPlanes::allocate(int width, int height) {
    const cv::Size chroma((width + 1) / 2, (height + 1) / 2);
    return {cv::Mat(height, width, CV_8UC1), cv::Mat(chroma, CV_8UC1), cv::Mat(chroma, CV_8UC1)};
}

void YuvPlanes::copyTo(YuvPlanes& to) const {
    y.copyTo(to.y);
    u.copyTo(to.u);
    v.copyTo(to.v);
}

void adjustPlanes(YuvPlanes& planes, const ColourAdjustment& a) {
    cv::Mat& y = planes.y;
    cv::Mat& u = planes.u;
    cv::Mat& v = planes.v;
    if (a.hasVibrance()) {
        cv::Mat cb, cr;
        u.convertTo(cb, CV_32F, 1.0 / 224, -128.0 / 224);
        v.convertTo(cr, CV_32F, 1.0 / 224, -128.0 / 224);
        applyVibrance(cb, cr, a.vibrance);
        cb.convertTo(u, CV_8U, 224, 128);
        cr.convertTo(v, CV_8U, 224, 128);
    }
    if (a.hasColourControls()) {
        // Luma in 0...1 is (Y - 16) / 219; the same line as adjusted(), folded into one scale and offset.
        const double k = a.contrast;
        const double offset = 16 + 219 * ((a.brightness - 0.5) * k + 0.5) - 16 * k;
        y.convertTo(y, CV_8U, k, offset);
        const double c = a.saturation * a.contrast;
        u.convertTo(u, CV_8U, c, 128 * (1 - c));
        v.convertTo(v, CV_8U, c, 128 * (1 - c));
    }
}

cv::Mat gaussianBlurred(const cv::Mat& image, double sigma) {
    cv::Mat out;
    if (!(sigma > 0))
        return image.clone();
    cv::GaussianBlur(image, out, cv::Size(), sigma, sigma, cv::BORDER_REFLECT);
    return out;
}

void blendOver(cv::Mat& base, const cv::Mat& layer) {
    CV_Assert(base.type() == CV_8UC4 && layer.type() == CV_8UC4 && base.size() == layer.size());
    cv::Mat lf, bf;
    layer.convertTo(lf, CV_32FC4, 1.0 / 255);
    base.convertTo(bf, CV_32FC4, 1.0 / 255);
    cv::Mat l[4], b[4];
    cv::split(lf, l);
    cv::split(bf, b);
    // Premultiplied: out = L * aL + B * aB * (1 - aL); alpha likewise; then back to straight alpha.
    cv::Mat keep = 1.0 - l[3];
    cv::Mat baseWeight;
    cv::multiply(b[3], keep, baseWeight);
    cv::Mat outAlpha = l[3] + baseWeight;
    cv::Mat safeAlpha;
    cv::max(outAlpha, 1e-6, safeAlpha);
    cv::Mat o[4];
    for (int c = 0; c < 3; ++c) {
        cv::Mat fromLayer, fromBase;
        cv::multiply(l[c], l[3], fromLayer);
        cv::multiply(b[c], baseWeight, fromBase);
        cv::divide(fromLayer + fromBase, safeAlpha, o[c]);
    }
    o[3] = outAlpha;
    cv::Mat merged;
    cv::merge(o, 4, merged);
    merged.convertTo(base, CV_8UC4, 255);
}

void drawOver(Image& base, const Image& layer, double x, double y, double sx, double sy) {
    if (base.isNull() || layer.isNull() || !(sx > 0) || !(sy > 0) || !std::isfinite(x * y * sx * sy))
        return;
    const int left = std::max(0, static_cast<int>(std::floor(x)));
    const int top = std::max(0, static_cast<int>(std::floor(y)));
    const int right = std::min(base.width(), static_cast<int>(std::ceil(x + layer.width() * sx)));
    const int bottom = std::min(base.height(), static_cast<int>(std::ceil(y + layer.height() * sy)));
    if (right <= left || bottom <= top)
        return;
    const cv::Rect roi(left, top, right - left, bottom - top);
    cv::Mat placed(roi.size(), CV_8UC4, cv::Scalar(0, 0, 0, 0));
    const cv::Mat m = (cv::Mat_<double>(2, 3) << sx, 0, x - left, 0, sy, y - top);
    const int interpolation = (sx < 1 || sy < 1) ? cv::INTER_AREA : cv::INTER_LINEAR;
    if (interpolation == cv::INTER_AREA && std::abs(x - std::round(x)) < 1e-9 && std::abs(y - std::round(y)) < 1e-9) {
        cv::Mat scaled;
        const cv::Size size(std::max(1, int(std::lround(layer.width() * sx))), std::max(1, int(std::lround(layer.height() * sy))));
        cv::resize(layer.mat(), scaled, size, 0, 0, cv::INTER_AREA);
        const cv::Rect inside = cv::Rect(int(std::lround(x)) - left, int(std::lround(y)) - top, scaled.cols, scaled.rows) &
                                cv::Rect(0, 0, placed.cols, placed.rows);
        scaled(cv::Rect(0, 0, inside.width, inside.height)).copyTo(placed(inside));
    } else {
        cv::warpAffine(layer.mat(), placed, m, placed.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                       cv::Scalar(0, 0, 0, 0));
    }
    cv::Mat region = base.mat()(roi);
    blendOver(region, placed);
}

} // namespace vlm
