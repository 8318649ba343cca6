// Letting a live window catch up with what a test just did, without waiting on the clock.
#pragma once

#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QQuickWindow>

namespace vlm::test {

// Posted work runs, then the window draws two frames: the first polishes and lays out what changed, the second
// shows what that layout moved. Each frame is waited for with a patient deadline.
inline bool settleWindow(QQuickWindow* window) {
    QCoreApplication::processEvents();
    for (int frame = 0; frame < 2; ++frame) {
        bool drawn = false;
        const auto connection = QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] { drawn = true; });
        window->update();
        const bool ok = spinUntil([&] { return drawn; });
        QObject::disconnect(connection);
        if (!ok)
            return false;
        QCoreApplication::processEvents();
    }
    return true;
}

} // namespace vlm::test
