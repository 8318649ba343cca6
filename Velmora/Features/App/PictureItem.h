// Paints a picture that a view model holds as a QImage (project previews, the support QR code), scaled to
// fill or fit the item and turned about its centre; while there is none, a placeholder colour or, with
// `thumbPlaceholder`, the placeholder picture. Main thread.
#pragma once

#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>

namespace vlm {

class PictureItem : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QImage image READ image WRITE setImage NOTIFY imageChanged)
    // Degrees, clockwise on screen.
    Q_PROPERTY(int angle READ angle WRITE setAngle NOTIFY angleChanged)
    // Fill (crop the overhang) or fit (letterbox).
    Q_PROPERTY(bool fill READ fill WRITE setFill NOTIFY fillChanged)
    Q_PROPERTY(QColor placeholder READ placeholder WRITE setPlaceholder NOTIFY imageChanged)
    Q_PROPERTY(bool thumbPlaceholder READ thumbPlaceholder WRITE setThumbPlaceholder NOTIFY imageChanged)
    // Square pixels drawn sharp (QR codes).
    Q_PROPERTY(bool smooth READ smoothScaling WRITE setSmoothScaling NOTIFY fillChanged)
    Q_PROPERTY(bool hasImage READ hasImage NOTIFY imageChanged)

public:
    explicit PictureItem(QQuickItem* parent = nullptr);

    const QImage& image() const { return m_image; }
    void setImage(const QImage& image);
    int angle() const { return m_angle; }
    void setAngle(int angle);
    bool fill() const { return m_fill; }
    void setFill(bool fill);
    const QColor& placeholder() const { return m_placeholder; }
    void setPlaceholder(const QColor& colour);
    bool thumbPlaceholder() const { return m_thumbPlaceholder; }
    void setThumbPlaceholder(bool thumb);
    bool smoothScaling() const { return m_smooth; }
    void setSmoothScaling(bool smooth);
    bool hasImage() const { return !m_image.isNull(); }
    void paint(QPainter* painter) override;

signals:
    void imageChanged();
    void angleChanged();
    void fillChanged();

private:
    QImage m_image;
    int m_angle = 0;
    bool m_fill = true;
    bool m_smooth = true;
    bool m_thumbPlaceholder = false;
    QColor m_placeholder{128, 128, 128, 60};
};

} // namespace vlm
