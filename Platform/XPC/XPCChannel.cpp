#include "Platform/XPC/XPCChannel.h"

#include "Platform/Log/Log.h"
#include "Platform/XPC/XPCFrame.h"
#include "Platform/XPC/XPCJsonText.h"

#include <QSocketNotifier>
#include <QThread>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vlm {

namespace {
// What one read asks for at least: many small frames, or a good part of a large one.
constexpr std::size_t readChunk = 64 * 1024;
// Reads per wake-up while the socket keeps filling the buffer; then other events get their turn.
constexpr int readsPerWakeUp = 16;
} // namespace

XPCChannel::XPCChannel(int fd, std::string peerName, std::size_t maxFrameBytes)
    : m_peerName(std::move(peerName)), m_maxFrameBytes(maxFrameBytes) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        ::close(fd);
        m_open = false;
        VLM_LOGE("XPC: could not open the channel to " + m_peerName);
        QMetaObject::invokeMethod(this, [this] { closeWith(CloseReason::peerClosed); }, Qt::QueuedConnection);
        return;
    }
    m_fd = fd;
    m_readNotifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, [this] { onReadable(); });
    m_writeNotifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Write, this);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, [this] { onWritable(); });
}

XPCChannel::~XPCChannel() {
    onFrame = nullptr;
    onClosed = nullptr;
    m_open = false;
    releaseSocket();
}

namespace {
void putLength(std::string& bytes) {
    const auto size = static_cast<std::uint32_t>(bytes.size() - 4);
    bytes[0] = static_cast<char>((size >> 24) & 0xff);
    bytes[1] = static_cast<char>((size >> 16) & 0xff);
    bytes[2] = static_cast<char>((size >> 8) & 0xff);
    bytes[3] = static_cast<char>(size & 0xff);
}
} // namespace

std::string XPCChannel::encode(const nlohmann::json& frame) {
    // The text is written behind a placeholder for the prefix: no second copy of the frame.
    std::string bytes(4, '\0');
    appendJsonText(bytes, frame, nlohmann::json::error_handler_t::replace);
    putLength(bytes);
    return bytes;
}

QByteArray XPCChannel::encodeFrame(const nlohmann::json& frame) {
    const auto bytes = encode(frame);
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

bool XPCChannel::send(const nlohmann::json& frame) {
    if (!m_open.load())
        return true;
    return sendEncoded(encode(frame));
}

bool XPCChannel::send(const char* type, std::optional<std::uint64_t> id, const std::string* op, const nlohmann::json& args) {
    if (!m_open.load())
        return true;
    // The members in the order an object of them dumps in (its keys sorted).
    constexpr auto replace = nlohmann::json::error_handler_t::replace;
    std::string bytes(4, '\0');
    // Most frames fit: the text is not moved while it grows.
    bytes.reserve(256);
    bytes += "{\"args\":";
    appendJsonText(bytes, args, replace);
    if (id) {
        bytes += ",\"id\":";
        bytes += std::to_string(*id);
    }
    if (op) {
        bytes += ",\"op\":";
        appendJsonString(bytes, *op, replace);
    }
    bytes += ",\"t\":\"";
    bytes += type;
    bytes += "\"}";
    putLength(bytes);
    return sendEncoded(std::move(bytes));
}

bool XPCChannel::sendEncoded(std::string bytes) {
    // The peer ends the channel at a frame over the limit, and with it every call in flight: only this one fails.
    if (bytes.size() - 4 > m_maxFrameBytes) {
        VLM_LOGE(fmt::format("XPC: not sending a frame of {} bytes to {}: the limit is {}", bytes.size() - 4, m_peerName,
                             m_maxFrameBytes));
        return false;
    }
    if (QThread::currentThread() == thread())
        writeEncoded(bytes.data(), bytes.size());
    else
        QMetaObject::invokeMethod(
            this, [this, bytes = std::move(bytes)] { writeEncoded(bytes.data(), bytes.size()); }, Qt::QueuedConnection);
    return true;
}

void XPCChannel::writeEncoded(const char* data, std::size_t size) {
    if (!m_open.load())
        return;
    // Straight to the socket while nothing waits to go before it: a frame goes out now, in one system call, not on
    // a later turn of the event loop. What the socket does not take waits for the write notifier, which keeps the
    // order; the notifier is only on while something waits (each switch wakes the event loop).
    std::size_t written = 0;
    if (m_pendingFrom == m_pending.size()) {
        if (!sendSome(data, size, written)) {
            writeFailed();
            return;
        }
        if (written == size)
            return;
        m_pending.clear();
        m_pendingFrom = 0;
    } else if (m_pendingFrom >= m_pending.size() / 2) {
        // What went out already is not kept behind a peer that reads slowly.
        m_pending.erase(0, m_pendingFrom);
        m_pendingFrom = 0;
    }
    m_pending.append(data + written, size - written);
    m_writeNotifier->setEnabled(true);
}

bool XPCChannel::sendSome(const char* data, std::size_t size, std::size_t& written) {
    while (written < size) {
        const auto n = ::send(m_fd, data + written, size - written, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0)
            written += std::size_t(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        else
            return false;
    }
    return true;
}

void XPCChannel::onWritable() {
    if (!m_open.load())
        return;
    if (!sendSome(m_pending.data(), m_pending.size(), m_pendingFrom)) {
        writeFailed();
        return;
    }
    if (m_pendingFrom < m_pending.size())
        return;
    m_pending.clear();
    m_pendingFrom = 0;
    m_writeNotifier->setEnabled(false);
}

void XPCChannel::writeFailed() {
    // The peer is gone (or the socket broke): nothing more goes out. What it sent before it went is still read, on
    // a later turn, and then the channel ends as when the peer closes.
    m_pending.clear();
    m_pendingFrom = 0;
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(false);
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!m_open.load())
                return;
            bool drained = false;
            while (!drained && m_open.load() && readOnce(drained))
                readFrames();
            readFrames();
            closeWith(CloseReason::peerClosed);
        },
        Qt::QueuedConnection);
}

