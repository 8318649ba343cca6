#include "TYHelpers/MainThread.h"

#include <QCoreApplication>
#include <QThread>

#include <mutex>
#include <shared_mutex>

namespace vlm {

namespace {

// A worker may post while the application object is being destroyed: posts are made under a shared lock,
// and the application's destruction closes the gate under the exclusive one, so a post either lands before
// the object goes or is dropped. Nothing runs main-thread work once the application closes down.
std::shared_mutex g_gate;
QCoreApplication* g_openFor = nullptr; // guarded by g_gate

void closeGate() {
    std::unique_lock lock(g_gate);
    g_openFor = nullptr;
}

} // namespace

void postToMain(std::function<void()> fn) {
    {
        std::shared_lock lock(g_gate);
        auto* app = QCoreApplication::instance();
        if (app && app == g_openFor && !QCoreApplication::closingDown()) {
            QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
            return;
        }
    }
    std::unique_lock lock(g_gate);
    auto* app = QCoreApplication::instance();
    if (!app) {
        lock.unlock();
        fn();
        return;
    }
    if (QCoreApplication::closingDown())
        return;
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
