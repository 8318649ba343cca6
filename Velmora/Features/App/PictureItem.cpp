/*
 * Keeps a picture and its drawing settings. A setter that gets the value it already has does
 * nothing; otherwise it stores the value, signals and calls update(), which only schedules
 * paint(), so several changes in a row can share one repaint.
 */
#include "Velmora/Features/App/PictureItem.h"

#include "Velmora/Features/App/Placeholder.h"

#include <QPainter>

namespace vlm {

PictureItem::PictureItem(QQuickItem* parent) : QQuickPaintedItem(parent) {}

void PictureItem::setImage(const QImage& image) {
    // Copies of a QImage share a key, so this needs no pixel compare; an equal picture loaded
    // separately counts as new.
    if (image.cacheKey() == m_image.cacheKey())
        return;
    m_image = image;
    emit imageChanged();
    update();
}

void PictureItem::setAngle(int angle) {
    if (angle == m_angle)
        return;
    m_angle = angle;
    emit angleChanged();
    update();
}

void PictureItem::setFill(bool fill) {
    if (fill == m_fill)
        return;
    m_fill = fill;
    emit fillChanged();
    update();
}

void PictureItem::setPlaceholder(const QColor& colour) {
    if (colour == m_placeholder)
        return;
    m_placeholder = colour;
    emit imageChanged();
    update();
}

void PictureItem::setThumbPlaceholder(bool thumb) {
    if (thumb == m_thumbPlaceholder)
        return;
    m_thumbPlaceholder = thumb;
    emit imageChanged();
    update();
}

void PictureItem::setSmoothScaling(bool smooth) {
    if (smooth == m_smooth)
        return;
    m_smooth = smooth;
    emit fillChanged();
    update();
}

void PictureItem::paint(QPainter* painter) {
    const QRectF box(0, 0, width(), height());
    if (m_image.isNull()) {
        if (m_thumbPlaceholder)
            placeholder::drawThumb(painter, box);
        else
            painter->fillRect(box, m_placeholder);
        return;
    }
    // Set before the turn, so the clip stays on the item's own box and cuts the overhang of a
    // filling picture.
    painter->setClipRect(box);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, m_smooth);
    painter->translate(box.center());
    painter->rotate(m_angle);
    // A quarter turn swaps the sides the picture has to cover.
    const bool sideways = (m_angle % 180) != 0;
    // At 90 degrees in a 200 x 100 item the target is 100 x 200: a filling 400 x 300 picture
    // becomes about 267 x 200, which once turned covers the full 200 width.
    const QSizeF target = sideways ? QSizeF(box.height(), box.width()) : box.size();
    QSizeF size = QSizeF(m_image.size()).scaled(target, m_fill ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    painter->drawImage(QRectF(-size.width() / 2, -size.height() / 2, size.width(), size.height()), m_image);
}

} // namespace vlm
