// The picture operations of the still-image and frame processing, on OpenCV: colour adjustment (vibrance,
// brightness, contrast, saturation) on RGBA images and on 8-bit 4:2:0 planes alike, blur, and drawing one RGBA
// image over another through a scale and an offset. Plain functions; any thread.
#pragma once

#include "Platform/Imaging/Image.h"

#include <opencv2/core.hpp>

namespace vlm {

// The four colour values with their neutral defaults. The adjustment runs in BT.709 Y'CbCr (values 0...1,
// chroma -0.5...0.5), so the RGBA and the planar forms agree: vibrance first (chroma raised by
// 1 + vibrance * (1 - c), c the pixel's chroma strength 2|CbCr| capped at 1, so dull colours gain most and
// skin tones are spared), then saturation (chroma times saturation, luma kept), brightness (added to every
// channel, so to luma) and contrast (every channel pushed from or pulled to mid grey).
struct ColourAdjustment {
    double vibrance = 0;
    double brightness = 0;
    double contrast = 1;
    double saturation = 1;

    bool hasVibrance() const { return vibrance != 0; } // a NaN counts as set
    bool hasColourControls() const { return !(brightness == 0 && contrast == 1 && saturation == 1); }
};

// A new RGBA image (alpha kept); the same pixels when nothing is set.
Image adjusted(const Image& image, const ColourAdjustment& adjustment);
// The same into `into`, an RGBA picture of `from`'s size in memory of its own (a render's frame): nothing
// allocated for the picture, so a render's frames cost no fresh memory each.
void adjustInto(const cv::Mat& from, cv::Mat& into, const ColourAdjustment& adjustment);
// The RGBA `picture` over the top left of `into`: a larger one cut, what it leaves of `into` transparent black (all
// of it for an empty picture).
void placeTopLeft(const cv::Mat& picture, cv::Mat& into);

// A picture as 8-bit 4:2:0 planes, BT.709 limited range (luma 16...235, chroma 16...240 around 128), chroma
// planes of half the size (rounded up). Views into a frame's memory: copies share the pixels.
struct YuvPlanes {
    cv::Mat y, u, v;
    int width() const { return y.cols; }
    int height() const { return y.rows; }
    // Planes of the size, allocated here.
    static YuvPlanes allocate(int width, int height);
    // All three planes copied into `to`, which has the same size.
    void copyTo(YuvPlanes& to) const;
};

// The frame as adjustInto() would have it made from its RGBA picture and back, in one pass without the picture:
// the 8-bit RGB a frame filter sees (chroma of each 2x2 block shared, values cut to 0...255), adjusted, and
// the result's chroma the average of each 2x2 block. `into` has `from`'s size; the planes may not overlap.
void adjustFrameThroughRgb(const YuvPlanes& from, YuvPlanes& into, const ColourAdjustment& adjustment);

// In place on the planes.
void adjustPlanes(YuvPlanes& planes, const ColourAdjustment& adjustment);

// Gaussian blur with this standard deviation in pixels (edges reflected); any 8-bit matrix.
cv::Mat gaussianBlurred(const cv::Mat& image, double sigma);

// Draws `layer` (RGBA, straight alpha) over `base` (RGBA) scaled by (scaleX, scaleY) and moved so that its
// top-left corner lands at (x, y) in base pixels from the top left; sub-pixel placement is interpolated.
// Parts outside the base are cut off.
void drawOver(Image& base, const Image& layer, double x, double y, double scaleX, double scaleY);

// Blends an RGBA layer of the same size as the base region over it (straight alpha, source over).
void blendOver(cv::Mat& baseRegion, const cv::Mat& layer);

} // namespace vlm
