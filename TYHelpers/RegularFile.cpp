/*
 * Opens files read-only and hands them back only after testing the opened descriptor itself.
 * Opening by plain path and opening beneath a root both pass their raw descriptor to checked,
 * which takes ownership of it, turns a failed open into an error and tests the type. The identity
 * functions reduce a stat result to a comparable value, and readAt fills a buffer without moving
 * the file position.
 */
#include "TYHelpers/RegularFile.h"

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vlm {

namespace fs = std::filesystem;

FileDescriptor::~FileDescriptor() {
    // A negative value marks an empty or moved-from owner, which has nothing to close.
    if (m_fd >= 0)
        ::close(m_fd);
}

namespace {

class RegularFileCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "regular file"; }
    std::string message(int) const override { return "not a regular file"; }
};

// O_NOCTTY keeps an opened terminal from becoming the process's controlling one.
constexpr int openFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// The opened descriptor when it is a regular file, blocking again; none with `error` set otherwise.
std::optional<RegularFile> checked(int fd, std::error_code& error) {
    if (fd < 0) {
        // Relies on errno from the caller's open, so no other system call may come between the
        // two.
        error = std::error_code(errno, std::generic_category());
        return std::nullopt;
    }
    // Owned from here on, so each early return below closes the descriptor.
    FileDescriptor owned(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error = std::error_code(errno, std::generic_category());
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        error = notRegularFileError();
        return std::nullopt;
    }
    // O_NONBLOCK was the only status flag asked for; reads of the contents may block as usual.
    ::fcntl(fd, F_SETFL, 0);
    error.clear();
    return RegularFile{std::move(owned), static_cast<std::uint64_t>(st.st_size)};
}

} // namespace

std::error_code notRegularFileError() {
    static const RegularFileCategory category;
    // Error categories compare by address, so a single static object serves each call. The value
    // is 1 because 0 would test as no error.
    return std::error_code(1, category);
}

std::optional<RegularFile> openRegularFile(const fs::path& path, std::error_code& error, bool followLinks) {
    // O_NOFOLLOW concerns only the last component; links in parent folders are followed either
    // way.
    return checked(::open(path.c_str(), openFlags | (followLinks ? 0 : O_NOFOLLOW)), error);
}

std::optional<RegularFile> openRegularFileBeneath(const fs::path& root, const fs::path& relative,
                                                  std::error_code& error) {
    const auto refused = [&error](int code) {
        error = std::error_code(code, std::generic_category());
        return std::nullopt;
    };
    if (relative.empty() || relative.is_absolute())
        return refused(EINVAL);
    const FileDescriptor rootFd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!rootFd)
        return refused(errno);
    open_how how{};
    how.flags = openFlags | O_NOFOLLOW;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    int fd = static_cast<int>(::syscall(SYS_openat2, rootFd.get(), relative.c_str(), &how, sizeof how));
    if (fd < 0 && errno == ENOSYS) {
        // Older kernels: refuse ".." and a link in the last component; the parents were checked by name.
        for (const auto& part : relative)
            if (part == "..")
                return refused(EXDEV);
        fd = ::openat(rootFd.get(), relative.c_str(), openFlags | O_NOFOLLOW);
    }
    // errno still belongs to the open above, since rootFd is closed only after checked has
    // returned.
    return checked(fd, error);
}

std::optional<RegularFile> openRegularFileBeneath(const fs::path& root, const fs::path& relative) {
    std::error_code error;
    return openRegularFileBeneath(root, relative, error);
}

namespace {
FileIdentity identityOf(const struct stat& st) {
    // Seconds and nanoseconds join into one count: 2 s and 5 ns give 2000000005.
    return {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), std::int64_t(st.st_size),
            std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}
} // namespace

std::optional<FileIdentity> fileIdentity(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return std::nullopt;
    return identityOf(st);
}

std::optional<FileIdentity> fileIdentity(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return std::nullopt;
    return identityOf(st);
}

std::optional<FileIdentity> regularFileIdentity(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return identityOf(st);
}

bool readAt(int fd, std::uint64_t offset, void* into, std::size_t length, std::size_t& got) {
    got = 0;
    while (got < length) {
        // A read may return less than asked, so each round continues after what has arrived: with
        // 100 bytes wanted and 60 read, the next asks for 40 at offset + 60.
        const auto n = ::pread(fd, static_cast<char*>(into) + got, length - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        // got keeps the count of bytes read before the failure.
        if (n < 0)
            return false;
        // The end of the file is a success; the caller recognises it by got being below length.
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace vlm
