#include "Velmora/Models/Config/SmallUtilities.h"

#include <QByteArray>
#include <QChar>
#include <QCryptographicHash>
#include <QList>
#include <QString>

#include <cerrno>
#include <cmath>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace vlm {

namespace fs = std::filesystem;

WholeSize sixteenByNineSize(double height) {
    return {static_cast<std::int64_t>(std::trunc(16.0 * height / 9.0)), static_cast<std::int64_t>(std::trunc(height))};
}

std::uint64_t totalFileSize(const fs::path& folder) {
    std::uint64_t total = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().string().starts_with("."))
            continue;
        std::error_code entry;
        if (!it->is_regular_file(entry))
            continue;
        const auto size = it->file_size(entry);
        if (!entry)
            total += size;
    }
    return total;
}

std::string md5Checksum(const fs::path& path, std::size_t chunkSize) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "cannot open " + path.string());
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    QCryptographicHash md5(QCryptographicHash::Md5);
    std::vector<char> buffer(std::max<std::size_t>(chunkSize, 1));
    for (;;) {
        const auto n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            ::close(fd);
            throw std::system_error(error, std::generic_category(), "cannot read " + path.string());
        }
        if (n == 0)
            break;
        md5.addData(QByteArrayView(buffer.data(), n));
    }
    ::close(fd);
    return md5.result().toBase64().toStdString();
}

std::string sanitisedFileName(const std::string& text) {
    QString out;
    for (const uint code : QString::fromStdString(text).toUcs4()) {
        const char32_t c = code;
        const auto category = QChar::category(c);
        const bool keep = QChar::isLetterOrNumber(c) || category == QChar::Mark_NonSpacing ||
                          category == QChar::Mark_SpacingCombining || category == QChar::Mark_Enclosing ||
                          c == U'_' || c == U'-' || c == U' ';
        if (keep)
            out += QString::fromUcs4(&c, 1);
        else
            out += QLatin1Char('_');
    }
    return out.toStdString();
}

} // namespace vlm
