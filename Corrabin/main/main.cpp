// The corrabin service's entry: serves the application's connection with the render operations. Logging is set
// up when the application connects: the journal and log files, and, outside debug builds and when a log source
// token is configured, remote log shipping.
#include "BetterStackLogging/ServiceLogging.h"
#include "Corrabin/Corrabin.h"
#include "Platform/Log/Log.h"
#include "Tessaly/TYLogging.h"
#include "TYHelpers/OpenFiles.h"
#include "TYHelpers/Bundle.h"
#include "VIDORA/XPCServiceMain.h"

#include <QCoreApplication>

using namespace vlm;

int main(int argc, char** argv) {
    // Destroyed last: what the program logged on its way out is written before it ends.
    const log::FlushAtEnd flushLogs;
    // The service logs under its own identity, into a folder and files of its own.
    Bundle::useServiceIdentity("Corrabin");
    TYLogging::shared();
    // Servers' connections, sources and decoders need more than Debian's default soft limit of 1,024 files.
    raiseOpenFileLimit();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("Corrabin");
    bool loggingSetUp = false;
    return runXPCService<XPCRenderProtocol>([&loggingSetUp]() -> std::shared_ptr<XPCRenderProtocol> {
        if (!loggingSetUp) {
            loggingSetUp = true;
            setUpServiceLogging();
        }
        Corrabin::Environment environment;
        environment.dataFolder = Bundle::application().dataFolder();
        environment.clock = Clock::live();
        return std::make_shared<Corrabin>(std::move(environment));
    });
}
