// Opening a file that must be a regular file without ever blocking: the open is non-blocking (a FIFO opened
// for reading waits for a writer, a device may wait for anything), what was opened is checked with fstat (a
// name may be replaced between a check and an open), and anything but a regular file is refused. The
// descriptor is blocking again when handed back. Any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

namespace vlm {

// An open file descriptor, closed with its owner.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : m_fd(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor();
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }
    explicit operator bool() const { return m_fd >= 0; }

private:
    int m_fd;
};

struct RegularFile {
    FileDescriptor fd;
    std::uint64_t size = 0;
};

// The error of a name that is there but is no regular file (a FIFO, a device, a socket, a folder).
std::error_code notRegularFileError();

// `path` when it is a regular file; a symbolic link is followed unless `followLinks` is false (then refused
// with ELOOP). None with `error` set: the open's errno, or notRegularFileError().
std::optional<RegularFile> openRegularFile(const std::filesystem::path& path, std::error_code& error,
                                           bool followLinks = true);

// root/relative when it is a regular file inside root reached without any symbolic link below root; none
// otherwise (missing, a link, a folder, a FIFO or device, ".." or an absolute path).
std::optional<RegularFile> openRegularFileBeneath(const std::filesystem::path& root,
                                                  const std::filesystem::path& relative);
// The same, with `error` set when none: the failed call's errno (EINVAL for an empty or absolute path, EXDEV for
// ".." where the kernel cannot resolve beneath), or notRegularFileError().
std::optional<RegularFile> openRegularFileBeneath(const std::filesystem::path& root,
                                                  const std::filesystem::path& relative, std::error_code& error);

// A file as it is on disk: the same file under two names is one, a file written again or replaced under its name
// another.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modified = 0; // nanoseconds
    bool operator==(const FileIdentity&) const = default;
};
// The open file's identity; none when fstat fails.
std::optional<FileIdentity> fileIdentity(int fd);
// The identity of what is at `path`, a symbolic link itself rather than its target; none when nothing is there.
std::optional<FileIdentity> fileIdentity(const std::filesystem::path& path);
// The identity of the regular file `path` leads to (links followed); none when nothing is there or it is no
// regular file.
std::optional<FileIdentity> regularFileIdentity(const std::filesystem::path& path);

// Reads up to `length` bytes at `offset` (fewer at the end of the file); false when the read fails.
bool readAt(int fd, std::uint64_t offset, void* into, std::size_t length, std::size_t& got);

} // namespace vlm
