#include "Platform/XPC/XPCChannel.h"

#include "Platform/Log/Log.h"
#include "Platform/XPC/XPCFrame.h"

#include <QLocalSocket>
#include <QThread>

#include <fmt/format.h>

#include <cerrno>

#include <sys/socket.h>
#include <unistd.h>

namespace vlm {

XPCChannel::XPCChannel(int fd, std::string peerName, std::size_t maxFrameBytes)
    : m_socket(new QLocalSocket(this)), m_peerName(std::move(peerName)), m_maxFrameBytes(maxFrameBytes) {
    if (!m_socket->setSocketDescriptor(fd, QLocalSocket::ConnectedState, QIODevice::ReadWrite)) {
        ::close(fd);
        m_open = false;
        VLM_LOGE("XPC: could not open the channel to " + m_peerName);
        QMetaObject::invokeMethod(this, [this] { closeWith(CloseReason::peerClosed); }, Qt::QueuedConnection);
        return;
    }
    connect(m_socket, &QLocalSocket::readyRead, this, [this] { readFrames(); });
    connect(m_socket, &QLocalSocket::disconnected, this, [this] {
        readFrames();
        closeWith(CloseReason::peerClosed);
    });
}

XPCChannel::~XPCChannel() {
    onFrame = nullptr;
    onClosed = nullptr;
    m_open = false;
    m_socket->disconnect(this);
    m_socket->abort();
}

QByteArray XPCChannel::encodeFrame(const nlohmann::json& frame) {
    const std::string text = frame.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    const auto size = static_cast<std::uint32_t>(text.size());
    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(text.size() + 4));
    bytes.append(static_cast<char>((size >> 24) & 0xff));
    bytes.append(static_cast<char>((size >> 16) & 0xff));
    bytes.append(static_cast<char>((size >> 8) & 0xff));
    bytes.append(static_cast<char>(size & 0xff));
    bytes.append(text.data(), static_cast<qsizetype>(text.size()));
    return bytes;
}

void XPCChannel::send(const nlohmann::json& frame) {
    if (!m_open.load())
        return;
    QByteArray bytes = encodeFrame(frame);
    if (QThread::currentThread() == thread())
        writeEncoded(bytes);
    else
        QMetaObject::invokeMethod(this, [this, bytes = std::move(bytes)] { writeEncoded(bytes); }, Qt::QueuedConnection);
}

void XPCChannel::writeEncoded(const QByteArray& bytes) {
    if (!m_open.load())
        return;
    // Straight to the socket while nothing waits in the socket's own buffer: a frame goes out now, not on the next
    // turn of the event loop, and the socket's write notifier is not switched on and off for it (each switch wakes
    // the event loop). What the socket does not take at once queues behind in the buffer, which keeps the order.
    qsizetype written = 0;
    if (m_socket->bytesToWrite() == 0) {
        const int fd = int(m_socket->socketDescriptor());
        while (written < bytes.size()) {
            const auto n = ::send(fd, bytes.constData() + written, std::size_t(bytes.size() - written), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0)
                written += n;
            else if (n < 0 && errno == EINTR)
                continue;
            else
                break; // full, or failed: the buffered write below meets the same condition and reports it
        }
    }
    if (written < bytes.size())
        m_socket->write(bytes.constData() + written, bytes.size() - written);
}

void XPCChannel::close() {
    if (QThread::currentThread() == thread())
        closeWith(CloseReason::closedLocally);
    else
        QMetaObject::invokeMethod(this, [this] { closeWith(CloseReason::closedLocally); }, Qt::QueuedConnection);
}

void XPCChannel::readFrames() {
    if (!m_open.load())
        return;
    m_buffer.append(m_socket->readAll());
    while (m_open.load() && m_buffer.size() >= 4) {
        const auto* p = reinterpret_cast<const unsigned char*>(m_buffer.constData());
        const std::size_t length = (std::size_t(p[0]) << 24) | (std::size_t(p[1]) << 16) | (std::size_t(p[2]) << 8) | p[3];
        if (length > m_maxFrameBytes) {
            VLM_LOGE(fmt::format("XPC: frame of {} bytes from {} is over the limit of {} bytes; closing the connection",
                                 length, m_peerName, m_maxFrameBytes));
            closeWith(CloseReason::frameTooLarge);
            return;
        }
        if (std::size_t(m_buffer.size() - 4) < length)
            break;
        auto frame = XPCFrame::parse(m_buffer.constData() + 4, length);
        // Taken out of the buffer before it is handed on, so a handler that spins the event loop reads on from here.
        m_buffer.remove(0, static_cast<qsizetype>(4 + length));
        if (!frame) {
            VLM_LOGE(fmt::format("XPC: malformed frame of {} bytes from {}; closing the connection", length, m_peerName));
            closeWith(CloseReason::malformedFrame);
            return;
        }
        if (onFrame)
            onFrame(std::move(*frame));
    }
}

void XPCChannel::closeWith(CloseReason reason) {
    m_open = false;
    if (m_closeReported)
        return;
    m_closeReported = true;
    m_buffer.clear();
    m_socket->disconnect(this);
    m_socket->abort();
    if (auto callback = onClosed)
        callback(reason);
}

} // namespace vlm
