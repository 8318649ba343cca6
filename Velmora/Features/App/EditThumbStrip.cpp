/*
 * Two painted items that show pictures owned by view models. Each setter ignores an unchanged
 * value, and otherwise signals the change and requests a repaint; a new view model also replaces
 * the connection that repaints when its pictures change. The models are held by QPointer, so a
 * destroyed one reads as null when painting.
 */
#include "Velmora/Features/App/EditThumbStrip.h"

#include "Velmora/Features/App/Placeholder.h"
#include "Velmora/Features/App/ThumbStrip.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace vlm {

EditThumbStrip::EditThumbStrip(QQuickItem* parent) : QQuickPaintedItem(parent) {}

void EditThumbStrip::setTrimmer(TrimmerVM* trimmer) {
    if (m_trimmer == trimmer)
        return;
    // Without this, the previous trimmer would go on triggering repaints of this strip.
    disconnect(m_thumbs);
    m_trimmer = trimmer;
    if (m_trimmer)
        m_thumbs = connect(m_trimmer.data(), &TrimmerVM::thumbnailsChanged, this, [this] { update(); });
    emit trimmerChanged();
    update();
}

void EditThumbStrip::paint(QPainter* painter) {
    if (!m_trimmer)
        return;
    const auto& thumbs = m_trimmer->thumbnails();
    if (thumbs.empty())
        return;
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    const double angle = orientation::angleDegrees(m_trimmer->clip()->orientation().value_or(Orientation::up));
    // The list is not empty here, so the division is sound. At a width of 600 with 8 pictures a
    // cell is 75 wide, and the third starts at 150.
    const double cellWidth = width() / double(thumbs.size());
    for (std::size_t i = 0; i < thumbs.size(); ++i) {
        const QRectF cell(double(i) * cellWidth, 0, cellWidth, height());
        const QImage& image = thumbs[i];
        if (image.isNull()) {
            // The inset of one pixel on each side keeps neighbouring placeholders visibly apart.
            placeholder::drawThumb(painter, cell.adjusted(1, 1, -1, -1));
            continue;
        }
        drawTurnedImage(painter, cell, image, angle, Qt::KeepAspectRatioByExpanding);
    }
}

} // namespace vlm

namespace vlm {

void PickerFrameView::setPicker(InterestPickerVM* picker) {
    if (m_picker == picker)
        return;
    disconnect(m_frames);
    m_picker = picker;
    if (m_picker)
        m_frames = connect(m_picker.data(), &InterestPickerVM::framesChanged, this, [this] { update(); });
    emit pickerChanged();
    update();
}

void PickerFrameView::setLater(bool later) {
    if (m_later == later)
        return;
    m_later = later;
    emit pickerChanged();
    update();
}

void PickerFrameView::setAngle(double angle) {
    if (m_angle == angle)
        return;
    m_angle = angle;
    emit pickerChanged();
    update();
}

void PickerFrameView::paint(QPainter* painter) {
    // The border pen is 2 wide and centred on the path, so the inset of 1 keeps it inside the
    // item: at width 100 the box runs from 1 to 99 and the border from 0 to 100.
    const QRectF box(1, 1, width() - 2, height() - 2);
    QPainterPath rounded;
    rounded.addRoundedRect(box, 10, 10);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    const QImage* image = nullptr;
    if (m_picker)
        image = m_later ? (m_picker->laterThumb() ? &*m_picker->laterThumb() : nullptr) : &m_picker->thumb();
    // The clip must end before the border is drawn, otherwise the outer half of the line would be
    // cut off.
    painter->save();
    painter->setClipPath(rounded);
    if (image && !image->isNull())
        drawTurnedImage(painter, box, *image, m_angle, Qt::KeepAspectRatioByExpanding);
    else
        placeholder::drawThumb(painter, box);
    painter->restore();
    painter->setPen(QPen(QColor(0, 43, 255), 2));
    painter->drawPath(rounded);
}

} // namespace vlm
