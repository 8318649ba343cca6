// The application's entry: logging first, then the application object, which starts every subsystem in its
// order; the Mission Control window is shown before the projects load, so loading shows its progress.
#include "Platform/Log/Log.h"
#include "Tessaly/TYLogging.h"
#include "TYHelpers/OpenFiles.h"
#include "Velmora/Features/App/ShellWindows.h"
#include "Velmora/Features/App/VelmoraApp.h"
#include "Velmora/Features/Structure/LiveServices.h"
#include "Velmora/Models/Photos/Processing/Screenshotter.h"
#include "Velmora/Models/Project/Project.h"
#include "TYHelpers/ToolArguments.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>

constexpr const char* kUsage = "usage: velmora [Qt's options: -platform NAME, -style NAME, -reverse, ...]";

int main(int argc, char** argv) {
    // Before logging or a window: "--help" prints the usage and opens nothing. Qt's own options stay Qt's.
    if (const auto exit = vlm::tools::checkArguments(argc, argv, kUsage, vlm::tools::qtApplicationOptions()))
        return *exit;
    // Destroyed last: what the program logged on its way out is written before it ends.
    const vlm::log::FlushAtEnd flushLogs;
    // Logging first, so every later line reaches the journal (or standard error) and the log file.
    vlm::TYLogging::shared();
    // Servers' connections, sources and decoders need more than Debian's default soft limit of 1,024 files.
    vlm::raiseOpenFileLimit();
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName("Velmora");

    // A project change still waiting in its save throttle (an approval among them) is written before the end.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [] { vlm::Project::flushPendingSaves(); });

    const vlm::LiveServices services;

    vlm::shellWindows::chooseStyle();
    vlm::VelmoraApp shell({});
    // Debug > Save all screenshots: each project's clips into the data folder's "debugScreenshots".
    shell.setScreenshotWriter([](vlm::ProjectRef project) -> QCoro::Task<void> {
        auto saving = vlm::saveScreenshots(std::move(project));
        co_await std::move(saving);
    });
    QQmlApplicationEngine engine;
    if (!vlm::shellWindows::open(shell, engine))
        return 1;
    // The rest of the start-up once the window has drawn its first frame (or at once without a frame).
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().front());
    auto started = std::make_shared<bool>(false);
    auto startRest = [&shell, started] {
        if (std::exchange(*started, true))
            return;
        shell.startAfterWindow();
    };
    if (window) {
        auto firstFrame = std::make_shared<QMetaObject::Connection>();
        *firstFrame = QObject::connect(window, &QQuickWindow::frameSwapped, &shell, [startRest, firstFrame] {
            QObject::disconnect(*firstFrame);
            QTimer::singleShot(0, startRest);
        });
    }
    QTimer::singleShot(500, &shell, startRest);
    return app.exec();
}
