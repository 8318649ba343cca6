// One end of a private socket pair between the application and a service: length-prefixed JSON frames
// (4-byte big-endian length, then UTF-8 JSON). Lives on the thread that made it (the main thread); send() may be
// called from any thread. The socket is read and written with plain system calls under two socket notifiers: a
// round trip is a handful of small frames, and a buffered socket class costs more copies, signals and event-loop
// passes per frame than the system calls themselves. A frame over the size limit, one that is not a JSON object or one nested deeper than
// XPCFrame::maxDepth closes the channel with a logged error; the peer sees the channel end. XPCFrame.h explains
// the limits.
#pragma once

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QObject>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QSocketNotifier;

namespace vlm {

class XPCChannel : public QObject {
    Q_OBJECT
public:
    static constexpr std::size_t defaultMaxFrameBytes = 4u * 1024u * 1024u;

    enum class CloseReason { peerClosed, frameTooLarge, malformedFrame, closedLocally };

    // Takes ownership of fd, a connected stream socket. peerName names the other end in log lines.
    XPCChannel(int fd, std::string peerName, std::size_t maxFrameBytes = defaultMaxFrameBytes);
    ~XPCChannel() override;

    // Queues one frame; dropped when the channel is closed. A frame over the size limit is not sent (the peer would
    // end the channel for it): false, with a logged error, and the channel stays open. Thread-safe.
    bool send(const nlohmann::json& frame);
    // Queues the frame {"args": args, "id": id, "op": op, "t": type}, without id or op when they are null, as the
    // same bytes send() writes for that object; the envelope is not built as a JSON value first. Thread-safe.
    bool send(const char* type, std::optional<std::uint64_t> id, const std::string* op, const nlohmann::json& args);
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
    // The length prefix followed by the JSON text.
    static std::string encode(const nlohmann::json& frame);
    void onReadable();
    // Reads once into the buffer; false at the end of the stream or on a read error.
    bool readOnce(bool& drained);
    void readFrames();
    void closeWith(CloseReason reason);
    // False (nothing sent) for a frame over the limit.
    bool sendEncoded(std::string bytes);
    void writeEncoded(const char* data, std::size_t size);
    // Sends from data + written on until all is out or the socket is full; false when the socket failed.
    bool sendSome(const char* data, std::size_t size, std::size_t& written);
    void onWritable();
    void writeFailed();
    void releaseSocket();

    int m_fd = -1;
    QSocketNotifier* m_readNotifier = nullptr;
    QSocketNotifier* m_writeNotifier = nullptr;
    std::string m_peerName;
    std::size_t m_maxFrameBytes;
    // Received bytes; [m_readFrom, m_readTo) are not yet handed on.
    std::string m_buffer;
    std::size_t m_readFrom = 0;
    std::size_t m_readTo = 0;
    // Bytes the socket did not take yet; from m_pendingFrom on.
    std::string m_pending;
    std::size_t m_pendingFrom = 0;
    std::atomic<bool> m_open{true};
    bool m_closeReported = false;
};

} // namespace vlm
