// Paints the latest frame of its own video sink, fitted into the item and centred on black. The scene graph
// draws a VideoOutput only through a graphics API; where the window is drawn in software (offscreen, or a
// machine without one) the preview pane hands the player this sink instead. Main thread.
#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QVideoSink>

namespace vlm {

class VideoFrameView : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QVideoSink* videoSink READ videoSink CONSTANT)
    Q_PROPERTY(bool hasFrame READ hasFrame NOTIFY frameChanged)
    Q_PROPERTY(QSize frameSize READ frameSize NOTIFY frameChanged)

public:
    explicit VideoFrameView(QQuickItem* parent = nullptr);

    QVideoSink* videoSink() const { return m_sink; }
    bool hasFrame() const { return !m_frame.isNull(); }
    QSize frameSize() const { return m_frame.size(); }
    void paint(QPainter* painter) override;
    // Black again: a player given another movie shows nothing of the last one.
    Q_INVOKABLE void clear();

signals:
    void frameChanged();

private:
    QVideoSink* m_sink;
    QImage m_frame;
};

} // namespace vlm
