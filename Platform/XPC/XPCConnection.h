// The application's end of a service connection. A service name maps to an executable in the service folder
// (beside velmora); the first message starts it with one end of a fresh socket pair as fd 3, so only the two
// processes hold the channel. A service process that ends is an interruption: messages awaiting a reply fail and
// the next message starts a new process. invalidate() ends the connection for good. Main thread only.
#pragma once

#include "Platform/XPC/XPCChannel.h"
#include "Platform/XPC/XPCError.h"
#include "Platform/XPC/XPCMessage.h"

#include <QObject>

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

class QProcess;

namespace vlm {

class XPCConnection : public QObject {
    Q_OBJECT
public:
    using ErrorHandler = std::function<void(const XPCRemoteError& error)>;

    struct Options {
        // Where the service executables are; empty: the folder of the running program.
        std::filesystem::path serviceDirectory;
        std::size_t maxFrameBytes = XPCChannel::defaultMaxFrameBytes;
    };

    explicit XPCConnection(std::string serviceName);
    XPCConnection(std::string serviceName, Options options);
    ~XPCConnection() override;

    // "com.TessalySoftware.Velmora.Corrabin" -> <dir>/corrabin: the last component of the name, lower case.
    static std::filesystem::path executableForService(std::string_view serviceName, const std::filesystem::path& dir);

    const std::string& serviceName() const { return m_serviceName; }
    std::filesystem::path executable() const;

    // Called on the main thread; set before resume().
    void setInterruptionHandler(std::function<void()> handler) { m_interruptionHandler = std::move(handler); }
    void setInvalidationHandler(std::function<void()> handler) { m_invalidationHandler = std::move(handler); }
    void resume() { m_resumed = true; }
    void invalidate();
    bool isInvalidated() const { return m_invalidated; }

    // The running service's process id, or 0 when none runs.
    pid_t processIdentifier() const;
    // Signals pid only while it is still this connection's own running child; answers whether it did.
    bool signalService(pid_t pid, int signal);

    // The sender for proxies: a message with a reply handler fails through errorHandler when the connection
    // cannot deliver or answer it (interrupted, invalidated, rejected by the service, undecodable reply).
    XPCRemote remoteObjectProxy(ErrorHandler errorHandler);
    // A sender without an error handler: its failures are lost.
    XPCRemote remoteObjectProxy();

private:
    struct Pending {
        XPCReplyHandler reply;
        ErrorHandler error;
    };
    struct Generation;

    void sendMessage(const std::string& op, nlohmann::json args, XPCReplyHandler reply, ErrorHandler error);
    bool ensureService();
    void onFrame(const std::shared_ptr<Generation>& generation, nlohmann::json frame);
    void onServiceEnded(const std::shared_ptr<Generation>& generation);
    void failOutstanding(std::map<std::uint64_t, Pending> outstanding, const XPCRemoteError& error);
    void retire(const std::shared_ptr<Generation>& generation, bool kill);
    void postError(ErrorHandler handler, XPCRemoteError error);

    std::string m_serviceName;
    Options m_options;
    std::function<void()> m_interruptionHandler;
    std::function<void()> m_invalidationHandler;
    bool m_resumed = false;
    bool m_invalidated = false;
    std::shared_ptr<Generation> m_current;
    std::uint64_t m_nextMessageId = 1;
    std::vector<QProcess*> m_retiring;
};

} // namespace vlm
