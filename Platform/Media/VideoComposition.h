// What the compositor draws for each output frame: the render size, the frame duration (1/30 s), and
// instructions over stretches of the output timeline, each an ordered list of layers (the first on top). A layer
// shows one composition track through an affine transform with an opacity; both may be held from a time on or
// ramped over a range. Plain values, built once by the composition builder and read by the compositor.
#pragma once

#include "Platform/Media/MediaTime.h"
#include "Platform/Media/RampedValue.h"
#include "TYHelpers/Geometry.h"

#include <memory>
#include <optional>
#include <vector>

namespace vlm {

struct OverlayLayer;

// Core Graphics' affine transform: a point (x, y) goes to (a x + c y + tx, b x + d y + ty).
struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static AffineTransform identity() { return {}; }
    static AffineTransform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    static AffineTransform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    // This transform, then `next`.
    AffineTransform concatenating(const AffineTransform& next) const;
    bool isIdentity() const { return *this == AffineTransform{}; }
    // Only scales and moves (no turn, no shear).
    bool isScaleAndTranslate() const { return b == 0 && c == 0; }
    friend bool operator==(const AffineTransform&, const AffineTransform&) = default;
};

// Linear blend of each entry, t from 0 to 1.
AffineTransform interpolate(const AffineTransform& from, const AffineTransform& to, double t);

class VideoCompositionLayerInstruction {
public:
    explicit VideoCompositionLayerInstruction(int trackId)
        : m_trackId(trackId), m_transform(AffineTransform::identity()), m_opacity(1.0f) {}

    int trackId() const { return m_trackId; }

    // Held from `at` until the next setting; before the first setting the identity transform and opacity 1.
    void setTransform(const AffineTransform& transform, const MediaTime& at);
    void setTransformRamp(const AffineTransform& from, const AffineTransform& to, const MediaTimeRange& range);
    void setOpacity(float opacity, const MediaTime& at);
    void setOpacityRamp(float from, float to, const MediaTimeRange& range);

    AffineTransform transformAt(const MediaTime& t) const;
    float opacityAt(const MediaTime& t) const;

private:
    int m_trackId;
    RampedValue<AffineTransform> m_transform;
    RampedValue<float> m_opacity;
};

struct VideoCompositionInstruction {
    MediaTimeRange timeRange;
    std::vector<VideoCompositionLayerInstruction> layers; // the first is drawn on top
};

struct VideoComposition {
    CGSize renderSize{1920, 1080};
    MediaTime frameDuration = MediaTime::make(1, 30);
    std::vector<VideoCompositionInstruction> instructions; // in time order, not overlapping
    // Pictures drawn over every composed frame (watermark, end card, logo); none draws nothing.
    std::shared_ptr<const OverlayLayer> overlay;

    // The instruction whose range holds t; none in a gap (the frame is black).
    const VideoCompositionInstruction* instructionAt(const MediaTime& t) const;
    // Appends an instruction with these layers over `range`.
    void addInstruction(std::vector<VideoCompositionLayerInstruction> layers, const MediaTimeRange& range);
};

} // namespace vlm
