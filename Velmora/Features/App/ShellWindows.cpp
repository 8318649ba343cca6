#include "Velmora/Features/App/ShellWindows.h"

#include "Velmora/Features/App/VelmoraApp.h"

#include <QQmlEngine>
#include <QQuickStyle>

namespace vlm::shellWindows {

void chooseStyle() { QQuickStyle::setStyle(QStringLiteral("Fusion")); }

void registerTypes(VelmoraApp* app) {
    const char* uri = "Velmora.Shell";
    qmlRegisterUncreatableType<MainWindowVM>(uri, 1, 0, "MainWindowVM", "made by the application");
    qmlRegisterUncreatableType<ProjectListVM>(uri, 1, 0, "ProjectListVM", "made by the application");
    qmlRegisterUncreatableType<ProjectListModel>(uri, 1, 0, "ProjectListModel", "made by the application");
    qmlRegisterUncreatableType<LoginGate>(uri, 1, 0, "LoginGate", "made by the application");
    qmlRegisterUncreatableType<AlertSlot>(uri, 1, 0, "AlertSlot", "made by the application");
    qmlRegisterSingletonInstance(uri, 1, 0, "App", app);
}

bool load(QQmlApplicationEngine& engine) {
    engine.load(QUrl(QStringLiteral("qrc:/shell/Main.qml")));
    return !engine.rootObjects().isEmpty();
}

} // namespace vlm::shellWindows
