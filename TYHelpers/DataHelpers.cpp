/*
 * Decodes and digests byte buffers, and reads and writes whole files. Writing goes through
 * writeFileWhole(). The capped read takes its descriptor and starting size from openRegularFile(),
 * then reads until the end, because the size may change meanwhile.
 */
#include "TYHelpers/DataHelpers.h"

#include "TYHelpers/AtomicFile.h"
#include "TYHelpers/RegularFile.h"

#include <QCryptographicHash>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <random>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vlm {

namespace fs = std::filesystem;

std::optional<std::string> utf8String(const QByteArray& data) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    // Assigning to a QString is what runs the decoder, so hasError() has an answer afterwards. The
    // text itself is dropped and the original bytes are returned.
    QString text = decoder(data);
    if (decoder.hasError())
        return std::nullopt;
    return std::string(data.constData(), static_cast<std::size_t>(data.size()));
}

std::optional<std::string> utf16String(const QByteArray& data) {
    if (data.size() % 2 != 0)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf16);
    QString text = decoder(data);
    if (decoder.hasError())
        return std::nullopt;
    return text.toStdString();
}

QByteArray md5Data(const QByteArray& data) { return QCryptographicHash::hash(data, QCryptographicHash::Md5); }

std::string md5String(const QByteArray& data) { return md5Data(data).toHex().toStdString(); }

std::optional<std::string> readTextFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    // Checks `in`, not `text`: inserting an empty buffer sets the fail bit on `text`, yet an empty
    // file is a valid result, "".
    if (in.bad())
        return std::nullopt;
    return text.str();
}

void writeFileAtomically(const fs::path& file, const QByteArray& data, unsigned mode) {
    writeFileWhole(file, std::string_view(data.constData(), std::size_t(data.size())), {mode, std::nullopt});
}

void writeWithIntermediaryDirectories(const QByteArray& data, const fs::path& target) {
    bool isFolder = !target.empty() && target.native().back() == '/';
    fs::path folder = isFolder ? target : target.parent_path();
    // A bare name such as "a.txt" has no parent path, so there is nothing to create.
    if (!folder.empty())
        fs::create_directories(folder);
    writeFileAtomically(target, data);
}

std::optional<std::string> readRegularFile(const fs::path& file, std::size_t maxBytes) {
    std::string bytes;
    if (!readRegularFile(file, maxBytes, bytes))
        return std::nullopt;
    return std::optional<std::string>(std::move(bytes));
}

bool readRegularFile(const fs::path& file, std::size_t maxBytes, std::string& bytes, std::size_t spare) {
    std::error_code error;
    const auto opened = openRegularFile(file, error);
    // Just a missing file is reported as false, with `bytes` untouched; other failures to open
    // throw.
    if (!opened && error == std::errc::no_such_file_or_directory)
        return false;
    if (!opened)
        throw std::runtime_error(error.message());
    const int fd = opened->fd.get();
    if (opened->size > maxBytes)
        throw std::runtime_error("file of " + std::to_string(opened->size) + " bytes is over the limit of " +
                                 std::to_string(maxBytes));
    // A byte more than the file holds: the read that finds its end needs no bigger buffer, so a file read
    // whole is neither copied nor zeroed a second time. What the buffer held is read over, not cleared.
    const auto expected = static_cast<std::size_t>(opened->size) + 1;
    // Reserved before resizing, so that one allocation covers the contents and the spare room.
    bytes.reserve(expected + spare);
    bytes.resize(expected);
    std::size_t have = 0;
    // The file may grow while it is read: one byte past the cap is enough to know.
    for (;;) {
        if (have == bytes.size()) {
            if (bytes.size() > maxBytes)
                throw std::runtime_error("file is over the limit of " + std::to_string(maxBytes) + " bytes");
            // Doubles, but to no less than 4096 and no more than one byte past the cap. With a cap
            // of 10000, a file that was 100 bytes starts with 101, then gets 4096, 8192 and 10001;
            // filling that last buffer proves the file too big.
            bytes.resize(std::min(maxBytes + 1, std::max<std::size_t>(bytes.size() * 2, 4096)));
        }
        const ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
        // A signal interrupted the read before it got any data; try again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw std::runtime_error(std::generic_category().message(errno));
        if (n == 0)
            break;
        have += static_cast<std::size_t>(n);
    }
    if (have > maxBytes)
        throw std::runtime_error("file is over the limit of " + std::to_string(maxBytes) + " bytes");
    // Drops the extra byte, and more if the file shrank. The capacity stays, which keeps the spare
    // room.
    bytes.resize(have);
    return true;
}

} // namespace vlm
