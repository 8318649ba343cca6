/*
 * Turns each valid frame reaching the sink into a stored image and requests a repaint; paint draws
 * only that image, so clear just has to drop it.
 */
#include "Velmora/Features/App/VideoFrameView.h"

#include <QPainter>
#include <QVideoFrame>

namespace vlm {

VideoFrameView::VideoFrameView(QQuickItem* parent) : QQuickPaintedItem(parent), m_sink(new QVideoSink(this)) {
    setFillColor(Qt::black);
    connect(m_sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
        // An invalid frame (the player stopped) keeps the last picture, as the video output does.
        if (!frame.isValid())
            return;
        // Read before m_frame is replaced; a first picture changes the size from 0x0, so hasFrame
        // is notified too.
        const QSize had = frameSize();
        m_frame = frame.toImage();
        if (had != frameSize())
            emit frameChanged();
        update();
    });
}

void VideoFrameView::clear() {
    if (m_frame.isNull())
        return;
    m_frame = QImage();
    emit frameChanged();
    update();
}

void VideoFrameView::paint(QPainter* painter) {
    if (m_frame.isNull())
        return;
    // A 1920x1080 frame in an 800x600 item becomes 800x450 at (0, 75), with the fill colour left
    // above and below.
    QSizeF shown = m_frame.size();
    shown.scale(size(), Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(target, m_frame);
}

} // namespace vlm
