// The application's entry: sets up logging, then shows the main window.
#include "Analyser/Analyser.h"
#include "Analyser/AnalysisClipQueries.h"
#include "Analyser/VisionQRDetector.h"
#include "Tessaly/TYLogging.h"
#include "TYHelpers/Dependencies.h"
#include "Velmora/Features/Structure/LiveProjectServices.h"
#include "Velmora/Models/Project/Project.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>

int main(int argc, char** argv) {
    // Logging first, so every later line reaches the journal (or standard error) and the log file.
    auto& logging = vlm::TYLogging::shared();
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName("Velmora");
    logging.logAppInfo();

    // A project change still waiting in its save throttle (an approval among them) is written before the end.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [] { vlm::Project::flushPendingSaves(); });

    // The analysis front: the vision service behind the imported files and clips.
    vlm::Dependencies::Override<vlm::AnalysisProviderKey> analysisProvider(vlm::makeLiveAnalyser());
    vlm::Dependencies::Override<vlm::QRDetectorFactoryKey> qrDetectors(vlm::makeLiveQRDetectorFactory());
    vlm::Dependencies::Override<vlm::ClipAnalysisQueriesKey> clipQueries(std::make_shared<vlm::AnalysisClipQueries>());
    // What projects need of the integrity check and the training capture.
    vlm::Dependencies::Override<vlm::ProjectServicesKey> projectServices(std::make_shared<vlm::LiveProjectServices>());

    QQmlApplicationEngine engine;
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreationFailed, &app,
                     [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/qml/Main.qml")));
    return app.exec();
}
