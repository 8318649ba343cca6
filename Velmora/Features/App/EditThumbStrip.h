// The trimmer's row of thumbnails in the clip editor: the trimmer's pictures side by side across the row,
// each turned by the clip's orientation; the placeholder picture stands for a frame not made yet (or never).
// Main thread.
#pragma once

#include "Velmora/Features/Editor/TrimmerVM.h"

#include <QPointer>
#include <QQuickPaintedItem>

namespace vlm {

class EditThumbStrip : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(vlm::TrimmerVM* trimmer READ trimmer WRITE setTrimmer NOTIFY trimmerChanged)

public:
    explicit EditThumbStrip(QQuickItem* parent = nullptr);

    TrimmerVM* trimmer() const { return m_trimmer; }
    void setTrimmer(TrimmerVM* trimmer);
    void paint(QPainter* painter) override;

signals:
    void trimmerChanged();

private:
    QPointer<TrimmerVM> m_trimmer;
    QMetaObject::Connection m_thumbs;
};

} // namespace vlm

namespace vlm {

// An interest picker's frame (or, with `later`, its later frame) in a blue-bordered rounded square, turned by the
// clip's orientation; the placeholder picture while there is none. Main thread.
class PickerFrameView : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(vlm::InterestPickerVM* picker READ picker WRITE setPicker NOTIFY pickerChanged)
    Q_PROPERTY(bool later READ later WRITE setLater NOTIFY pickerChanged)
    Q_PROPERTY(double angle READ angle WRITE setAngle NOTIFY pickerChanged)

public:
    explicit PickerFrameView(QQuickItem* parent = nullptr) : QQuickPaintedItem(parent) {}
    InterestPickerVM* picker() const { return m_picker; }
    void setPicker(InterestPickerVM* picker);
    bool later() const { return m_later; }
    void setLater(bool later);
    double angle() const { return m_angle; }
    void setAngle(double angle);
    void paint(QPainter* painter) override;

signals:
    void pickerChanged();

private:
    QPointer<InterestPickerVM> m_picker;
    bool m_later = false;
    double m_angle = 0;
    QMetaObject::Connection m_frames;
};

} // namespace vlm
