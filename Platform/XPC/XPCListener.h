// An anonymous listener: the caller's end of a per-request callback address. Its endpoint is a number that
// travels with the request; the service sends "listener" frames naming it back over the same channel, and the
// connection hands them here. On the first message from a channel the delegate is asked to accept that
// connection and says which object it exports. All on the main thread. The listener holds its delegate weakly.
#pragma once

#include "Platform/XPC/XPCMessage.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace vlm {

// What a delegate sets up for one accepted connection.
class XPCListenerConnection {
public:
    void setExportedObject(std::shared_ptr<void> object, XPCDispatch dispatch) {
        m_object = std::move(object);
        m_dispatch = std::move(dispatch);
    }
    void resume() { m_resumed = true; }
    bool deliver(const XPCMessage& message) const { return m_resumed && m_dispatch && m_dispatch(message); }

private:
    std::shared_ptr<void> m_object;
    XPCDispatch m_dispatch;
    bool m_resumed = false;
};

class XPCListenerDelegate {
public:
    virtual ~XPCListenerDelegate() = default;
    virtual bool shouldAcceptNewConnection(XPCListenerConnection& connection) = 0;
};

class XPCListener : public std::enable_shared_from_this<XPCListener> {
public:
    static std::shared_ptr<XPCListener> anonymous();
    ~XPCListener();

    void setDelegate(std::weak_ptr<XPCListenerDelegate> delegate);
    void resume();
    // Messages that arrive after this reach no one.
    void invalidate();
    XPCListenerEndpoint endpoint() const { return XPCListenerEndpoint(m_id); }

    // Routes a listener frame that arrived over channel; unknown or invalidated endpoints drop it.
    static void deliver(std::uint64_t endpointId, const XPCMessage& message);

private:
    XPCListener() = default;
    void receive(const XPCMessage& message);

    std::uint64_t m_id = 0;
    std::weak_ptr<XPCListenerDelegate> m_delegate;
    bool m_resumed = false;
    bool m_invalid = false;
    std::map<const void*, std::unique_ptr<XPCListenerConnection>> m_connections;
};

} // namespace vlm
