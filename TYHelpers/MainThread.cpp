#include "TYHelpers/MainThread.h"

#include <QCoreApplication>
#include <QThread>

#include <mutex>
#include <shared_mutex>

namespace vlm {

namespace {

// A worker may post while the application object is being destroyed: posts are made under a shared lock,
// and the application's destruction closes the gate under the exclusive one, so a post either lands before
// the object goes or is dropped. Once an application has closed down, nothing runs main-thread work any more
// (the next application object opens the gate again).
std::shared_mutex g_gate;
QCoreApplication* g_openFor = nullptr; // guarded by g_gate
bool g_closed = false;                 // guarded by g_gate

void closeGate() {
    std::unique_lock lock(g_gate);
    g_openFor = nullptr;
    g_closed = true;
}

void openGate() {
    std::unique_lock lock(g_gate);
    g_closed = false;
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(openGate)

void postToMain(std::function<void()> fn) {
    {
        std::shared_lock lock(g_gate);
        auto* app = QCoreApplication::instance();
        if (app && app == g_openFor) {
            QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
            return;
        }
    }
    std::unique_lock lock(g_gate);
    // Post routines run before the object stops being the instance: a closed gate is checked first.
    if (g_closed || QCoreApplication::closingDown())
        return;
    auto* app = QCoreApplication::instance();
    if (!app) {
        lock.unlock();
        fn();
        return;
    }
    if (g_openFor != app) {
        // The first post to this application object: its destruction closes the gate.
        g_openFor = app;
        qAddPostRoutine(closeGate);
    }
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

bool isMainThread() {
    auto* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

} // namespace vlm
