/*
 * Turns the layer tree into a flat, bottom-to-top list of items for one time and blends that list
 * onto the frame's luma and half-size chroma planes. Flattening works in doubles and converts from
 * the tree's y-up space to top-left pixels; drawing then snaps rectangles to even whole pixels so
 * that all three planes cover the same area. Contents are scaled and converted to YUV once per
 * layer and size, then cached under the layer's address. Items and cache keys point into the tree,
 * so its layers must stay in place while either is in use.
 */
#include "Platform/Media/VideoOverlay.h"

#include "Platform/Media/FFmpegHandles.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace vlm {

namespace {

// Core Animation's ease-in: cubic Bezier through (0.42, 0) and (1, 1).
double easeIn(double x) {
    if (x <= 0)
        return 0;
    if (x >= 1)
        return 1;
    // x rises steadily with s, so 40 halvings find the s belonging to x. The curve's height there
    // follows from control heights 0 and 1: s = 0.5 gives x = 0.6575 and a result of 0.5.
    auto bx = [](double s) { return 3 * (1 - s) * (1 - s) * s * 0.42 + 3 * (1 - s) * s * s + s * s * s; };
    double lo = 0, hi = 1;
    for (int i = 0; i < 40; ++i) {
        const double mid = (lo + hi) / 2;
        (bx(mid) < x ? lo : hi) = mid;
    }
    const double s = (lo + hi) / 2;
    return 3 * (1 - s) * s * s + s * s * s;
}

// Rectangles that don't meet give zero width or height, never a negative one, so callers need only
// test for an empty size.
cv::Rect2d intersect(const cv::Rect2d& a, const cv::Rect2d& b) {
    const double x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const double x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
    return {x0, y0, std::max(0.0, x1 - x0), std::max(0.0, y1 - y0)};
}

// Depth first: a layer's background, then its contents, then its sublayers, so children land on
// top of their parent. Origin, opacity and clip accumulate on the way down.
void flatten(const OverlayLayer& layer, double t, double height, CGPoint parentOrigin, double parentOpacity,
             const cv::Rect2d& parentClip, std::vector<OverlayItem>& out) {
    const double opacity = parentOpacity * layer.opacityAt(t);
    // Sublayers multiply by this opacity, so the whole subtree can be dropped. Written as a
    // negation, the test also drops a NaN.
    if (!(opacity > 0))
        return;
    const CGRect placed(parentOrigin.x + layer.frame.x(), parentOrigin.y + layer.frame.y(), layer.frame.width(),
                        layer.frame.height());
    // The flip below makes the upper edge the top: with height 1080, a rectangle at y 100 and 50
    // high starts at row 1080 - 150 = 930.
    const CGRect scaled = placed.scaledOnCenter(layer.scaleAt(t));
    // To top-left pixel coordinates.
    const cv::Rect2d rect(scaled.x(), height - scaled.maxY(), scaled.width(), scaled.height());
    cv::Rect2d clip = parentClip;
    // The narrowed clip also applies to the sublayers. A share of 0.25 on a 200 pixel wide
    // rectangle leaves its left 50 pixels.
    if (layer.revealFraction) {
        const double share = std::clamp(animatedValue(*layer.revealFraction, layer.revealAnimations, t), 0.0, 1.0);
        clip = intersect(clip, cv::Rect2d(rect.x, rect.y, rect.width * share, rect.height));
    }
    if (clip.width <= 0 || clip.height <= 0)
        return;
    if (layer.background)
        out.push_back({&layer, rect, clip, opacity, true});
    if (!layer.contents.empty() && rect.width > 0 && rect.height > 0) {
        cv::Rect2d content = rect;
        if (layer.contentsFitAspect) {
            // The smaller ratio fits both axes: 400 x 200 contents in a 100 x 100 rectangle scale
            // by 0.25 to 100 x 50 and move down 25 pixels.
            const double s = std::min(rect.width / layer.contents.cols, rect.height / layer.contents.rows);
            const double w = layer.contents.cols * s, h = layer.contents.rows * s;
            content = {rect.x + (rect.width - w) / 2, rect.y + (rect.height - h) / 2, w, h};
        }
        out.push_back({&layer, content, clip, opacity, false});
    }
    for (const auto& sub : layer.sublayers)
        flatten(sub, t, height, placed.origin, opacity, clip, out);
}

// BT.709 limited range from 8-bit RGB.
cv::Vec3d yuvOf(double r, double g, double b) {
    // The divisors bring both colour differences to the range -0.5 to 0.5 before scaling by 224.
    // Pure red gives Y of about 62.6 and a last component of 240; white gives 235, 128, 128.
    constexpr double kr = 0.2126, kb = 0.0722, kg = 1 - kr - kb;
    const double y = (kr * r + kg * g + kb * b) / 255;
    return {16 + 219 * y, 128 + 224 * (b / 255 - y) / (2 * (1 - kb)), 128 + 224 * (r / 255 - y) / (2 * (1 - kr))};
}

// A view of the frame's memory, not a copy, so drawing into it changes the frame. Chroma sizes
// round up for odd pictures: 1921 columns have 961 chroma columns.
cv::Mat plane(AVFrame* frame, int index) {
    const int w = index == 0 ? frame->width : (frame->width + 1) / 2;
    const int h = index == 0 ? frame->height : (frame->height + 1) / 2;
    return cv::Mat(h, w, CV_8UC1, frame->data[index], static_cast<size_t>(frame->linesize[index]));
}

// Whole pixels, even on both axes so the half-size chroma covers the same picture.
cv::Rect evenRect(const cv::Rect2d& r) {
    // Rounds to the nearest even number: 4.9 becomes 4 and 5 becomes 6. Edges are rounded rather
    // than sizes, so rectangles sharing an edge still meet.
    auto even = [](double v) { return 2 * static_cast<int>(std::floor(v / 2 + 0.5)); };
    const int x0 = even(r.x), y0 = even(r.y), x1 = even(r.x + r.width), y1 = even(r.y + r.height);
    return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

cv::Rect half(const cv::Rect& r) { return {r.x / 2, r.y / 2, r.width / 2, r.height / 2}; }

// The two weights add up to one at each pixel. `dst` must already have the size and type of `src`:
// OpenCV then writes into the frame's memory instead of allocating a new matrix.
void blendPlane(cv::Mat& dst, const cv::Mat& src, const cv::Mat& alpha, double opacity) {
    // A new matrix when scaled: assigning into a copy of `alpha` would write into the cached weights.
    const cv::Mat w1 = opacity < 1 ? cv::Mat(alpha * opacity) : alpha;
    cv::Mat w2 = 1.0 - w1;
    cv::blendLinear(src, dst, w1, w2, dst);
}

// dst = dst (1 - w) + value w, with per-pixel weights w.
void tintPlane(cv::Mat& dst, double value, const cv::Mat& weights, double opacity) {
    cv::Mat w = opacity < 1 ? cv::Mat(weights * opacity) : weights;
    cv::Mat f;
    // The mix is done in float and rounded once on the way back: 100 tinted with 16 at weight 0.5
    // becomes 58.
    dst.convertTo(f, CV_32F);
    f = f.mul(1.0 - w) + w * value;
    f.convertTo(dst, CV_8U);
}

void fillPlane(cv::Mat& dst, double value, double opacity) {
    if (opacity >= 1)
        dst.setTo(cv::Scalar(std::round(value)));
    else
        dst.convertTo(dst, -1, 1 - opacity, opacity * value);
}

} // namespace

// List order decides between animations that have begun, not their begin times. For 0 to 1
// beginning at 2 and lasting 4, t = 4.63 is 0.6575 of the way and gives 0.5.
double animatedValue(double modelValue, const std::vector<OverlayAnimation>& animations, double t) {
    double value = modelValue;
    for (const auto& a : animations) {
        if (t < a.begin)
            continue;
        // Zero duration is caught here, before the division below.
        if (!(a.duration > 0) || t >= a.begin + a.duration)
            value = a.to;
        else
            value = a.from + (a.to - a.from) * easeIn((t - a.begin) / a.duration);
    }
    return value;
}

std::vector<OverlayItem> flattenOverlay(const OverlayLayer& root, double t, double height) {
    std::vector<OverlayItem> out;
    // Stands for no clip at all; `draw` cuts it to the picture before converting to whole pixels.
    const double inf = 1e12;
    flatten(root, t, height, {0, 0}, 1.0, cv::Rect2d(-inf / 2, -inf / 2, inf, inf), out);
    return out;
}

// One layer's contents ready to blend at one size. The item's opacity is left out, so a fade
// reuses the entry, while a change of the pixel size rebuilds it. `shadow` stays empty when there
// is none to draw.
struct OverlayDrawer::Prepared {
    cv::Size size;
    cv::Mat y, u, v;           // 8-bit planes of the contents at `size`
    cv::Mat alpha, alphaHalf;  // float 0...1, full and half size
    // The shadow's weights over the contents' rectangle grown by `margin` on every side (even), full and half.
    int margin = 0;
    cv::Mat shadow, shadowHalf;
};

OverlayDrawer::OverlayDrawer(std::shared_ptr<const OverlayLayer> root) : m_root(std::move(root)) {}
OverlayDrawer::~OverlayDrawer() = default;

bool OverlayDrawer::drawsAt(double t, int, int height) const {
    return m_root && !flattenOverlay(*m_root, t, height).empty();
}

// Expects an even size, so that the half-size planes match exactly. The returned reference holds
// until the same layer is prepared at another size, which replaces its only slot.
const OverlayDrawer::Prepared& OverlayDrawer::prepared(const OverlayItem& item, cv::Size size) {
    auto& slot = m_cache[item.layer];
    if (slot && slot->size == size)
        return *slot;
    slot = std::make_unique<Prepared>();
    slot->size = size;
    const cv::Mat& contents = item.layer->contents;
    // Growth on either axis counts as enlarging; otherwise area averaging keeps fine detail from
    // flickering or breaking up.
    const bool enlarging = size.width > contents.cols || size.height > contents.rows;
    const int interpolation = enlarging ? (item.layer->nearestMagnification ? cv::INTER_NEAREST : cv::INTER_LINEAR)
                                        : cv::INTER_AREA;
    cv::Mat resized;
    cv::resize(contents, resized, size, 0, 0, interpolation);
    cv::Mat channels[4];
    cv::split(resized, channels);
    cv::Mat rgb, yuv;
    cv::merge(channels, 3, rgb);
    constexpr double kr = 0.2126, kb = 0.0722, kg = 1 - kr - kb;
    const double ys = 219.0 / 255, cbs = 224.0 / 255 / (2 * (1 - kb)), crs = 224.0 / 255 / (2 * (1 - kr));
    // The same conversion as `yuvOf`, as a matrix over whole pictures; the last column holds the
    // offsets.
    const cv::Matx34d m(ys * kr, ys * kg, ys * kb, 16,                               //
                        -cbs * kr, -cbs * kg, cbs * (1 - kb), 128,                   //
                        crs * (1 - kr), -crs * kg, -crs * kb, 128);
    cv::transform(rgb, yuv, m);
    cv::Mat p[3];
    cv::split(yuv, p);
    slot->y = p[0];
    const cv::Size halfSize(size.width / 2, size.height / 2);
    cv::resize(p[1], slot->u, halfSize, 0, 0, cv::INTER_AREA);
    cv::resize(p[2], slot->v, halfSize, 0, 0, cv::INTER_AREA);
    channels[3].convertTo(slot->alpha, CV_32F, 1.0 / 255);
    cv::resize(slot->alpha, slot->alphaHalf, halfSize, 0, 0, cv::INTER_AREA);
    if (const auto& shadow = item.layer->shadow; shadow && shadow->opacity > 0) {
        // At least three radii, or six sigmas of the blur below, so it fades out inside the
        // border. Doubling keeps it even for the chroma: radius 3 gives 2 * 5 = 10.
        slot->margin = 2 * static_cast<int>(std::ceil(1.5 * std::max(shadow->radius, 0.5)));
        cv::copyMakeBorder(slot->alpha, slot->shadow, slot->margin, slot->margin, slot->margin, slot->margin,
                           cv::BORDER_CONSTANT, cv::Scalar(0));
        // The empty kernel size lets OpenCV derive it from sigma, which must then be above zero;
        // radius 0 keeps a hard edge.
        if (shadow->radius > 0)
            cv::GaussianBlur(slot->shadow, slot->shadow, cv::Size(), shadow->radius / 2);
        slot->shadow *= shadow->opacity;
        cv::resize(slot->shadow, slot->shadowHalf, cv::Size(slot->shadow.cols / 2, slot->shadow.rows / 2), 0, 0,
                   cv::INTER_AREA);
    }
    return *slot;
}

void OverlayDrawer::draw(AVFrame* frame, double t) {
    if (!m_root)
        return;
    cv::Mat planes[3] = {plane(frame, 0), plane(frame, 1), plane(frame, 2)};
    // An odd last column or row is left undrawn, as the even rectangles can't cover it.
    const cv::Rect bounds(0, 0, frame->width & ~1, frame->height & ~1);
    for (const OverlayItem& item : flattenOverlay(*m_root, t, frame->height)) {
        const cv::Rect2d limits(bounds.x, bounds.y, bounds.width, bounds.height);
        // Bounding the rectangle first keeps the conversion to int in range and limits how large a
        // bitmap `prepared` has to make.
        const cv::Rect target = evenRect(intersect(item.rect, cv::Rect2d(-4.0 * bounds.width, -4.0 * bounds.height,
                                                                         9.0 * bounds.width, 9.0 * bounds.height)));
        const cv::Rect region = target & evenRect(intersect(item.clip, limits)) & bounds;
        if (region.width <= 0 || region.height <= 0)
            continue;
        if (item.colourFill) {
            const cv::Scalar& c = *item.layer->background;
            const cv::Vec3d yuv = yuvOf(c[0], c[1], c[2]);
            cv::Mat y = planes[0](region), u = planes[1](half(region)), v = planes[2](half(region));
            fillPlane(y, yuv[0], item.opacity);
            fillPlane(u, yuv[1], item.opacity);
            fillPlane(v, yuv[2], item.opacity);
            continue;
        }
        if (target.width <= 0 || target.height <= 0)
            continue;
        const Prepared& p = prepared(item, target.size());
        // The shadow goes down before the contents, which then cover it.
        if (!p.shadow.empty()) {
            const OverlayShadow& shadow = *item.layer->shadow;
            // The offset points up while rows count down, hence the minus: y 100, offset -3 and
            // margin 10 give 93, which `evenRect` moves to 94.
            const cv::Rect2d moved(item.rect.x + shadow.offsetX - p.margin, item.rect.y - shadow.offsetY - p.margin,
                                   p.shadow.cols, p.shadow.rows);
            const cv::Rect area = evenRect(moved);
            const cv::Rect shaded = cv::Rect(area.x, area.y, p.shadow.cols, p.shadow.rows) & bounds &
                                    evenRect(intersect(item.clip, limits));
            if (shaded.width > 0 && shaded.height > 0) {
                const cv::Vec3d yuv = yuvOf(shadow.colour[0], shadow.colour[1], shadow.colour[2]);
                const cv::Rect from(shaded.x - area.x, shaded.y - area.y, shaded.width, shaded.height);
                cv::Mat y = planes[0](shaded);
                tintPlane(y, yuv[0], p.shadow(from), item.opacity);
                // Both chroma rectangles take their size from this one, so weights and plane
                // always match.
                const cv::Rect halfFrom = half(from) & cv::Rect(0, 0, p.shadowHalf.cols, p.shadowHalf.rows);
                const cv::Rect halfTo(shaded.x / 2, shaded.y / 2, halfFrom.width, halfFrom.height);
                cv::Mat u = planes[1](halfTo), v = planes[2](halfTo);
                tintPlane(u, yuv[1], p.shadowHalf(halfFrom), item.opacity);
                tintPlane(v, yuv[2], p.shadowHalf(halfFrom), item.opacity);
            }
        }
        // The visible part in the contents' own pixels: a target starting at -20 and cut at the
        // picture's left edge is read from column 20.
        const cv::Rect inside(region.x - target.x, region.y - target.y, region.width, region.height);
        cv::Mat y = planes[0](region);
        blendPlane(y, p.y(inside), p.alpha(inside), item.opacity);
        const cv::Rect halfInside = half(inside) & cv::Rect(0, 0, p.u.cols, p.u.rows);
        const cv::Rect halfRegion(region.x / 2, region.y / 2, halfInside.width, halfInside.height);
        cv::Mat u = planes[1](halfRegion), v = planes[2](halfRegion);
        blendPlane(u, p.u(halfInside), p.alphaHalf(halfInside), item.opacity);
        blendPlane(v, p.v(halfInside), p.alphaHalf(halfInside), item.opacity);
    }
}

} // namespace vlm
