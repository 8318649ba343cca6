/*
 * Reads window and display properties through Qt and corrects a window's position. The geometry
 * sits in fullyVisibleFrame, which works on plain rectangles and so can be tested without a
 * display; ensureWindowIsFullyVisible feeds it the live screens and applies the result.
 */
#include "TYAppKit/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

namespace vlm {

bool isFullscreen(const QWindow& window) {
    return window.windowStates().testFlag(Qt::WindowFullScreen);
}

bool isCloseable(const QWindow& window) {
    return window.flags().testFlag(Qt::WindowCloseButtonHint);
}

std::optional<QRectF> fullyVisibleFrame(const QRectF& frame, const std::vector<QRectF>& screens) {
    const QPointF centre = frame.center();
    const QRectF* screen = nullptr;
    for (const auto& s : screens) {
        // QRectF counts its edges as inside, so a centre on the border between two screens goes to
        // the one listed first.
        if (s.contains(centre)) {
            screen = &s;
            break;
        }
    }
    if (!screen)
        return std::nullopt;
    QRectF out = frame;
    // For a frame 1200 wide at x -100 on a screen from 0 to 1000, this step moves it to -200 and
    // the next one to 0, so the left edge wins.
    if (out.right() > screen->right())
        out.moveLeft(out.left() - (out.right() - screen->right()));
    if (screen->left() > out.left())
        out.moveLeft(screen->left());
    // Rows grow downwards here: the top edge is the smaller y.
    if (out.top() < screen->top())
        out.moveTop(screen->top());
    if (out.bottom() > screen->bottom())
        out.moveTop(out.top() - (out.bottom() - screen->bottom()));
    return out;
}

void ensureWindowIsFullyVisible(QWindow& window) {
    std::vector<QRectF> screens;
    for (const QScreen* s : QGuiApplication::screens())
        screens.push_back(QRectF(s->geometry()));
    // Both the frame read and the position set include the window's decorations; mixing in the
    // client geometry would shift the window by their size.
    if (const auto moved = fullyVisibleFrame(QRectF(window.frameGeometry()), screens))
        window.setFramePosition(moved->topLeft().toPoint());
}

std::optional<QString> serialNumber(const QScreen& screen) {
    const QString serial = screen.serialNumber().trimmed();
    // The text is trimmed beforehand, so padded placeholders are caught as well.
    if (serial.isEmpty() || serial == QLatin1String("0") || serial == QLatin1String("4294967295"))
        return std::nullopt;
    return serial;
}

std::optional<QString> deviceName(const QScreen& screen) {
    const QString model = screen.model().trimmed();
    if (model.isEmpty())
        return std::nullopt;
    return model;
}

} // namespace vlm
