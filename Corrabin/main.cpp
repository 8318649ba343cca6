// The corrabin service's entry: sets up logging and serves the channel the application started it with; the
// process ends when that channel closes.
#include "Platform/XPC/XPCService.h"
#include "Tessaly/TYLogging.h"
#include "TYHelpers/Bundle.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    // The service logs under its own identity, into a folder and files of its own.
    vlm::Bundle::useServiceIdentity("Corrabin");
    auto& logging = vlm::TYLogging::shared();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("Corrabin");
    logging.logAppInfo();
    // No operations are served yet: every message is rejected.
    return vlm::XPCService::run([] { return vlm::XPCDispatch(); });
}
