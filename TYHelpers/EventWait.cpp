#include "TYHelpers/EventWait.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QTimer>

#include <thread>

namespace vlm {

void waitForEvents(std::chrono::milliseconds tick) {
    if (!QAbstractEventDispatcher::instance()) {
        // A thread without an event loop has nothing to block on.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        std::this_thread::yield();
        return;
    }
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(tick);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

} // namespace vlm
