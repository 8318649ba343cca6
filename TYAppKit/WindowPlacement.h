// Window helpers with a meaning under Qt: full-screen and closable state, and moving a window back onto the
// screen that holds its centre. Main thread (they touch QWindow and QScreen).
#pragma once

#include <QRectF>

#include <optional>
#include <vector>

class QScreen;
class QWindow;

namespace vlm {

bool isFullscreen(const QWindow& window);
bool isCloseable(const QWindow& window);

// The frame moved onto the first screen (in the given order) whose frame contains the frame's centre: right
// edge in, then left edge, then top, then bottom, each seeing the last; a frame larger than the screen ends on
// its left and bottom edges. Absent when no screen holds the centre (the window stays where it is).
std::optional<QRectF> fullyVisibleFrame(const QRectF& frame, const std::vector<QRectF>& screens);
void ensureWindowIsFullyVisible(QWindow& window);

// The display's serial number; absent when unknown or reported as 0 or 4294967295.
std::optional<QString> serialNumber(const QScreen& screen);
// The display's product name; absent when unknown.
std::optional<QString> deviceName(const QScreen& screen);

} // namespace vlm
