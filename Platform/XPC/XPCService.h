// The service's end of the connection: reads the operations the application sends over the inherited channel
// and hands each to the exported object's dispatch; replies go back on the same channel, from any thread.
// A message whose operation is unknown or whose arguments are not of the declared classes is rejected.
#pragma once

#include "Platform/XPC/XPCChannel.h"
#include "Platform/XPC/XPCMessage.h"

#include <functional>
#include <memory>
#include <string>

namespace vlm {

class XPCService {
public:
    // Serves an already connected socket; owns fd. Main thread.
    XPCService(int fd, std::string serviceName, std::size_t maxFrameBytes, XPCDispatch dispatch);
    ~XPCService();

    // Runs once when the application's end goes away or a bad frame ended the channel.
    std::function<void()> onClosed;

    // In a process started by XPCConnection: serves the inherited channel with a fresh exported object until the
    // application goes, then returns the event loop's exit code. Needs a QCoreApplication. Returns 1 at once when
    // the process was not started as a service.
    static int run(std::function<XPCDispatch()> makeExported);
    // Whether this process was started as a service (the channel's fd was handed over).
    static bool isService();

private:
    void onFrame(nlohmann::json frame);

    std::string m_serviceName;
    std::shared_ptr<XPCChannel> m_channel;
    XPCDispatch m_dispatch;
};

} // namespace vlm
