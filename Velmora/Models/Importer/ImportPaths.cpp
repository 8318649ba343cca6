#include "Velmora/Models/Importer/ImportPaths.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace vlm::importpaths {

std::filesystem::path qrCodeFile(const std::filesystem::path& media) {
    std::string name = media.filename().string();
    const auto dot = name.rfind('.');
    if (dot != std::string::npos)
        name.resize(dot);
    return media.parent_path() / (name + ".qr.txt");
}

std::optional<std::uint64_t> sizeOfFile(const std::filesystem::path& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec)
        return std::nullopt;
    return size;
}

void writeWhole(const std::filesystem::path& path, const std::string& bytes) {
    thread_local std::mt19937_64 engine{std::random_device{}()};
    const auto temporary =
        path.parent_path() / fmt::format(".{}.{:012x}.tmp", path.filename().string(), engine() & 0xffffffffffffULL);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "create " + temporary.string());
    auto fail = [&](int err) {
        ::close(fd);
        ::unlink(temporary.c_str());
        throw std::system_error(err, std::generic_category(), "write " + path.string());
    };
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail(errno);
        done += std::size_t(n);
    }
    if (::fdatasync(fd) != 0)
        fail(errno);
    ::close(fd);
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(temporary.c_str());
        throw std::system_error(err, std::generic_category(), "rename " + path.string());
    }
}

} // namespace vlm::importpaths
