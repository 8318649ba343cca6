// The corrabin service's entry: sets up logging and waits for the application to connect.
#include "Tessaly/TYLogging.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("Corrabin");
    vlm::TYLogging::shared().logAppInfo();
    return app.exec();
}
