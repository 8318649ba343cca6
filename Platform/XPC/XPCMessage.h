// The shapes that protocol code on both sides is written against: an outgoing sender (XPCRemote, what a proxy
// sends through), an incoming message (what an exported object's dispatch reads) and a listener endpoint (the
// per-request callback address that travels as an argument on the same channel).
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vlm {

class XPCChannel;

// Reads a reply's arguments; answers false when they do not decode, which the connection reports to the
// message's error handler.
using XPCReplyHandler = std::function<bool(const nlohmann::json& args)>;

// Sends one operation with its encoded arguments; with a reply handler the peer answers once, without one the
// message is one-way.
class XPCRemote {
public:
    using Send = std::function<void(const std::string& op, nlohmann::json args, XPCReplyHandler reply)>;
    explicit XPCRemote(Send send) : m_send(std::move(send)) {}
    void call(const std::string& op, nlohmann::json args, XPCReplyHandler reply) const {
        m_send(op, std::move(args), std::move(reply));
    }
    void send(const std::string& op, nlohmann::json args) const { m_send(op, std::move(args), nullptr); }

private:
    Send m_send;
};

// The address of an anonymous listener made by the caller for one request. On the receiving side it also knows
// the channel it came over, which is the only way back to the listener.
class XPCListenerEndpoint {
public:
    XPCListenerEndpoint() = default;
    explicit XPCListenerEndpoint(std::uint64_t id, std::weak_ptr<XPCChannel> channel = {})
        : m_id(id), m_channel(std::move(channel)) {}
    std::uint64_t id() const { return m_id; }
    bool isValid() const { return m_id != 0; }
    // A sender of one-way messages to the listener; messages to a listener or channel that has gone are lost.
    XPCRemote connect() const;

private:
    std::uint64_t m_id = 0;
    std::weak_ptr<XPCChannel> m_channel;
};

// One incoming operation. reply is empty for a one-way message; it may be called from any thread, once.
struct XPCMessage {
    std::string op;
    nlohmann::json args = nlohmann::json::array();
    std::function<void(nlohmann::json replyArgs)> reply;
    std::weak_ptr<XPCChannel> channel;
};

// An exported object's dispatch: calls the operation the message names; false when the operation is unknown or
// an argument is not of its declared class, and the message is then rejected.
using XPCDispatch = std::function<bool(const XPCMessage& message)>;

} // namespace vlm
