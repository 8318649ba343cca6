/*
 * Redraws a QImage into a fresh premultiplied ARGB bitmap and returns the bitmap or its encoded
 * bytes. singlePixelImage is the shared step: scaledTo works out a size and passes it on, and both
 * encoders reach it through encoded, so an image or size it refuses makes them return nothing too.
 * The crop and the rotation paint into bitmaps of their own.
 */
#include "TYAppKit/ImageRepresentations.h"

#include <QBuffer>
#include <QPainter>

#include <cmath>
#include <iostream>

namespace vlm {

std::optional<QImage> imageFromRect(const QImage& image, const QRectF& rect) {
    // Written as a negated comparison so that a NaN side is refused along with zero and negative
    // ones.
    if (!(rect.width() > 0) || !(rect.height() > 0))
        return std::nullopt;
    // Sides round up so a fractional region keeps its last partial pixel: 10.2 by 5 gives an 11 by
    // 5 bitmap.
    QImage out(QSize(int(std::ceil(rect.width())), int(std::ceil(rect.height()))), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so whatever the drawing does not cover has to be
    // cleared first.
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QRectF(QPointF(0, 0), rect.size()), image, rect);
    painter.end();
    return out;
}

std::optional<QImage> singlePixelImage(const QImage& image, const QSizeF& size) {
    const int w = int(std::floor(size.width()));
    const int h = int(std::floor(size.height()));
    if (image.isNull() || w < 1 || h < 1) {
        std::cout << "ERROR: Unable to create image context" << std::endl;
        return std::nullopt;
    }
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The target keeps the unrounded size: for 100.7 by 50.2 the drawing runs slightly past the
    // 100 by 50 bitmap and is clipped there.
    painter.drawImage(QRectF(0, 0, size.width(), size.height()), image);
    painter.end();
    return out;
}

namespace {
std::optional<QByteArray> encoded(const QImage& image, std::optional<QSizeF> size, const char* format, int quality) {
    const auto bitmap = singlePixelImage(image, size.value_or(QSizeF(image.size())));
    if (!bitmap)
        return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!bitmap->save(&buffer, format, quality))
        return std::nullopt;
    return bytes;
}
} // namespace

std::optional<QByteArray> pngRepresentation(const QImage& image, std::optional<QSizeF> size) {
    return encoded(image, size, "PNG", -1);
}

std::optional<QByteArray> jpegRepresentation(const QImage& image, float compression, std::optional<QSizeF> size) {
    // Maps the factor to Qt's 0 to 100 quality scale: 0.8 becomes 80, and 1.5 is held at 100.
    return encoded(image, size, "JPEG", std::clamp(int(std::lround(compression * 100)), 0, 100));
}

std::optional<QImage> scaledTo(const QImage& image, std::optional<double> width, std::optional<double> height) {
    if (image.width() == 0 || image.height() == 0) {
        std::cout << "Can't scale image with zero dimension" << std::endl;
        return std::nullopt;
    }
    if (!width && !height)
        return std::nullopt;
    const double w = width.value_or(image.width() * *height / image.height());
    const double h = height.value_or(image.height() * *width / image.width());
    return singlePixelImage(image, QSizeF(w, h));
}

QImage imageRotatedByDegrees(const QImage& image, double degrees) {
    QImage out(image.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(out.width() / 2.0, out.height() / 2.0);
    // Counter-clockwise for positive angles, as on screen with y pointing up.
    painter.rotate(-degrees);
    // Painter transforms reach the coordinates in the reverse order of these calls: the image's
    // centre goes to the origin, is turned there, then returns to the middle of the frame.
    painter.translate(-out.width() / 2.0, -out.height() / 2.0);
    painter.drawImage(0, 0, image);
    painter.end();
    return out;
}

} // namespace vlm