void XPCChannel::close() {
    if (QThread::currentThread() == thread())
        closeWith(CloseReason::closedLocally);
    else
        QMetaObject::invokeMethod(this, [this] { closeWith(CloseReason::closedLocally); }, Qt::QueuedConnection);
}

bool XPCChannel::readOnce(bool& drained) {
    // Room for at least a chunk, or for the rest of the frame being read when that is larger (its length passed
    // the limit check already).
    std::size_t want = readChunk;
    if (m_readTo - m_readFrom >= 4) {
        const auto* p = reinterpret_cast<const unsigned char*>(m_buffer.data() + m_readFrom);
        const std::size_t length = (std::size_t(p[0]) << 24) | (std::size_t(p[1]) << 16) | (std::size_t(p[2]) << 8) | p[3];
        if (length <= m_maxFrameBytes)
            want = std::max(want, 4 + length - (m_readTo - m_readFrom));
    }
    if (m_buffer.size() - m_readTo < want) {
        if (m_readFrom > 0) {
            std::copy(m_buffer.begin() + std::ptrdiff_t(m_readFrom), m_buffer.begin() + std::ptrdiff_t(m_readTo), m_buffer.begin());
            m_readTo -= m_readFrom;
            m_readFrom = 0;
        }
        if (m_buffer.size() - m_readTo < want)
            m_buffer.resize(m_readTo + want);
    }
    for (;;) {
        const auto n = ::read(m_fd, m_buffer.data() + m_readTo, m_buffer.size() - m_readTo);
        if (n > 0) {
            drained = std::size_t(n) < m_buffer.size() - m_readTo;
            m_readTo += std::size_t(n);
            return true;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            drained = true;
            return true;
        }
        return false; // the end of the stream, or the peer reset it
    }
}

void XPCChannel::onReadable() {
    if (!m_open.load())
        return;
    // Every complete frame of a wake-up is handed on; a socket that keeps filling the buffer is read again (with
    // the frames before taken out, so the buffer stays near one frame) a few times before other events run.
    for (int reads = 0; reads < readsPerWakeUp && m_open.load(); ++reads) {
        bool drained = false;
        const bool open = readOnce(drained);
        readFrames();
        if (!open) {
            closeWith(CloseReason::peerClosed);
            return;
        }
        if (drained)
            return;
    }
}

void XPCChannel::readFrames() {
    // A handler may spin the event loop and so read on from here: nothing below holds a position in the buffer
    // across onFrame.
    while (m_open.load() && m_readTo - m_readFrom >= 4) {
        const auto* p = reinterpret_cast<const unsigned char*>(m_buffer.data() + m_readFrom);
        const std::size_t length = (std::size_t(p[0]) << 24) | (std::size_t(p[1]) << 16) | (std::size_t(p[2]) << 8) | p[3];
        if (length > m_maxFrameBytes) {
            VLM_LOGE(fmt::format("XPC: frame of {} bytes from {} is over the limit of {} bytes; closing the connection",
                                 length, m_peerName, m_maxFrameBytes));
            closeWith(CloseReason::frameTooLarge);
            return;
        }
        if (m_readTo - m_readFrom - 4 < length)
            break;
        auto frame = XPCFrame::parse(m_buffer.data() + m_readFrom + 4, length);
        // Taken out of the buffer before it is handed on.
        m_readFrom += 4 + length;
        if (m_readFrom == m_readTo)
            m_readFrom = m_readTo = 0;
        if (!frame) {
            VLM_LOGE(fmt::format("XPC: malformed frame of {} bytes from {}; closing the connection", length, m_peerName));
            closeWith(CloseReason::malformedFrame);
            return;
        }
        if (onFrame)
            onFrame(std::move(*frame));
    }
}

void XPCChannel::releaseSocket() {
    // Notifiers go quiet before their descriptor is closed; they may be mid-activation, so they are not deleted here.
    if (m_readNotifier)
        m_readNotifier->setEnabled(false);
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(false);
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

void XPCChannel::closeWith(CloseReason reason) {
    m_open = false;
    if (m_closeReported)
        return;
    m_closeReported = true;
    m_buffer.clear();
    m_buffer.shrink_to_fit();
    m_readFrom = m_readTo = 0;
    m_pending.clear();
    m_pendingFrom = 0;
    releaseSocket();
    if (auto callback = onClosed)
        callback(reason);
}

} // namespace vlm
