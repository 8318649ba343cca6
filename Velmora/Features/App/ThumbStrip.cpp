/*
 * Lays a preview model's thumbnails out as a row of equal cells and paints them turned to the
 * model's orientation. The model's signals just schedule a repaint; paint then reads the
 * thumbnails and orientation of that moment. A change of model, scene or visibility leads to
 * requestIfShown, which asks for the frames once the item can be seen.
 */
#include "Velmora/Features/App/ThumbStrip.h"

#include "Velmora/Features/App/Placeholder.h"

#include <QImage>
#include <QPainter>

namespace vlm {

namespace {
constexpr int gap = 2;
} // namespace

ThumbStrip::ThumbStrip(QQuickItem* parent) : QQuickPaintedItem(parent) { updateSize(); }

void ThumbStrip::setPreview(ImportVideoPreviewVM* preview) {
    if (m_preview == preview)
        return;
    // Without this the old model would go on repainting the strip. On the first call both handles
    // are empty and disconnecting them does nothing.
    disconnect(m_thumbs);
    disconnect(m_orientation);
    m_preview = preview;
    if (m_preview) {
        m_thumbs = connect(m_preview.data(), &ImportVideoPreviewVM::thumbnailsChanged, this, [this] { update(); });
        m_orientation = connect(m_preview.data(), &ImportVideoPreviewVM::orientationChanged, this, [this] { update(); });
    }
    emit previewChanged();
    requestIfShown();
    update();
}

void ThumbStrip::setCellHeight(int height) {
    if (m_cellHeight == height || height < 1)
        return;
    m_cellHeight = height;
    updateSize();
    emit cellHeightChanged();
    update();
}

void ThumbStrip::updateSize() {
    // Integer division rounds down: height 50 gives 88. paint repeats the formula, so the two must
    // change together. Six cells of 160 with gaps of 2 make 970, since no gap follows the last.
    const int cellWidth = 16 * m_cellHeight / 9;
    setImplicitWidth(ImportVideoPreviewVM::thumbCount * (cellWidth + gap) - gap);
    setImplicitHeight(m_cellHeight);
}

void ThumbStrip::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickPaintedItem::itemChange(change, value);
    if (change == ItemVisibleHasChanged || change == ItemSceneChange)
        requestIfShown();
}

void ThumbStrip::requestIfShown() {
    // The model makes them once; later calls do nothing.
    if (m_preview && window() && isVisible())
        m_preview->requestThumbs();
}

void drawTurnedImage(QPainter* painter, const QRectF& cell, const QImage& image, double angle, Qt::AspectRatioMode mode) {
    const bool turned = int(std::lround(angle)) % 180 != 0;
    // A quarter turn swaps the sides: 1920x1080 turned by 90 degrees fits a 160x90 cell as
    // 50.6x90, and is drawn as 90x50.6 in the rotated coordinates.
    QSizeF shown(turned ? image.height() : image.width(), turned ? image.width() : image.height());
    shown.scale(cell.size(), mode);
    painter->save();
    painter->setClipRect(cell);
    painter->translate(cell.center());
    painter->rotate(angle);
    const QSizeF drawn = turned ? shown.transposed() : shown;
    painter->drawImage(QRectF(-drawn.width() / 2, -drawn.height() / 2, drawn.width(), drawn.height()), image);
    painter->restore();
}

void ThumbStrip::paint(QPainter* painter) {
    const int cellWidth = 16 * m_cellHeight / 9;
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    const auto& thumbs = m_preview ? m_preview->thumbnails() : std::vector<ThumbWrapper>(ImportVideoPreviewVM::thumbCount);
    const double angle = m_preview ? orientation::angleDegrees(m_preview->orientation()) : 0;
    for (std::size_t i = 0; i < thumbs.size(); ++i) {
        const QRectF cell(double(i) * (cellWidth + gap), 0, cellWidth, m_cellHeight);
        const auto& image = thumbs[i].image;
        if (!image || image->isEmpty()) {
            placeholder::drawThumb(painter, cell);
            continue;
        }
        // Wraps the pixels without copying them, so the thumbnail must stay alive until the draw
        // call returns.
        const QImage frame(image->pixels.data(), image->width, image->height, image->bytesPerRow(),
                           QImage::Format_RGBA8888);
        drawTurnedImage(painter, cell, frame, angle, Qt::KeepAspectRatio);
    }
}

} // namespace vlm
