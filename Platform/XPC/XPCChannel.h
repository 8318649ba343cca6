// One end of a private socket pair between the application and a service: length-prefixed JSON frames
// (4-byte big-endian length, then UTF-8 JSON). Lives on the thread that made it (the main thread); send() may be
// called from any thread. A frame over the size limit, one that is not a JSON object or one nested deeper than
// XPCFrame::maxDepth closes the channel with a logged error; the peer sees the channel end. XPCFrame.h explains
// the limits.
#pragma once

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QObject>

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>

class QLocalSocket;

namespace vlm {

class XPCChannel : public QObject {
    Q_OBJECT
public:
    static constexpr std::size_t defaultMaxFrameBytes = 4u * 1024u * 1024u;

    enum class CloseReason { peerClosed, frameTooLarge, malformedFrame, closedLocally };

    // Takes ownership of fd, a connected stream socket. peerName names the other end in log lines.
    XPCChannel(int fd, std::string peerName, std::size_t maxFrameBytes = defaultMaxFrameBytes);
    ~XPCChannel() override;

    // Queues one frame; dropped when the channel is closed. Thread-safe.
    void send(const nlohmann::json& frame);
    // Closes the socket; the close callback runs with closedLocally. Thread-safe.
    void close();
    bool isOpen() const { return m_open.load(); }
    std::size_t maxFrameBytes() const { return m_maxFrameBytes; }

    // Both run on the channel's thread. onClosed runs once. onFrame may re-enter the event loop: the frame has
    // left the read buffer before it is handed on.
    std::function<void(nlohmann::json frame)> onFrame;
    std::function<void(CloseReason reason)> onClosed;

    // The wire form of one frame; exposed for tests and benchmarks.
    static QByteArray encodeFrame(const nlohmann::json& frame);

private:
    void readFrames();
    void closeWith(CloseReason reason);
    void writeEncoded(const QByteArray& bytes);

    QLocalSocket* m_socket;
    std::string m_peerName;
    std::size_t m_maxFrameBytes;
    QByteArray m_buffer;
    std::atomic<bool> m_open{true};
    bool m_closeReported = false;
};

} // namespace vlm
