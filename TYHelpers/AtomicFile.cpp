/*
 * Writes the data to a new temporary file, flushes and closes it, then renames it over the target.
 * The order matters: the target is not touched until all bytes have been flushed. Each step after
 * creation that fails removes the temporary file and throws.
 */
#include "TYHelpers/AtomicFile.h"

#include <cerrno>
#include <random>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace vlm {

namespace fs = std::filesystem;

void writeFileWhole(const fs::path& file, std::string_view data, const AtomicWrite& how) {
    auto fail = [&](const std::string& what, int err) {
        throw fs::filesystem_error(what, file, std::error_code(err, std::generic_category()));
    };
    fs::path temp;
    if (how.temporary) {
        temp = *how.temporary;
    } else {
        // A bare file name has an empty parent path, which stands for the current folder.
        const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
        std::random_device rd;
        temp = folder / ('.' + file.filename().string() + ".tmp-" + std::to_string(rd()));
    }
    // O_EXCL refuses an existing file, so a leftover at a path chosen by the caller makes the call
    // fail instead of being overwritten.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(how.mode));
    if (fd < 0)
        fail("cannot create temporary file", errno);
    const char* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // Kept at once, because close and unlink may change errno.
            const int err = errno;
            ::close(fd);
            ::unlink(temp.c_str());
            fail("cannot write file", err);
        }
        // write may take fewer bytes than asked, so the loop goes on from where it stopped.
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        fail("cannot flush file", err);
    }
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        fail("cannot flush file", err);
    }
    // rename replaces the target in one step, but only within one file system.
    if (::rename(temp.c_str(), file.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        fail("cannot replace file", err);
    }
}

} // namespace vlm
