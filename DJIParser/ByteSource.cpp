#include "DJIParser/ByteSource.h"

#include <algorithm>
#include <cstring>

namespace vlm {

namespace {

constexpr std::size_t kWindowBytes = 64 * 1024;
constexpr std::size_t kWindowedReadBytes = 8;

bool inside(std::uint64_t size, std::uint64_t at, std::size_t length) {
    return at <= size && length <= size - at;
}

} // namespace

bool MemoryBytes::read(std::uint64_t at, std::size_t length, std::uint8_t* out) const {
    if (!inside(m_bytes.size(), at, length))
        return false;
    std::copy_n(m_bytes.data() + at, length, out);
    return true;
}

bool FileBytes::read(std::uint64_t at, std::size_t length, std::uint8_t* out) const {
    if (!inside(m_file.size, at, length))
        return false;
    // An empty sample has nowhere to go (`out` may be null).
    if (length == 0)
        return true;
    if (at >= m_windowAt && length <= m_window.size() && at - m_windowAt <= m_window.size() - length) {
        std::memcpy(out, m_window.data() + (at - m_windowAt), length);
        return true;
    }
    std::size_t got = 0;
    if (length > kWindowedReadBytes)
        return readAt(m_file.fd.get(), at, out, length, got) && got == length;
    m_window.resize(std::size_t(std::min<std::uint64_t>(kWindowBytes, m_file.size - at)));
    m_windowAt = at;
    if (!readAt(m_file.fd.get(), at, m_window.data(), m_window.size(), got))
        got = 0;
    // Fewer bytes than the size said: the file was cut short since it was opened.
    m_window.resize(got);
    if (got < length)
        return false;
    std::memcpy(out, m_window.data(), length);
    return true;
}

} // namespace vlm
