/*
 * Turns typed protocol calls into an operation name with a JSON argument array, and turns such
 * messages back into calls on a local object. A proxy encodes its arguments by position and hands
 * them to its XPCRemote; the matching dispatch decodes the same positions and calls the object
 * only when all of them decode. Answers travel back through a pair of helpers: a writer on the
 * object's side encodes the result, and a reader on the caller's side decodes it into the
 * completion. The cancel lookups read the token out of an already encoded request, so they depend
 * on the same argument positions. Changing an operation's arguments therefore means changing its
 * proxy, its dispatch and, where it carries a token, its cancel lookup together.
 */
#include "VIDORA/XPCInterfaces.h"

#include "Platform/XPC/XPCCoder.h"

namespace vlm {

using Json = nlohmann::json;
using xpcwire::arg;

namespace {

namespace op {
// Proxies send these strings and dispatch compares against them, so both ends of a connection must
// hold identical text. A name that differs on one side falls through every comparison there and
// the message is rejected.
constexpr const char* exportRender =
    "exportRenderWithName:cancellationToken:path:renderPlan:renderFormat:renderConfig:progressListenerEndpoint:completion:";
constexpr const char* cancelRender = "cancelRenderWithCancellationToken:";
constexpr const char* portratitise = "portratitiseFrom:to:completion:";
constexpr const char* qrFromVideo = "fetchQRCodeFromVideoWithPath:cancellationToken:with:";
constexpr const char* qrFromImage = "fetchQRCodeFromImageWithPath:cancellationToken:with:";
constexpr const char* analyseVideo = "analyseVideoWithPath:savingTo:cancellationToken:progressListenerEndpoint:with:";
constexpr const char* analyseImage = "analyseImageWithPath:savingTo:cancellationToken:with:";
constexpr const char* cancelVision = "cancelVisionWorkWithCancellationToken:";
constexpr const char* reportProgress = "reportProgress:";
} // namespace op

// Wraps a completion as a handler for the raw reply arguments. A null first argument means success
// and reaches the completion as nullopt; anything else must decode as an error.
XPCReplyHandler errorReplyReader(XPCErrorReply reply) {
    return [reply = std::move(reply)](const Json& args) {
        const auto& value = arg(args, 0);
        if (value.is_null()) {
            reply(std::nullopt);
            return true;
        }
        auto error = xpcwire::decodeError(value);
        // The completion has not been called at this point. Returning false tells the handler's
        // caller that the reply was unusable, rather than letting a malformed error pass for
        // success.
        if (!error)
            return false;
        reply(std::move(error));
        return true;
    };
}

// Same shape as the error reader, but here null is an answer without text. The later check is on
// the optional, so an empty string that decodes is still delivered as text and stays distinct from
// null.
XPCReplyHandler textReplyReader(XPCTextReply reply) {
    return [reply = std::move(reply)](const Json& args) {
        const auto& value = arg(args, 0);
        if (value.is_null()) {
            reply(std::nullopt);
            return true;
        }
        auto text = xpcwire::decodeString(value);
        if (!text)
            return false;
        reply(std::move(text));
        return true;
    };
}

// Captures its own copy of the message's reply, not a reference to the message, so the object may
// keep the completion and answer after dispatch has returned. The one-element array matches the
// index 0 that the reader looks at.
XPCErrorReply errorReplyWriter(const XPCMessage& message) {
    return [reply = message.reply](std::optional<XPCRemoteError> error) {
        reply(Json::array({error ? xpcwire::encodeError(*error) : xpcwire::null()}));
    };
}

XPCTextReply textReplyWriter(const XPCMessage& message) {
    return [reply = message.reply](std::optional<std::string> text) {
        reply(Json::array({text ? xpcwire::encodeString(*text) : xpcwire::null()}));
    };
}

// Caller's side of the render protocol. Operations with a completion go through call with a reply
// reader; the cancel goes through send, which takes no reader, so its caller gets no answer.
class RenderProxy final : public XPCRenderProtocol {
public:
    explicit RenderProxy(XPCRemote remote) : m_remote(std::move(remote)) {}
    void exportRender(const std::string& name, const std::string& cancellationToken, const SecurePath& path,
                      const SecureRenderPlan& renderPlan, const SecureRenderFormat& renderFormat,
                      const SecureImageRenderConfig& renderConfig, const XPCListenerEndpoint& progressListenerEndpoint,
                      XPCErrorReply completion) override {
        // The order is the contract with dispatch, which reads these as indexes 0 to 6. The token
        // must stay at index 1, where cancelMessageFor looks for it.
        m_remote.call(op::exportRender,
                      Json::array({xpcwire::encodeString(name), xpcwire::encodeString(cancellationToken), path.toArgument(),
                                   renderPlan.toArgument(), renderFormat.toArgument(), renderConfig.toArgument(),
                                   xpcwire::encodeEndpoint(progressListenerEndpoint)}),
                      errorReplyReader(std::move(completion)));
    }
    void cancelRender(const std::string& cancellationToken) override {
        m_remote.send(op::cancelRender, Json::array({xpcwire::encodeString(cancellationToken)}));
    }
    void portratitise(const SecurePath& from, const SecurePath& to, XPCErrorReply completion) override {
        m_remote.call(op::portratitise, Json::array({from.toArgument(), to.toArgument()}), errorReplyReader(std::move(completion)));
    }

private:
    XPCRemote m_remote;
};

// Caller's side of the vision protocol. The two QR operations answer with an optional text and the
// two analyse operations with an optional error, so each must be paired with the reader for its
// kind of reply.
class VisionProxy final : public XPCVisionProtocol {
public:
    explicit VisionProxy(XPCRemote remote) : m_remote(std::move(remote)) {}
    void fetchQRCodeFromVideo(const SecurePath& path, const std::string& cancellationToken, XPCTextReply with) override {
        m_remote.call(op::qrFromVideo, Json::array({path.toArgument(), xpcwire::encodeString(cancellationToken)}),
                      textReplyReader(std::move(with)));
    }
    void fetchQRCodeFromImage(const SecurePath& path, const std::string& cancellationToken, XPCTextReply with) override {
        m_remote.call(op::qrFromImage, Json::array({path.toArgument(), xpcwire::encodeString(cancellationToken)}),
                      textReplyReader(std::move(with)));
    }
    void analyseVideo(const SecurePath& path, const SecurePath& savingTo, const std::string& cancellationToken,
                      const XPCListenerEndpoint& progressListenerEndpoint, XPCErrorReply with) override {
        // The output path comes before the token here, which puts the token at index 2 instead of
        // the 1 used by the QR operations. cancelMessageFor relies on that difference.
        m_remote.call(op::analyseVideo,
                      Json::array({path.toArgument(), savingTo.toArgument(), xpcwire::encodeString(cancellationToken),
                                   xpcwire::encodeEndpoint(progressListenerEndpoint)}),
                      errorReplyReader(std::move(with)));
    }
    void analyseImage(const SecurePath& path, const SecurePath& savingTo, const std::string& cancellationToken,
                      XPCErrorReply with) override {
        m_remote.call(op::analyseImage,
                      Json::array({path.toArgument(), savingTo.toArgument(), xpcwire::encodeString(cancellationToken)}),
                      errorReplyReader(std::move(with)));
    }
    void cancelVisionWork(const std::string& cancellationToken) override {
        m_remote.send(op::cancelVision, Json::array({xpcwire::encodeString(cancellationToken)}));
    }

private:
    XPCRemote m_remote;
};

// One proxy serves both listener protocols, since each is driven by the same single reportProgress
// operation. Reports are one-way, so the sender learns nothing about their delivery from this
// call.
template <class Listener>
class ListenerProxy final : public Listener {
public:
    explicit ListenerProxy(XPCRemote remote) : m_remote(std::move(remote)) {}
    void reportProgress(float progress) override {
        m_remote.send(op::reportProgress, Json::array({xpcwire::encodeFloat(progress)}));
    }

private:
    XPCRemote m_remote;
};

template <class Listener>
bool dispatchListener(Listener& object, const XPCMessage& message) {
    if (message.op != op::reportProgress)
        return false;
    // The test below is for a value that failed to decode, not for zero: a progress of 0.0 is
    // still reported.
    auto progress = xpcwire::decodeFloat(arg(message.args, 0));
    if (!progress)
        return false;
    object.reportProgress(*progress);
    return true;
}

// The cancel operation with the request's token argument, when that argument is a text.
std::optional<XPCCancelMessage> cancelWithToken(const char* cancelOp, const Json& args, std::size_t tokenIndex) {
    // Decoding serves only as a type check. The token is forwarded in its encoded form, so the
    // cancel carries exactly the value that the request did.
    const auto& token = arg(args, tokenIndex);
    if (!xpcwire::decodeString(token))
        return std::nullopt;
    return XPCCancelMessage{cancelOp, Json::array({token})};
}

} // namespace

// For an export with arguments [name, "t1", path, ...] this gives cancelRender with ["t1"]. Other
// operations, portratitise among them, give nullopt, and so does an export whose token is not a
// text.
std::optional<XPCCancelMessage> XPCInterfaceOf<XPCRenderProtocol>::cancelMessageFor(const std::string& name, const Json& args) {
    if (name == op::exportRender)
        return cancelWithToken(op::cancelRender, args, 1);
    return std::nullopt;
}

// The index follows each proxy's layout: a QR request [path, "t1"] is read at 1, an analyse
// request [path, savingTo, "t1"] at 2. Both lead to the same cancel operation.
std::optional<XPCCancelMessage> XPCInterfaceOf<XPCVisionProtocol>::cancelMessageFor(const std::string& name, const Json& args) {
    if (name == op::qrFromVideo || name == op::qrFromImage)
        return cancelWithToken(op::cancelVision, args, 1);
    if (name == op::analyseVideo || name == op::analyseImage)
        return cancelWithToken(op::cancelVision, args, 2);
    return std::nullopt;
}

std::shared_ptr<XPCRenderProtocol> XPCInterfaceOf<XPCRenderProtocol>::makeProxy(XPCRemote remote) {
    return std::make_shared<RenderProxy>(std::move(remote));
}

// Returns true once the object has been called, which says nothing about whether the work
// succeeds; that outcome goes through the completion. False means the object was not touched.
bool XPCInterfaceOf<XPCRenderProtocol>::dispatch(XPCRenderProtocol& object, const XPCMessage& message) {
    const auto& a = message.args;
    if (message.op == op::exportRender) {
        auto name = xpcwire::decodeString(arg(a, 0));
        auto token = xpcwire::decodeString(arg(a, 1));
        auto path = SecurePath::fromArgument(arg(a, 2));
        auto plan = SecureRenderPlan::fromArgument(arg(a, 3));
        auto format = SecureRenderFormat::fromArgument(arg(a, 4));
        auto config = SecureImageRenderConfig::fromArgument(arg(a, 5));
        // The endpoint is decoded together with the channel the message arrived on, unlike the
        // other arguments, which need only their own value.
        auto endpoint = xpcwire::decodeEndpoint(arg(a, 6), message.channel);
        // Everything is checked before the object is called, so it never sees a partly decoded
        // request. A missing reply also rejects the message, because the completion would have
        // nothing to answer through.
        if (!name || !token || !path || !plan || !format || !config || !endpoint || !message.reply)
            return false;
        object.exportRender(*name, *token, *path, *plan, *format, *config, *endpoint, errorReplyWriter(message));
        return true;
    }
    // One-way, so no reply is required here, in contrast to the operations with a completion.
    if (message.op == op::cancelRender) {
        auto token = xpcwire::decodeString(arg(a, 0));
        if (!token)
            return false;
        object.cancelRender(*token);
        return true;
    }
    if (message.op == op::portratitise) {
        auto from = SecurePath::fromArgument(arg(a, 0));
        auto to = SecurePath::fromArgument(arg(a, 1));
        if (!from || !to || !message.reply)
            return false;
        object.portratitise(*from, *to, errorReplyWriter(message));
        return true;
    }
    return false;
}

std::shared_ptr<XPCVisionProtocol> XPCInterfaceOf<XPCVisionProtocol>::makeProxy(XPCRemote remote) {
    return std::make_shared<VisionProxy>(std::move(remote));
}

// Follows the same rule as the render dispatch: decode, check everything, then call. The order of
// the branches does not matter, as each tests for different operation names.
bool XPCInterfaceOf<XPCVisionProtocol>::dispatch(XPCVisionProtocol& object, const XPCMessage& message) {
    const auto& a = message.args;
    // Both QR operations share one argument layout and reply kind, so they are decoded once and
    // told apart only when the object is called.
    if (message.op == op::qrFromVideo || message.op == op::qrFromImage) {
        auto path = SecurePath::fromArgument(arg(a, 0));
        auto token = xpcwire::decodeString(arg(a, 1));
        if (!path || !token || !message.reply)
            return false;
        if (message.op == op::qrFromVideo)
            object.fetchQRCodeFromVideo(*path, *token, textReplyWriter(message));
        else
            object.fetchQRCodeFromImage(*path, *token, textReplyWriter(message));
        return true;
    }
    if (message.op == op::analyseVideo) {
        auto path = SecurePath::fromArgument(arg(a, 0));
        auto savingTo = SecurePath::fromArgument(arg(a, 1));
        auto token = xpcwire::decodeString(arg(a, 2));
        auto endpoint = xpcwire::decodeEndpoint(arg(a, 3), message.channel);
        if (!path || !savingTo || !token || !endpoint || !message.reply)
            return false;
        object.analyseVideo(*path, *savingTo, *token, *endpoint, errorReplyWriter(message));
        return true;
    }
    // Takes the same first three arguments as the video analysis but no progress endpoint, so no
    // progress listener is handed to the object.
    if (message.op == op::analyseImage) {
        auto path = SecurePath::fromArgument(arg(a, 0));
        auto savingTo = SecurePath::fromArgument(arg(a, 1));
        auto token = xpcwire::decodeString(arg(a, 2));
        if (!path || !savingTo || !token || !message.reply)
            return false;
        object.analyseImage(*path, *savingTo, *token, errorReplyWriter(message));
        return true;
    }
    if (message.op == op::cancelVision) {
        auto token = xpcwire::decodeString(arg(a, 0));
        if (!token)
            return false;
        object.cancelVisionWork(*token);
        return true;
    }
    return false;
}

std::shared_ptr<ProgressListener> XPCInterfaceOf<ProgressListener>::makeProxy(XPCRemote remote) {
    return std::make_shared<ListenerProxy<ProgressListener>>(std::move(remote));
}

// The message names only the operation, not the protocol. Which listener type receives it is
// settled by the type of the exported object, as MonitoredProgressListener accepts the identical
// message.
bool XPCInterfaceOf<ProgressListener>::dispatch(ProgressListener& object, const XPCMessage& message) {
    return dispatchListener(object, message);
}

std::shared_ptr<MonitoredProgressListener> XPCInterfaceOf<MonitoredProgressListener>::makeProxy(XPCRemote remote) {
    return std::make_shared<ListenerProxy<MonitoredProgressListener>>(std::move(remote));
}

bool XPCInterfaceOf<MonitoredProgressListener>::dispatch(MonitoredProgressListener& object, const XPCMessage& message) {
    return dispatchListener(object, message);
}

} // namespace vlm
