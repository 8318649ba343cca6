/*
 * Builds the errors a connection reports by itself; they share connectionDomain and differ in
 * code, so a handler can tell them apart without reading the text.
 */
#include "Platform/XPC/XPCError.h"

namespace vlm {

XPCRemoteError XPCRemoteError::connectionInterrupted(const std::string& serviceName) {
    return {connectionDomain, interrupted, "The connection to service named " + serviceName + " was interrupted."};
}

// Callers also get this for a message sent before resume() or when no service could be started.
XPCRemoteError XPCRemoteError::connectionInvalidated(const std::string& serviceName) {
    return {connectionDomain, invalidated, "The connection to service named " + serviceName + " was invalidated."};
}

XPCRemoteError XPCRemoteError::messageRejected(const std::string& serviceName, const std::string& op) {
    return {connectionDomain, replyInvalid, "The message " + op + " to or from service named " + serviceName + " was rejected."};
}

XPCRemoteError XPCRemoteError::messageTooLarge(const std::string& serviceName, const std::string& op) {
    return {connectionDomain, tooLarge,
            "The message " + op + " to or from service named " + serviceName + " is larger than a message may be."};
}

} // namespace vlm
