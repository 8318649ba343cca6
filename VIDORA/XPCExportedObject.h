// The delegate of a per-request anonymous listener: every connection that reaches the listener gets the one
// exported object under its protocol. The client's pending table keeps the delegate alive while the call runs;
// the listener holds it only weakly.
#pragma once

#include "Platform/XPC/XPCListener.h"
#include "VIDORA/XPCInterfaces.h"

#include <memory>

namespace vlm {

class XPCExportedObject final : public XPCListenerDelegate {
public:
    template <class Protocol>
    static std::shared_ptr<XPCExportedObject> make(std::shared_ptr<Protocol> object) {
        return std::make_shared<XPCExportedObject>(object, exportedDispatch<Protocol>(object));
    }

    XPCExportedObject(std::shared_ptr<void> exportedObject, XPCDispatch exportedInterface)
        : m_exportedObject(std::move(exportedObject)), m_exportedInterface(std::move(exportedInterface)) {}

    const std::shared_ptr<void>& exportedObject() const { return m_exportedObject; }

    bool shouldAcceptNewConnection(XPCListenerConnection& connection) override {
        connection.setExportedObject(m_exportedObject, m_exportedInterface);
        connection.resume();
        return true;
    }

private:
    const std::shared_ptr<void> m_exportedObject;
    const XPCDispatch m_exportedInterface;
};

} // namespace vlm
