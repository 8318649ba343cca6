// The mirelet service's entry: serves the application's connection with the vision operations. Logging is set
// up when the application connects: the journal and log files, and, outside debug builds and when a log source
// token is configured, remote log shipping.
#include "BetterStackLogging/ServiceLogging.h"
#include "Mirelet/AnalysisLoader.h"
#include "Mirelet/MireletService.h"
#include "Platform/Log/Log.h"
#include "Tessaly/TYLogging.h"
#include "TYHelpers/OpenFiles.h"
#include "TYHelpers/Bundle.h"
#include "VIDORA/XPCServiceMain.h"
#include "TYHelpers/ToolArguments.h"

#include <QCoreApplication>

using namespace vlm;

constexpr const char* kUsage =
    "usage: mirelet (velmora starts it without arguments and hands it its connection as file 3)";

int main(int argc, char** argv) {
    // Before the service identity, logging or the loop: "--help" from a shell writes and serves nothing.
    if (const auto exit = tools::checkArguments(argc, argv, kUsage))
        return *exit;
    // Destroyed last: what the program logged on its way out is written before it ends.
    const log::FlushAtEnd flushLogs;
    // The service logs under its own identity, into a folder and files of its own.
    Bundle::useServiceIdentity("Mirelet");
    // A fatal signal leaves its stack in the log: a service that ends so tells why.
    TYLogging::shared().recordFatalSignals();
    // Servers' connections, sources and decoders need more than Debian's default soft limit of 1,024 files.
    raiseOpenFileLimit();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("Mirelet");
    bool loggingSetUp = false;
    return runXPCService<XPCVisionProtocol>([&loggingSetUp]() -> std::shared_ptr<XPCVisionProtocol> {
        if (!loggingSetUp) {
            loggingSetUp = true;
            setUpServiceLogging();
        }
        MireletService::Environment environment;
        environment.modelFolder = AnalysisLoader::defaultModelFolder();
        environment.dataFolder = Bundle::application().dataFolder();
        environment.vision = makeOpenCVVision();
        environment.clock = Clock::live();
        return std::make_shared<MireletService>(std::move(environment));
    });
}
