// The channel's wire form written and read with plain POSIX calls, for the hostile service, the lifetime tests and
// the ping-pong peer of the benchmark: nothing of the transport under test shapes these bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <unistd.h>

namespace vlm::rawframe {

// Length prefix and text of one frame.
inline std::string bytes(const std::string& text) {
    const auto n = static_cast<std::uint32_t>(text.size());
    return std::string{char(n >> 24), char((n >> 16) & 0xff), char((n >> 8) & 0xff), char(n & 0xff)} + text;
}

// depth levels of empty arrays.
inline std::string nested(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

inline bool readFully(int fd, char* into, std::size_t size) {
    while (size > 0) {
        const auto n = ::read(fd, into, size);
        if (n <= 0)
            return false;
        into += n;
        size -= std::size_t(n);
    }
    return true;
}

inline bool writeFully(int fd, const char* from, std::size_t size) {
    while (size > 0) {
        const auto n = ::write(fd, from, size);
        if (n <= 0)
            return false;
        from += n;
        size -= std::size_t(n);
    }
    return true;
}

// Reads one frame's text into text; false at the end of the channel.
inline bool read(int fd, std::string& text) {
    unsigned char header[4];
    if (!readFully(fd, reinterpret_cast<char*>(header), 4))
        return false;
    const std::size_t length = (std::size_t(header[0]) << 24) | (std::size_t(header[1]) << 16) | (std::size_t(header[2]) << 8) | header[3];
    text.resize(length);
    return readFully(fd, text.data(), length);
}

} // namespace vlm::rawframe
