// Turns a landscape picture into a portrait one: the whole frame fitted across the middle of a canvas with
// the sides swapped, over a blurred, desaturated copy of itself enlarged to cover the canvas. Used by the
// portrait conversion on every frame and by the photo code. Value; any thread.
#pragma once

#include "ImageProcessing/ImageProcessorProtocol.h"
#include "TYHelpers/Geometry.h"

namespace vlm {

class PortraitProcessor : public ImageProcessorProtocol {
public:
    double blurRadius = 30; // standard deviation of the background blur, in canvas pixels
    double brightness = 0;
    double contrast = 1;
    double saturation = 0.6;
    double centerGoodHeight = 0.31640625; // 81/256; carried, not used by the layout
    double scale = 3.16049382716;         // carried, not used by the layout

    // Where things land on the canvas, in canvas pixels with the origin at the lower left (as Core Graphics
    // has it): the background scaled by fillScale and moved by fillOffset, the frame itself scaled by fitScale
    // into fitRect.
    struct Layout {
        CGSize canvas;
        double fillScale = 1;
        CGPoint fillOffset;
        double fitScale = 1;
        CGRect fitRect;
    };
    static Layout layout(CGSize input);

    Image process(const Image& image) const override;
    cv::Size outputSize(cv::Size input) const override { return {input.height, input.width}; }
    // The background is scaled, blurred and coloured at a quarter of the canvas size and then enlarged: the
    // blur hides the difference, and a frame costs a sixteenth of the blur work. The fitted frame's place is
    // rounded to even rows so its chroma lines up.
    void processFrame(const YuvPlanes& in, YuvPlanes& out) const override;
};

} // namespace vlm
