/*
 * Chooses a scale on the turned picture, then lets placed rotate, scale and move the stored
 * picture about its centre. fillTransform and fitTransform share that path and the size check
 * before it; they differ in taking the larger or the smaller ratio and in fill's sideways shift.
 */
#include "RenderComposition/TransformCalculator.h"

#include <algorithm>
#include <cmath>

namespace vlm {

namespace {

void requireSize(const CGSize& size) {
    // NaN would slip through the comparisons with zero, hence the isfinite tests; the sizes become
    // divisors later.
    if (!std::isfinite(size.width) || !std::isfinite(size.height) || size.width <= 0 || size.height <= 0)
        throw std::invalid_argument("cannot frame a source of size " + std::to_string(size.width) + "x" +
                                    std::to_string(size.height));
}

double angleOf(const FramingSource& source) {
    return source.orientation ? orientation::angleRadians(*source.orientation) : 0.0;
}

CGSize displayedSize(const FramingSource& source) {
    return source.orientation ? orientation::adjustedSizeFor(*source.orientation, source.assetSize) : source.assetSize;
}

// p -> R(angle) * scale * (p - centre of the source) + target.
AffineTransform placed(const FramingSource& source, double scale, double angle, double targetX, double targetY) {
    const double cosA = std::cos(angle), sinA = std::sin(angle);
    // Exact quarter turns, so a turned picture lands on whole pixels.
    auto snap = [](double v) { return std::abs(v) < 1e-12 ? 0.0 : v; };
    const double ca = snap(cosA) * scale, sa = snap(sinA) * scale;
    const double cx = source.assetSize.width / 2, cy = source.assetSize.height / 2;
    AffineTransform t{ca, sa, -sa, ca, 0, 0};
    // Solves for the offset that sends the centre to the target. For a 1920x1080 source with a =
    // 0, b = 1, c = -1, d = 0 and target (540, 960), tx = 540 + 540 = 1080 and ty = 960 - 960 = 0.
    t.tx = targetX - (t.a * cx + t.c * cy);
    t.ty = targetY - (t.b * cx + t.d * cy);
    return t;
}

bool mirrorsFocus(const FramingSource& source) {
    if (!source.orientation || !source.trackPreferredOrientation)
        return false;
    const auto a = *source.orientation, b = *source.trackPreferredOrientation;
    return (a == Orientation::up && b == Orientation::down) || (a == Orientation::down && b == Orientation::up);
}

} // namespace

AffineTransform TransformCalculator::fillTransform(const FramingSource& source, double focusX, bool centered) const {
    requireSize(source.assetSize);
    const CGSize frame = renderSize();
    const CGSize shown = displayedSize(source);
    const double scale = std::max(frame.width / shown.width, frame.height / shown.height);
    double shift = 0;
    if (!centered && focusX != 0.5) {
        // A half turn swaps left and right, so focus 0.3 is used as 0.7.
        const double x = mirrorsFocus(source) ? 1 - focusX : focusX;
        const double scaledWidth = shown.width * scale;
        const double overflow = (scaledWidth - frame.width) / 2;
        // An unturned 1920x1080 clip in a 1080x1920 frame is scaled to a width of 3413, leaving
        // 1167 pixels on each side. Focus 0.7 gives -683, a move to the left; focus 0.9 gives
        // -1365, held at -1167 so that no edge shows.
        shift = std::clamp((0.5 - x) * scaledWidth, -overflow, overflow);
    }
    return placed(source, scale, angleOf(source), frame.width / 2 + shift, frame.height / 2);
}

AffineTransform TransformCalculator::fitTransform(const FramingSource& source) const {
    requireSize(source.assetSize);
    const CGSize frame = renderSize();
    const CGSize shown = displayedSize(source);
    // The same clip and frame give 0.5625 here: a picture of 1080x607.5 with 656.25 pixels free
    // above and below.
    const double scale = std::min(frame.width / shown.width, frame.height / shown.height);
    return placed(source, scale, angleOf(source), frame.width / 2, frame.height / 2);
}

} // namespace vlm
