#include "Platform/Media/VideoComposition.h"

#include <algorithm>

namespace vlm {

AffineTransform AffineTransform::concatenating(const AffineTransform& n) const {
    return {a * n.a + b * n.c,         a * n.b + b * n.d,         c * n.a + d * n.c,
            c * n.b + d * n.d,         tx * n.a + ty * n.c + n.tx, tx * n.b + ty * n.d + n.ty};
}

AffineTransform interpolate(const AffineTransform& f, const AffineTransform& t, double u) {
    auto mix = [u](double x, double y) { return x + (y - x) * u; };
    return {mix(f.a, t.a), mix(f.b, t.b), mix(f.c, t.c), mix(f.d, t.d), mix(f.tx, t.tx), mix(f.ty, t.ty)};
}

namespace {

template <class V>
void insertRamp(std::vector<VideoCompositionLayerInstruction::Ramp<V>>& ramps,
                VideoCompositionLayerInstruction::Ramp<V> ramp) {
    auto it = std::upper_bound(ramps.begin(), ramps.end(), ramp.range.start,
                               [](const MediaTime& t, const auto& r) { return t < r.range.start; });
    ramps.insert(it, std::move(ramp));
}

double blend(float from, float to, double u) { return from + (to - from) * u; }
AffineTransform blend(const AffineTransform& from, const AffineTransform& to, double u) {
    return interpolate(from, to, u);
}

// The value at t: the last setting starting at or before t, ramped inside its range, its end value after it.
template <class V, class R>
R valueAt(const std::vector<VideoCompositionLayerInstruction::Ramp<V>>& ramps, const MediaTime& t, R initial) {
    const VideoCompositionLayerInstruction::Ramp<V>* current = nullptr;
    for (const auto& ramp : ramps) {
        if (t < ramp.range.start)
            break;
        current = &ramp;
    }
    if (!current)
        return initial;
    if (!(MediaTime::zero() < current->range.duration) || !(t < current->range.end()))
        return R(current->to);
    const double u = (t - current->range.start).toSeconds() / current->range.duration.toSeconds();
    return R(blend(current->from, current->to, u));
}

} // namespace

void VideoCompositionLayerInstruction::setTransform(const AffineTransform& transform, const MediaTime& at) {
    insertRamp(m_transforms, {transform, transform, MediaTimeRange::make(at, MediaTime::zero())});
}

void VideoCompositionLayerInstruction::setTransformRamp(const AffineTransform& from, const AffineTransform& to,
                                                        const MediaTimeRange& range) {
    insertRamp(m_transforms, {from, to, range});
}

void VideoCompositionLayerInstruction::setOpacity(float opacity, const MediaTime& at) {
    insertRamp(m_opacities, {opacity, opacity, MediaTimeRange::make(at, MediaTime::zero())});
}

void VideoCompositionLayerInstruction::setOpacityRamp(float from, float to, const MediaTimeRange& range) {
    insertRamp(m_opacities, {from, to, range});
}

AffineTransform VideoCompositionLayerInstruction::transformAt(const MediaTime& t) const {
    return valueAt(m_transforms, t, AffineTransform::identity());
}

float VideoCompositionLayerInstruction::opacityAt(const MediaTime& t) const {
    return static_cast<float>(valueAt(m_opacities, t, 1.0));
}

const VideoCompositionInstruction* VideoComposition::instructionAt(const MediaTime& t) const {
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
    instructions.push_back({range, std::move(layers)});
}

} // namespace vlm
