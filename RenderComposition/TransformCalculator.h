// The affine transforms that place a source frame in the render frame, for the video composition builder's
// layer instructions: aspect-fill turned by the clip's orientation (centred, or moved sideways to bring a focus
// point to the middle), aspect-fit for pre-rendered clips in portrait renders. Scales and the sideways room are
// worked out on the picture as displayed (turned), and the fitted picture is centred, so quarter-turned clips
// and landscape clips in portrait renders are framed correctly. Transforms map source pixels (the unturned
// stored frame, y down) to render pixels, as the compositor applies them.
#pragma once

#include "Platform/Media/VideoComposition.h"
#include "RenderTypes/Orientation.h"
#include "RenderTypes/Resolution.h"

#include <optional>
#include <stdexcept>

namespace vlm {

// What framing needs to know of one inserted step's source.
struct FramingSource {
    CGSize assetSize;                                  // stored size, before turning
    std::optional<Orientation> orientation;            // the clip's
    std::optional<Orientation> trackPreferredOrientation;
};

class TransformCalculator {
public:
    explicit TransformCalculator(RenderFormat format) : m_format(format) {}

    // Fill: scale s = max(W / w', H / h') of the displayed size w' x h'; the picture's centre on the frame's,
    // moved sideways by (0.5 - focus) of the scaled displayed width, at most as far as it still covers the frame
    // (no move when centred or at focus 0.5). An upside-down clip in an upright track mirrors the focus. Throws
    // std::invalid_argument for a size that is zero, negative or not finite.
    AffineTransform fillTransform(const FramingSource& source, double focusX, bool centered) const;
    // Fit: the displayed picture as large as fits, centred in the frame. Throws as fillTransform.
    AffineTransform fitTransform(const FramingSource& source) const;

    CGSize renderSize() const { return m_format.dimensions(); }

private:
    RenderFormat m_format;
};

} // namespace vlm
