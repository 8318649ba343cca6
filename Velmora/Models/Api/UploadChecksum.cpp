/*
 * Ties a read-only descriptor to one object's life.
 */
#include "Velmora/Models/Api/UploadChecksum.h"

#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace vlm {

ReadOnlyFile::ReadOnlyFile(const std::filesystem::path& path) : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    // A throw here skips the destructor, so close never gets -1.
    if (m_fd < 0)
        throw std::system_error(errno, std::generic_category(), "Could not open " + path.filename().string());
}

ReadOnlyFile::~ReadOnlyFile() { ::close(m_fd); }

} // namespace vlm
