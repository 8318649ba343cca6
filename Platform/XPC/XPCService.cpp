/*
 * Serves one exported object over one channel. Each frame is checked, turned into a message and
 * given to the dispatch; a call also gets a reply function that writes to the same channel, and a
 * false result or an exception is answered with a reject. The process entry point takes the
 * socket, frame limit and name from the environment and then stays in Qt's event loop until the
 * channel closes.
 */
#include "Platform/XPC/XPCService.h"

#include "Platform/Log/Log.h"
#include "Platform/XPC/XPCCoder.h"
#include "Platform/XPC/XPCError.h"
#include "Platform/XPC/XPCFrame.h"

#include <QCoreApplication>

#include <atomic>
#include <cstdlib>
#include <string_view>

#include <fcntl.h>

namespace vlm {

// The last reference may go on any thread, since a reply locks the channel wherever it runs.
// deleteLater therefore leaves the destruction to the event loop of the channel's own thread.
XPCService::XPCService(int fd, std::string serviceName, std::size_t maxFrameBytes, XPCDispatch dispatch)
    : m_serviceName(std::move(serviceName)),
      m_channel(new XPCChannel(fd, "application", maxFrameBytes), [](XPCChannel* c) { c->deleteLater(); }),
      m_dispatch(std::move(dispatch)) {
    m_channel->onFrame = [this](nlohmann::json frame) { onFrame(std::move(frame)); };
    m_channel->onClosed = [this](XPCChannel::CloseReason) {
        // Calls a copy, so the handler may replace onClosed while it runs.
        if (auto callback = onClosed)
            callback();
    };
}

XPCService::~XPCService() {
    // Both callbacks hold a plain this, and a reply in progress can keep the channel alive longer
    // than this object. They are cleared before close() so that closing cannot call back into it.
    m_channel->onFrame = nullptr;
    m_channel->onClosed = nullptr;
    m_channel->close();
}

void XPCService::onFrame(nlohmann::json json) {
    auto frame = XPCFrame::read(std::move(json));
    if (!frame || !frame->isFromApplication()) {
        // Whatever sent it is not the application we serve: end the connection, and with it this process.
        VLM_LOGE("XPC: bad frame from the application; closing the connection");
        m_channel->close();
        return;
    }
    const bool isCall = frame->type == XPCFrame::Type::call;
    XPCMessage message;
    message.op = std::move(frame->op);
    message.args = std::move(frame->args);
    message.channel = m_channel;
    const std::uint64_t id = frame->id;
    if (isCall) {
        // Shared by all copies of the reply function. exchange returns false to the first caller
        // only, so even two threads replying at once send one answer.
        auto answered = std::make_shared<std::atomic<bool>>(false);
        std::weak_ptr<XPCChannel> channel = m_channel;
        message.reply = [channel, id, answered, op = message.op, service = m_serviceName](nlohmann::json replyArgs) {
            if (answered->exchange(true))
                return;
            auto live = channel.lock();
            // A reply over the limit would end the connection: that call alone fails.
            if (live && !live->send("reply", id, nullptr, replyArgs))
                live->send(nlohmann::json{{"t", "reject"},
                                          {"id", id},
                                          {"op", op},
                                          {"error", xpcwire::encodeError(XPCRemoteError::messageTooLarge(service, op))}});
        };
    }
    // Stays false when the dispatch throws, so an exception ends in the same reject as an unknown
    // operation; its text goes only to the log.
    bool handled = false;
    try {
        handled = m_dispatch && m_dispatch(message);
    } catch (const std::exception& e) {
        VLM_LOGE("XPC: " + message.op + " failed: " + e.what());
    } catch (...) {
        VLM_LOGE("XPC: " + message.op + " failed");
    }
    if (handled)
        return;
    VLM_LOGE("XPC: rejected the message " + message.op + " of " + m_serviceName);
    // Nobody waits for the outcome of a one-way send, so its rejection is only logged.
    if (isCall) {
        m_channel->send(nlohmann::json{{"t", "reject"},
                                       {"id", id},
                                       {"op", message.op},
                                       {"error", xpcwire::encodeError(XPCRemoteError::messageRejected(m_serviceName, message.op))}});
    }
}

bool XPCService::isService() {
    const char* fd = std::getenv("VLM_XPC_FD");
    return fd && *fd;
}

int XPCService::run(std::function<XPCDispatch()> makeExported) {
    const char* fdText = std::getenv("VLM_XPC_FD");
    if (!fdText || !*fdText) {
        VLM_LOGE("XPC: this program is a service; the application starts it");
        return 1;
    }
    const int fd = std::atoi(fdText);
    // Our own children must not hold the application's channel open.
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    // The default also stands when the variable holds 0 or does not start with a number, as
    // strtoull then gives 0.
    std::size_t maxFrame = XPCChannel::defaultMaxFrameBytes;
    if (const char* limit = std::getenv("VLM_XPC_MAX_FRAME"))
        if (auto parsed = std::strtoull(limit, nullptr, 10); parsed > 0)
            maxFrame = parsed;
    const char* name = std::getenv("XPC_SERVICE_NAME");
    XPCService service(fd, name ? name : "service", maxFrame, makeExported());
    service.onClosed = [] { QCoreApplication::exit(0); };
    return QCoreApplication::exec();
}

} // namespace vlm
