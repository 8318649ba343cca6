// What every bench of the window sets up before its application object: a private home (data, state and
// configuration folders in a temporary folder), offscreen software drawing unless a platform is named, a
// signed-in placeholder key and stand-in bookings. Hold it for the bench's life.
#pragma once

#include "TYHelpers/Dependencies.h"
#include "VLMAPI/BookingsProvider.h"
#include "VLMAPI/TokenProvider.h"
#include "Velmora/Features/App/ShellWindows.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>
#include <optional>

namespace vlm::bench {

class BenchShell {
public:
    BenchShell(int& argc, char** argv) {
        setenv("XDG_DATA_HOME", (m_home.path() + "/data").toUtf8().constData(), 1);
        setenv("XDG_STATE_HOME", (m_home.path() + "/state").toUtf8().constData(), 1);
        setenv("XDG_CONFIG_HOME", (m_home.path() + "/config").toUtf8().constData(), 1);
        if (!std::getenv("QT_QPA_PLATFORM"))
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        m_app.emplace(argc, argv);
        QGuiApplication::setApplicationName("Velmora");
        shellWindows::chooseStyle();
    }

private:
    QTemporaryDir m_home;
    std::optional<QGuiApplication> m_app;
    Dependencies::Override<TokenProviderKey> m_tokens{
        std::make_shared<DummyTokenProvider>(DummyTokenProvider::placeholderToken)};
    Dependencies::Override<BookingsProviderKey> m_bookings{std::make_shared<DummyBookingsProvider>()};
};

} // namespace vlm::bench
