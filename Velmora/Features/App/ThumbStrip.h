// The strip of a video preview's six thumbnails, drawn side by side and turned by the video's orientation; the
// placeholder picture stands for a frame not made yet (or never). Asks its model for the thumbnails the first
// time it is shown. Main thread (the scene graph paints a copy).
#pragma once

#include "Velmora/Features/ImportPreview/ImportVideoPreviewVM.h"

#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>

namespace vlm {

// Draws `image` turned by `angle` degrees into `cell`, centred, scaled with `mode`.
void drawTurnedImage(QPainter* painter, const QRectF& cell, const QImage& image, double angle, Qt::AspectRatioMode mode);

class ThumbStrip : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(vlm::ImportVideoPreviewVM* preview READ preview WRITE setPreview NOTIFY previewChanged)
    // The height of a cell; its width is 16/9 of it.
    Q_PROPERTY(int cellHeight READ cellHeight WRITE setCellHeight NOTIFY cellHeightChanged)

public:
    explicit ThumbStrip(QQuickItem* parent = nullptr);

    ImportVideoPreviewVM* preview() const { return m_preview; }
    void setPreview(ImportVideoPreviewVM* preview);
    int cellHeight() const { return m_cellHeight; }
    void setCellHeight(int height);
    void paint(QPainter* painter) override;

signals:
    void previewChanged();
    void cellHeightChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    void updateSize();
    void requestIfShown();

    QPointer<ImportVideoPreviewVM> m_preview;
    QMetaObject::Connection m_thumbs;
    QMetaObject::Connection m_orientation;
    int m_cellHeight = ImportVideoPreviewVM::thumbHeight;
};

} // namespace vlm
