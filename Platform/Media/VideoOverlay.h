// Pictures drawn over every composed frame of a render: a tree of layers as Core Animation has them (frames
// in the parent's space with the origin at the lower left and y up, RGBA contents fitted into the frame, a
// background colour, and opacity, scale and reveal animations timed in composition seconds), flattened at
// each frame time into what to draw and blended onto the frame's 4:2:0 planes with OpenCV. The watermark,
// end card and product logo of a render are such a tree. Plain values; the drawer belongs to one thread.
#pragma once

#include "TYHelpers/Geometry.h"

#include <opencv2/core.hpp>

#include <map>
#include <memory>
#include <optional>
#include <vector>

struct AVFrame;

namespace vlm {

// A basic animation that stays at its end value once over (fill forwards, never removed), with Core
// Animation's ease-in curve. Before its begin time the layer's own value shows.
struct OverlayAnimation {
    double from = 0;
    double to = 1;
    double begin = 0;    // composition seconds
    double duration = 0; // 0 jumps to `to` at `begin`
};

// One property's value at a time: the last animation that has begun wins, else the layer's own value.
double animatedValue(double modelValue, const std::vector<OverlayAnimation>& animations, double t);

// A soft shadow of a layer's contents: its alpha blurred, moved and tinted, drawn under it.
struct OverlayShadow {
    cv::Scalar colour{0, 0, 0}; // R, G, B
    double opacity = 0;
    double radius = 3;          // blur, in pixels
    double offsetX = 0;         // pixels right
    double offsetY = -3;        // pixels up (y up, as the frames)
};

struct OverlayLayer {
    CGRect frame;                    // in the parent's space, origin lower left, y up
    cv::Mat contents;                // 8-bit RGBA, straight alpha; empty for none
    bool contentsFitAspect = true;   // keep the contents' aspect inside the frame (centred); false stretches
    bool nearestMagnification = false; // sharp pixels when enlarged (QR codes)
    std::optional<cv::Scalar> background; // R, G, B (0-255) filling the frame
    double opacity = 1;
    std::vector<OverlayAnimation> opacityAnimations;
    std::vector<OverlayAnimation> scaleAnimations; // uniform scale about the frame's centre, model value 1
    // A mask from the left edge as wide as this share of the frame (0...1), when present, animated by
    // revealAnimations; model value revealFraction.
    std::optional<double> revealFraction;
    std::vector<OverlayAnimation> revealAnimations;
    std::optional<OverlayShadow> shadow; // of the contents
    std::vector<OverlayLayer> sublayers; // bottom to top

    // The opacity this layer itself has at t (not its parents').
    double opacityAt(double t) const { return animatedValue(opacity, opacityAnimations, t); }
    double scaleAt(double t) const { return animatedValue(1, scaleAnimations, t); }
};

// What one drawn item of the tree came to at a time: pixel rectangle (top-left origin, output pixels).
struct OverlayItem {
    const OverlayLayer* layer;
    cv::Rect2d rect;     // where the contents or the colour land
    cv::Rect2d clip;     // nothing outside it is drawn
    double opacity;      // the product of the layer's and its parents' opacities
    bool colourFill;     // the layer's background rather than its contents
};

// The visible items of the tree at t, bottom to top, for an output of `height` pixels.
std::vector<OverlayItem> flattenOverlay(const OverlayLayer& root, double t, double height);

class OverlayDrawer {
public:
    explicit OverlayDrawer(std::shared_ptr<const OverlayLayer> root);
    ~OverlayDrawer();

    // Whether anything shows at t.
    bool drawsAt(double t, int width, int height) const;
    // Blends the tree at t onto a writable BT.709 limited 4:2:0 frame.
    void draw(AVFrame* frame, double t);

private:
    struct Prepared;
    const Prepared& prepared(const OverlayItem& item, cv::Size size);

    std::shared_ptr<const OverlayLayer> m_root;
    std::map<const OverlayLayer*, std::unique_ptr<Prepared>> m_cache; // contents at their last drawn size
};

} // namespace vlm
