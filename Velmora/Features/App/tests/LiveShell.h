// The application's window on the offscreen platform for a test: made, shown and started (projects loaded), its
// items found by name among those shown, and clicked in their middle with the window settled after each click.
#pragma once

#include "Velmora/Features/App/ShellWindows.h"
#include "Velmora/Features/App/VelmoraApp.h"
#include "Velmora/Features/App/tests/ItemTree.h"
#include "Velmora/Features/App/tests/WindowSettle.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace vlm::test {

struct LiveShell {
    std::unique_ptr<VelmoraApp> shell;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow* window = nullptr;

    ~LiveShell() { closeShell(); }
    // The window first, then the application it shows.
    void closeShell() {
        engine.reset();
        shell.reset();
        window = nullptr;
    }
    static VelmoraApp::Options preview() {
        VelmoraApp::Options options;
        options.preview = true;
        options.loadingRepaintMs = 0;
        return options;
    }
    void open(VelmoraApp::Options options = preview()) {
        shell = std::make_unique<VelmoraApp>(options);
        ASSERT_TRUE(shellWindows::open(*shell, *(engine = std::make_unique<QQmlApplicationEngine>())));
        window = qobject_cast<QQuickWindow*>(engine->rootObjects().front());
        ASSERT_TRUE(window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        shell->startAfterWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !shell->loading(); }, 60000));
        ASSERT_TRUE(settleWindow(window));
    }
    QQuickItem* shown(const QString& name) const { return shownItemNamed(window, name); }
    void click(QQuickItem* it, Qt::KeyboardModifiers modifiers = {}) {
        ASSERT_TRUE(it);
        QTest::mouseClick(window, Qt::LeftButton, modifiers,
                          it->mapToScene(QPointF(it->width() / 2, it->height() / 2)).toPoint());
        EXPECT_TRUE(settleWindow(window));
    }
};

} // namespace vlm::test
