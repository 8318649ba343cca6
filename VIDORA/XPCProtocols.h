// The contract between the application and its services: the operations each side may call, in declaration
// order, with their argument classes and reply blocks. Exactly one reply per request; operations without a reply
// block are one-way. The caller implements the listener protocols for one request at a time.
#pragma once

#include "Platform/XPC/XPCError.h"
#include "Platform/XPC/XPCMessage.h"
#include "VIDORA/SecureImageRenderConfig.h"
#include "VIDORA/SecurePath.h"
#include "VIDORA/SecureRenderFormat.h"
#include "VIDORA/SecureRenderPlan.h"

#include <functional>
#include <optional>
#include <string>

namespace vlm {

// A reply block that carries an error, or nothing on success.
using XPCErrorReply = std::function<void(std::optional<XPCRemoteError> error)>;
// A reply block that carries an optional text.
using XPCTextReply = std::function<void(std::optional<std::string> text)>;

class XPCRenderProtocol {
public:
    virtual ~XPCRenderProtocol() = default;
    virtual void exportRender(const std::string& name, const std::string& cancellationToken, const SecurePath& path,
                              const SecureRenderPlan& renderPlan, const SecureRenderFormat& renderFormat,
                              const SecureImageRenderConfig& renderConfig, const XPCListenerEndpoint& progressListenerEndpoint,
                              XPCErrorReply completion) = 0;
    virtual void cancelRender(const std::string& cancellationToken) = 0;
    virtual void portratitise(const SecurePath& from, const SecurePath& to, XPCErrorReply completion) = 0;
};

class XPCVisionProtocol {
public:
    virtual ~XPCVisionProtocol() = default;
    virtual void fetchQRCodeFromVideo(const SecurePath& path, const std::string& cancellationToken, XPCTextReply with) = 0;
    virtual void fetchQRCodeFromImage(const SecurePath& path, const std::string& cancellationToken, XPCTextReply with) = 0;
    virtual void analyseVideo(const SecurePath& path, const SecurePath& savingTo, const std::string& cancellationToken,
                              const XPCListenerEndpoint& progressListenerEndpoint, XPCErrorReply with) = 0;
    virtual void analyseImage(const SecurePath& path, const SecurePath& savingTo, const std::string& cancellationToken,
                              XPCErrorReply with) = 0;
    virtual void cancelVisionWork(const std::string& cancellationToken) = 0;
};

// Reached by the render service for a render export.
class ProgressListener {
public:
    virtual ~ProgressListener() = default;
    virtual void reportProgress(float progress) = 0;
};

// Reached by the vision service for a video analysis; the same operation, a separate declaration.
class MonitoredProgressListener {
public:
    virtual ~MonitoredProgressListener() = default;
    virtual void reportProgress(float progress) = 0;
};

} // namespace vlm
