// Bitmap conveniences for the windows: cut a region, redraw at an exact pixel size, scale by one side, rotate,
// and PNG or JPEG bytes. Main thread or any thread (QImage only, no window system). Failures print their
// reason on stdout and give nothing.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace vlm {

// The part of the image inside rect (top-left pixel coordinates), as a new image of the rectangle's size;
// absent when the rectangle's width or height is not above 0.
std::optional<QImage> imageFromRect(const QImage& image, const QRectF& rect);
// The image redrawn into a bitmap of floor(width) x floor(height) pixels; absent when that is empty.
std::optional<QImage> singlePixelImage(const QImage& image, const QSizeF& size);
// PNG bytes of singlePixelImage at the size (the image's own size when absent).
std::optional<QByteArray> pngRepresentation(const QImage& image, std::optional<QSizeF> size = std::nullopt);
// JPEG bytes at the compression factor (0 to 1).
std::optional<QByteArray> jpegRepresentation(const QImage& image, float compression,
                                             std::optional<QSizeF> size = std::nullopt);
// One side given: the other follows the aspect ratio; both: used as they are; none: nothing.
// A zero-sized image prints "Can't scale image with zero dimension" and gives nothing.
std::optional<QImage> scaledTo(const QImage& image, std::optional<double> width, std::optional<double> height);
// The image drawn rotated about its centre into a frame of its own size; corners that leave it are cut off.
QImage imageRotatedByDegrees(const QImage& image, double degrees);

} // namespace vlm
