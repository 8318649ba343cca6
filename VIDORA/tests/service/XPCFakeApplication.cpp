// Stands in for the application in the service lifetime tests: starts the named service from the given folder,
// sends it one QR request for the given path, prints "service pid <id>" on a line of its own (the service's own
// output shares the stream) and then serves its event loop until it is killed. With a fourth argument "--end", it
// ends instead as the application does on quit: the application object goes first, then the connection.
#include "Platform/XPC/XPCConnection.h"
#include "TYHelpers/EventWait.h"
#include "VIDORA/SecurePath.h"
#include "VIDORA/XPCInterfaces.h"
#include "TYHelpers/ToolArguments.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <cstdio>
#include <memory>
#include <string_view>

using namespace vlm;

constexpr const char* kUsage = "usage: xpcfakeapp <service folder> <service name> <path> [--end]";

int main(int argc, char** argv) {
    if (const auto exit = tools::checkArguments(argc, argv, kUsage, {{"--end"}}))
        return *exit;
    auto app = std::make_unique<QCoreApplication>(argc, argv);
    const bool end = argc == 5 && std::string_view(argv[4]) == "--end";
    if (argc != 4 && !end) {
        std::fprintf(stderr, "%s\n", kUsage);
        return 2;
    }
    XPCConnection::Options options;
    options.serviceDirectory = argv[1];
    auto connection = std::make_unique<XPCConnection>(argv[2], options);
    connection->resume();
    auto proxy = XPCInterfaceOf<XPCVisionProtocol>::makeProxy(connection->remoteObjectProxy());
    proxy->fetchQRCodeFromImage(SecurePath(std::filesystem::path(argv[3])), "fake", [](std::optional<std::string>) {});
    QDeadlineTimer deadline(20000);
    while (connection->processIdentifier() == 0 && !deadline.hasExpired())
        waitForEvents();
    std::printf("service pid %d\n", int(connection->processIdentifier()));
    std::fflush(stdout);
    if (!end)
        return app->exec();
    app.reset();
    connection->invalidate();
    connection.reset();
    return 0;
}
