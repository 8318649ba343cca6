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

const std::vector<std::string>& videoTypes() {
    static const std::vector<std::string> types{"mp4", "mov"};
    return types;
}

const std::vector<std::string>& imageTypes() {
    static const std::vector<std::string> types{"png", "jpg", "jpeg"};
    return types;
}

std::string extension(const std::filesystem::path& path) {
    std::string name = path.filename().string();
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    for (const char* compound : {".tar.gz", ".tar.bz2", ".tar.bz", ".tar.xz"}) {
        const std::string ending(compound);
        if (lower.size() > ending.size() && lower.ends_with(ending))
            return ending.substr(1);
    }
    const auto dot = lower.rfind('.');
    if (dot == std::string::npos)
        return {};
    return lower.substr(dot + 1);
}

bool isVideoFileType(const std::filesystem::path& path) {
    const auto ext = extension(path);
    const auto& types = videoTypes();
    return std::find(types.begin(), types.end(), ext) != types.end();
}

bool isImageFileType(const std::filesystem::path& path) {
    const auto ext = extension(path);
    const auto& types = imageTypes();
    return std::find(types.begin(), types.end(), ext) != types.end();
}

std::vector<std::filesystem::path> lsUnsorted(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> entries;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) {
        std::fprintf(stderr, "warning: could not list: %s\n", folder.c_str());
        return entries;
    }
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        const auto name = it->path().filename().string();
        if (!name.starts_with('.'))
            entries.push_back(it->path());
    }
    return entries;
}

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
