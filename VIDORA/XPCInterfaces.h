// Each protocol's wire side: the proxy through which a caller sends its operations, and the dispatch that turns
// an incoming message into a call on the exported object. The operation names are the selectors; a message whose
// arguments are missing or of another class is rejected (dispatch answers false).
#pragma once

#include "Platform/XPC/XPCMessage.h"
#include "VIDORA/XPCProtocols.h"

#include <memory>
#include <optional>
#include <string>

namespace vlm {

// The one-way message that stops a request, for the operations that carry a cancellation token.
struct XPCCancelMessage {
    std::string op;
    nlohmann::json args;
};

template <class Protocol>
struct XPCInterfaceOf;

template <>
struct XPCInterfaceOf<XPCRenderProtocol> {
    static constexpr const char* name = "XPCRenderProtocol";
    static std::shared_ptr<XPCRenderProtocol> makeProxy(XPCRemote remote);
    static bool dispatch(XPCRenderProtocol& object, const XPCMessage& message);
    // The cancel message for the request op with its encoded args; nothing when op carries no token.
    static std::optional<XPCCancelMessage> cancelMessageFor(const std::string& op, const nlohmann::json& args);
};

template <>
struct XPCInterfaceOf<XPCVisionProtocol> {
    static constexpr const char* name = "XPCVisionProtocol";
    static std::shared_ptr<XPCVisionProtocol> makeProxy(XPCRemote remote);
    static bool dispatch(XPCVisionProtocol& object, const XPCMessage& message);
    // The cancel message for the request op with its encoded args; nothing when op carries no token.
    static std::optional<XPCCancelMessage> cancelMessageFor(const std::string& op, const nlohmann::json& args);
};

template <>
struct XPCInterfaceOf<ProgressListener> {
    static constexpr const char* name = "ProgressListener";
    static std::shared_ptr<ProgressListener> makeProxy(XPCRemote remote);
    static bool dispatch(ProgressListener& object, const XPCMessage& message);
};

template <>
struct XPCInterfaceOf<MonitoredProgressListener> {
    static constexpr const char* name = "MonitoredProgressListener";
    static std::shared_ptr<MonitoredProgressListener> makeProxy(XPCRemote remote);
    static bool dispatch(MonitoredProgressListener& object, const XPCMessage& message);
};

// The dispatch of one exported object, for XPCService and listener connections.
template <class Protocol>
XPCDispatch exportedDispatch(std::shared_ptr<Protocol> object) {
    return [object](const XPCMessage& message) { return XPCInterfaceOf<Protocol>::dispatch(*object, message); };
}

} // namespace vlm
