// The mirelet service's entry: sets up logging and waits for the application to connect.
#include "Tessaly/TYLogging.h"
#include "TYHelpers/Bundle.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    // The service logs under its own identity, into a folder and files of its own.
    vlm::Bundle::useServiceIdentity("Mirelet");
    auto& logging = vlm::TYLogging::shared();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("Mirelet");
    logging.logAppInfo();
    return app.exec();
}
