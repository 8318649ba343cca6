#include "Platform/XPC/XPCChannel.h"

#include "Platform/Log/Log.h"
#include "Platform/XPC/XPCFrame.h"

#include <QLocalSocket>
#include <QThread>

#include <fmt/format.h>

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
    m_socket->write(bytes);
    // Out now rather than on the next turn of the event loop: a round trip is then one write on each side.
    m_socket->flush();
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
