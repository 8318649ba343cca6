#include "Velmora/Models/Api/UploadChecksum.h"

#include <QCryptographicHash>

#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace vlm {

ReadOnlyFile::ReadOnlyFile(const std::filesystem::path& path) : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (m_fd < 0)
        throw std::system_error(errno, std::generic_category(), "Could not open " + path.filename().string());
}

ReadOnlyFile::~ReadOnlyFile() { ::close(m_fd); }

std::string md5Checksum(const std::filesystem::path& path, std::size_t chunkSize) {
    ReadOnlyFile file(path);
    const int fd = file.fd();
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    QCryptographicHash hash(QCryptographicHash::Md5);
    std::vector<char> buffer(chunkSize == 0 ? kChecksumChunkBytes : chunkSize);
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw std::system_error(errno, std::generic_category(), "Could not read " + path.filename().string());
        if (n == 0)
            break;
        hash.addData(QByteArrayView(buffer.data(), n));
    }
    return hash.result().toBase64().toStdString();
}

} // namespace vlm
