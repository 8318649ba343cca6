/*
 * Evaluates a composition at a given time: which instruction covers it, and what transform and
 * opacity a layer has there. Layer setters and getters pass through to ramped values, while
 * instructions are found by binary search over a list kept in time order.
 */
#include "Platform/Media/VideoComposition.h"

#include <algorithm>

namespace vlm {

// Order matters: scaling by 2 and then moving by 10 takes x = 3 to 16, while moving first gives
// 26.
AffineTransform AffineTransform::concatenating(const AffineTransform& n) const {
    return {a * n.a + b * n.c,         a * n.b + b * n.d,         c * n.a + d * n.c,
            c * n.b + d * n.d,         tx * n.a + ty * n.c + n.tx, tx * n.b + ty * n.d + n.ty};
}

// Mixes each entry on its own and does not clamp u, so values outside 0 to 1 extrapolate.
AffineTransform interpolate(const AffineTransform& f, const AffineTransform& t, double u) {
    auto mix = [u](double x, double y) { return x + (y - x) * u; };
    return {mix(f.a, t.a), mix(f.b, t.b), mix(f.c, t.c), mix(f.d, t.d), mix(f.tx, t.tx), mix(f.ty, t.ty)};
}

void VideoCompositionLayerInstruction::setTransform(const AffineTransform& transform, const MediaTime& at) {
    m_transform.set(transform, at);
}

void VideoCompositionLayerInstruction::setTransformRamp(const AffineTransform& from, const AffineTransform& to,
                                                        const MediaTimeRange& range) {
    m_transform.ramp(from, to, range);
}

void VideoCompositionLayerInstruction::setOpacity(float opacity, const MediaTime& at) {
    m_opacity.set(opacity, at);
}

void VideoCompositionLayerInstruction::setOpacityRamp(float from, float to, const MediaTimeRange& range) {
    m_opacity.ramp(from, to, range);
}

AffineTransform VideoCompositionLayerInstruction::transformAt(const MediaTime& t) const {
    return m_transform.at(t);
}

float VideoCompositionLayerInstruction::opacityAt(const MediaTime& t) const {
    return m_opacity.at(t);
}

const VideoCompositionInstruction* VideoComposition::instructionAt(const MediaTime& t) const {
    // Finds the first instruction ending after t. With ranges 0 to 2 and 2 to 4, t = 2 gives the
    // second, as ends are exclusive.
    auto it = std::upper_bound(instructions.begin(), instructions.end(), t,
                               [](const MediaTime& time, const VideoCompositionInstruction& i) {
                                   return time < i.timeRange.end();
                               });
    if (it == instructions.end() || t < it->timeRange.start)
        return nullptr;
    return &*it;
}

void VideoComposition::addInstruction(std::vector<VideoCompositionLayerInstruction> layers,
                                      const MediaTimeRange& range) {
    // Appends without sorting, so calls must come in time order for instructionAt() to work.
    instructions.push_back({range, std::move(layers)});
}

} // namespace vlm
