/*
 * Computes an MD5 by reading in chunks until a read returns nothing. Both md5 overloads end in
 * md5Of: the path one opens the file and holds its descriptor until the hash is done, the other
 * borrows the caller's and leaves it open. Open and read errors throw, so no partial digest is
 * returned.
 */
#include "TYHelpers/FileDigest.h"

#include "TYHelpers/RegularFile.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace vlm::filedigest {

namespace {

// Reads with pread from offset 0, so a shared descriptor's position is left alone.
Md5 md5Of(int fd, std::size_t chunk, const std::string& name) {
    QCryptographicHash hash(QCryptographicHash::Md5);
    // A chunk of 0 becomes 1: pread asked for no bytes returns 0, which the loop would take for
    // the end.
    std::vector<char> buffer(std::max<std::size_t>(chunk, 1));
    off_t offset = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), offset);
        if (n < 0) {
            // Interrupted before reading anything: offset has not moved, so the same place is
            // tried again.
            if (errno == EINTR)
                continue;
            throw std::system_error(errno, std::generic_category(), "cannot read " + name);
        }
        if (n == 0)
            break;
        hash.addData(QByteArrayView(buffer.data(), n));
        // Advances by what was read, which may be less than the buffer; only 0 ends the loop.
        offset += n;
    }
    const QByteArray result = hash.result();
    Md5 digest;
    std::copy(result.begin(), result.end(), digest.bytes.begin());
    return digest;
}

} // namespace

std::string Md5::hex() const {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())).toHex().toStdString();
}

std::string Md5::base64() const {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())).toBase64().toStdString();
}

Md5 md5(const std::filesystem::path& path, std::size_t chunk) {
    // A FIFO or device under a file's name is refused, not waited on.
    std::error_code error;
    const auto file = openRegularFile(path, error);
    if (!file)
        throw std::system_error(error == notRegularFileError() ? EINVAL : error.value(), std::generic_category(),
                                "cannot open " + path.string());
    ::posix_fadvise(file->fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    return md5Of(file->fd.get(), chunk, path.string());
}

Md5 md5(int fd, std::size_t chunk) { return md5Of(fd, chunk, "descriptor " + std::to_string(fd)); }

} // namespace vlm::filedigest
