// The window tests need a GUI application object: this main takes the place of the shared one.
#include "TYHelpers/Dependencies.h"
#include "Velmora/Features/App/ShellWindows.h"

#include <QGuiApplication>
#include <QQuickWindow>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    vlm::shellWindows::chooseStyle();
    vlm::Dependencies::setContext(vlm::DependencyContext::test);
    // A death test's child starts the program afresh: a fork beside the worker threads of earlier tests can hang.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
