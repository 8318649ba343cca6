/*
 * Reads the placeholder picture on first use, keeps it for the life of the process, and draws it
 * cropped to a cell, or a grey fill when it could not be read.
 */
#include "Velmora/Features/App/Placeholder.h"

#include "Platform/Log/Log.h"
#include "Velmora/Features/App/ThumbStrip.h"

#include <QImageReader>
#include <QPainter>

namespace vlm::placeholder {

const QImage& thumb() {
    // Runs once, so a failed read is logged once and not tried again.
    static const QImage picture = [] {
        QImageReader reader(QString::fromLatin1(thumbResource));
        reader.setScaledSize(QSize(320, 180));
        QImage image = reader.read();
        if (image.isNull())
            VLM_LOGE("Cannot read the placeholder picture: " + reader.errorString().toStdString());
        return image;
    }();
    return picture;
}

void drawThumb(QPainter* painter, const QRectF& cell) {
    if (thumb().isNull()) {
        painter->fillRect(cell, QColor(128, 128, 128, 90));
        return;
    }
    drawTurnedImage(painter, cell, thumb(), 0, Qt::KeepAspectRatioByExpanding);
}

} // namespace vlm::placeholder
