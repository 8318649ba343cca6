// The application's entry: sets up logging, then shows the main window.
#include "Tessaly/TYLogging.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>

int main(int argc, char** argv) {
    // Logging first, so every later line reaches the journal (or standard error) and the log file.
    auto& logging = vlm::TYLogging::shared();
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName("Velmora");
    logging.logAppInfo();

    QQmlApplicationEngine engine;
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreationFailed, &app,
                     [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/qml/Main.qml")));
    return app.exec();
}
