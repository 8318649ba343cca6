// Stands in for the application in the service lifetime tests: starts the named service from the given folder,
// sends it one QR request for the given path, prints "service pid <id>" on a line of its own (the service's own
// output shares the stream) and then serves its event loop until it is killed.
#include "Platform/XPC/XPCConnection.h"
#include "TYHelpers/EventWait.h"
#include "VIDORA/SecurePath.h"
#include "VIDORA/XPCInterfaces.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <cstdio>

using namespace vlm;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: xpcfakeapp <service folder> <service name> <path>\n");
        return 2;
    }
    XPCConnection::Options options;
    options.serviceDirectory = argv[1];
    XPCConnection connection(argv[2], options);
    connection.resume();
    auto proxy = XPCInterfaceOf<XPCVisionProtocol>::makeProxy(connection.remoteObjectProxy());
    proxy->fetchQRCodeFromImage(SecurePath(std::filesystem::path(argv[3])), "fake", [](std::optional<std::string>) {});
    QDeadlineTimer deadline(20000);
    while (connection.processIdentifier() == 0 && !deadline.hasExpired())
        waitForEvents();
    std::printf("service pid %d\n", int(connection.processIdentifier()));
    std::fflush(stdout);
    return app.exec();
}
