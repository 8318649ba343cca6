#include "Velmora/Models/Importer/FileCopier.h"

#include "TYHelpers/FileDigest.h"
#include "TYHelpers/Processors.h"
#include "TYHelpers/RegularFile.h"
#include "Velmora/Models/Importer/FileError.h"
#include "Velmora/Models/Importer/Md5.h"

#include <fmt/format.h>

#include <array>
#include <atomic>
#include <utility>
#include <cerrno>
#include <system_error>
#include <condition_variable>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vlm {

namespace {

constexpr std::size_t kChunk = 8 << 20;
constexpr std::size_t kSlots = 4;
// What a kernel copy hashes at a time: small enough to stay in the processor's cache between read and digest.
constexpr std::size_t kPiece = 1 << 20;
// Direct reads need buffers, offsets and lengths on the device's block boundaries; 4 KiB covers the disks and
// cards we meet.
constexpr std::size_t kAlign = 4096;

struct AlignedFree {
    void operator()(char* p) const { std::free(p); }
};
using AlignedBuffer = std::unique_ptr<char[], AlignedFree>;

// Turns direct transfers on or off for `fd`; false when the file system refuses them.
bool setDirect(int fd, bool on) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0)
        return false;
    return ::fcntl(fd, F_SETFL, on ? (flags | O_DIRECT) : (flags & ~O_DIRECT)) == 0;
}

bool aligned(const void* data, std::size_t length, std::uint64_t offset) {
    return reinterpret_cast<std::uintptr_t>(data) % kAlign == 0 && length % kAlign == 0 && offset % kAlign == 0;
}

struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int release() { return std::exchange(fd, -1); }
};

std::string randomSuffix() {
    thread_local std::mt19937_64 engine{std::random_device{}()};
    return fmt::format("{:016x}", engine());
}

// What the threads of one copy share: a lock, a signal, and why the copy stopped early.
class CopyThreads {
protected:
    // With the lock held.
    bool failedOrCancelled() const { return m_cancelled || m_readErrno || m_writeErrno; }

    void fail(int& slot, int err) {
        std::lock_guard lock(m_mutex);
        if (!slot)
            slot = err;
        m_changed.notify_all();
    }
    void stop(bool& flag) {
        std::lock_guard lock(m_mutex);
        flag = true;
        m_changed.notify_all();
    }

    // Once the threads have ended.
    void throwIfFailed(const std::string& name) const {
        if (m_cancelled)
            throw CancellationError();
        if (m_readErrno)
            throw FileError(fmt::format("Could not read {}: {}", name, std::strerror(m_readErrno)),
                            FileError::readCode(m_readErrno), m_readErrno);
        if (m_writeErrno)
            throw FileError(fmt::format("Could not write {}: {}", name, std::strerror(m_writeErrno)),
                            FileError::writeCode(m_writeErrno), m_writeErrno);
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_cancelled = false;
    int m_readErrno = 0;
    int m_writeErrno = 0;
};

// Reads, hashes and writes in three stages over a ring of buffers, so the digest costs no extra pass. Where the
// plan says so and the file system allows it, reads go straight from the device into the buffers: copying every
// byte out of the page cache cost about as much processor time as the digest, and a card's footage has no use
// in the cache. (Direct writes cost less still but wait for the device on every chunk, which made copies
// slower.) A short last chunk or a refusal is read through the cache.
class Pipeline : CopyThreads {
public:
    Pipeline(int in, int out, bool directReads, const CancellationToken& token) : m_in(in), m_out(out), m_token(token) {
        for (auto& b : m_buffers) {
            b.reset(static_cast<char*>(std::aligned_alloc(kAlign, kChunk)));
            if (!b)
                throw std::bad_alloc();
        }
        m_inDirect = directReads && setDirect(m_in, true);
    }

    // Returns the byte count; throws FileError or CancellationError.
    std::uint64_t run(Md5& md5, const std::string& name) {
        std::jthread reader([this] { readLoop(); });
        std::jthread hasher([this, &md5] { hashLoop(md5); });
        writeLoop();
        reader.join();
        hasher.join();
        throwIfFailed(name);
        return m_total;
    }

private:
    bool stopping() const { return failedOrCancelled(); }

    void readLoop() {
        for (std::size_t chunk = 0;; ++chunk) {
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [&] { return stopping() || chunk - std::min(m_hashed, m_written) < kSlots; });
                if (stopping())
                    return;
            }
            char* buffer = m_buffers[chunk % kSlots].get();
            std::size_t filled = 0;
            while (filled < kChunk) {
                if (m_inDirect && !aligned(buffer + filled, kChunk - filled, chunk * kChunk + filled))
                    m_inDirect = !setDirect(m_in, false);
                ssize_t n = ::read(m_in, buffer + filled, kChunk - filled);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0 && errno == EINVAL && m_inDirect) {
                    m_inDirect = !setDirect(m_in, false);
                    if (!m_inDirect)
                        continue;
                }
                if (n < 0)
                    return fail(m_readErrno, errno);
                if (n == 0)
                    break;
                filled += std::size_t(n);
            }
            std::lock_guard lock(m_mutex);
            m_lengths[chunk % kSlots] = filled;
            if (filled == 0) {
                m_end = chunk;
                m_changed.notify_all();
                return;
            }
            m_read = chunk + 1;
            m_total += filled;
            if (filled < kChunk)
                m_end = chunk + 1;
            m_changed.notify_all();
            if (filled < kChunk)
                return;
        }
    }

    // Waits for chunk `next` to be read; false when the stream ended or the copy stops.
    bool waitFor(std::size_t next) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return stopping() || next < m_read || next >= m_end; });
        return !stopping() && next < m_read;
    }

    void hashLoop(Md5& md5) {
        for (std::size_t chunk = 0; waitFor(chunk); ++chunk) {
            // Side by side with the other copies' chunks.
            Md5Together::shared().update(md5, m_buffers[chunk % kSlots].get(), m_lengths[chunk % kSlots]);
            std::lock_guard lock(m_mutex);
            m_hashed = chunk + 1;
            m_changed.notify_all();
        }
    }

    void writeLoop() {
        for (std::size_t chunk = 0; waitFor(chunk); ++chunk) {
            if (m_token.isCancelled())
                return stop(m_cancelled);
            const char* data = m_buffers[chunk % kSlots].get();
            std::size_t left = m_lengths[chunk % kSlots];
            while (left > 0) {
                ssize_t n = ::write(m_out, data, left);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0)
                    return fail(m_writeErrno, errno);
                data += n;
                left -= std::size_t(n);
            }
            // Start writing this chunk back now, so the final flush finds little left. Not waiting for it: the
            // next chunks (and the next files, copied ahead) are read and hashed while the disk writes.
            ::sync_file_range(m_out, off_t(chunk) * off_t(kChunk), off_t(m_lengths[chunk % kSlots]),
                              SYNC_FILE_RANGE_WRITE);
            std::lock_guard lock(m_mutex);
            m_written = chunk + 1;
            m_changed.notify_all();
        }
        // Let the hasher finish the last chunks before run() reads the digest.
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return stopping() || m_hashed >= m_read; });
    }

    int m_in;
    int m_out;
    const CancellationToken& m_token;
    std::array<AlignedBuffer, kSlots> m_buffers;
    std::array<std::size_t, kSlots> m_lengths{};
    std::size_t m_read = 0;                     // chunks read
    std::size_t m_hashed = 0;                   // chunks hashed
    std::size_t m_written = 0;                  // chunks written
    std::size_t m_end = SIZE_MAX;               // chunk count once the source ended
    std::uint64_t m_total = 0;
    bool m_inDirect = false; // the reader thread's own once it runs
};

// Copies inside the kernel: the bytes go from the source's pages in the cache straight to the copy's, never
// through this process (as cp does), and the copy is hashed from its own pages read back a piece at a time, so
// each piece is still in the processor's cache when the digest takes it. On a virtual machine of two cores an
// import took about half the processor time of reading and writing through buffers of our own.
class KernelCopy : CopyThreads {
public:
    KernelCopy(int in, int out, const CancellationToken& token) : m_in(in), m_out(out), m_token(token) {}

    // The byte count, or nothing when the kernel can't copy between these files (nothing was written then).
    // Throws FileError or CancellationError.
    std::optional<std::uint64_t> run(Md5& md5, const std::string& name) {
        {
            std::jthread copier([this] { copyLoop(); });
            hashLoop(md5);
        }
        if (m_unsupported)
            return std::nullopt;
        throwIfFailed(name);
        return m_copied;
    }

private:
    bool stopping() const { return failedOrCancelled() || m_unsupported; }

    void copyLoop() {
        off_t offset = 0;
        for (;;) {
            if (m_token.isCancelled())
                return stop(m_cancelled);
            {
                std::lock_guard lock(m_mutex);
                if (stopping())
                    return;
            }
            const off_t start = offset;
            const ssize_t n = ::sendfile(m_out, m_in, &offset, kChunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                const int err = errno;
                if (start == 0 && (err == EINVAL || err == ENOSYS || err == EOPNOTSUPP))
                    return stop(m_unsupported);
                return failedAt(start, err);
            }
            if (n == 0)
                return stop(m_ended);
            // Start writing these bytes back now, so the final flush finds little left.
            ::sync_file_range(m_out, start, n, SYNC_FILE_RANGE_WRITE);
            // A copy reads each source once: handing its pages back at once keeps a card's or an old folder's
            // gigabytes from pushing out what this machine uses, and the next reads and writes reuse that memory.
            ::posix_fadvise(m_in, start, n, POSIX_FADV_DONTNEED);
            std::lock_guard lock(m_mutex);
            m_copied = std::uint64_t(offset);
            m_changed.notify_all();
        }
    }

    // The kernel does not say which side failed: out of space is the copy's; otherwise, if the source can't
    // be read where the copy stopped, it is the source's.
    void failedAt(off_t offset, int err) {
        if (err != ENOSPC && err != EDQUOT && err != EFBIG && err != EROFS) {
            char probe;
            if (::pread(m_in, &probe, 1, offset) < 0)
                return fail(m_readErrno, errno);
        }
        fail(m_writeErrno, err);
    }

    void hashLoop(Md5& md5) {
        std::vector<char> piece(kPiece);
        std::uint64_t hashed = 0;
        for (;;) {
            std::uint64_t copied = 0;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [&] { return stopping() || m_ended || m_copied > hashed; });
                if (stopping() || (m_ended && m_copied == hashed))
                    return;
                copied = m_copied;
            }
            while (hashed < copied) {
                const ssize_t n = ::pread(m_out, piece.data(), std::min<std::uint64_t>(kPiece, copied - hashed),
                                          off_t(hashed));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0) {
                    // The copy lost bytes it was just given.
                    fail(m_writeErrno, n < 0 ? errno : EIO);
                    return;
                }
                // Side by side with the other copies' pieces.
                Md5Together::shared().update(md5, piece.data(), std::size_t(n));
                hashed += std::uint64_t(n);
            }
        }
    }

    int m_in;
    int m_out;
    const CancellationToken& m_token;
    std::uint64_t m_copied = 0; // bytes in the copy
    bool m_ended = false;       // the source is copied to its end
    bool m_unsupported = false;
};

void syncFolder(const std::filesystem::path& folder) {
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd >= 0)
        ::fsync(dir.fd);
}

} // namespace

FileCopier::FileCopier(Plan plan)
    : m_plan(plan),
      m_slots(std::make_shared<std::counting_semaphore<>>(std::ptrdiff_t(std::max<std::size_t>(1, plan.atOnce)))) {}

FileCopier::Plan FileCopier::plan(int processors) {
    return {true, processors <= 4, 8};
}

FileCopier::Plan FileCopier::plan() { return plan(usableCpus()); }

std::optional<std::string> FileCopier::md5OfFile(const std::filesystem::path& path) {
    try {
        return filedigest::md5(path, kChunk).hex();
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

bool FileCopier::isSafeFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

FileCopier::Result FileCopier::copy(const std::filesystem::path& source, const std::filesystem::path& folder,
                                    const CancellationToken& token, const BeforeRename& beforeRename) const {
    const std::string name = source.filename().string();
    if (!isSafeFileName(name))
        throw FileError(fmt::format("Could not copy {}: not a file name", source.string()), FileError::readUnknown);
    token.throwIfCancelled();
    // A place among the copies under way, held until this copy ends.
    m_slots->acquire();
    struct Release {
        std::counting_semaphore<>& places;
        ~Release() { places.release(); }
    } release{*m_slots};

    // Never a blocking open: a FIFO under a clip's name would wait for a writer, holding this place for good.
    std::error_code openError;
    auto opened = openRegularFile(source, openError);
    if (!opened) {
        if (openError == notRegularFileError())
            throw FileError(fmt::format("Could not copy {}: not a regular file", name), FileError::readUnknown, EINVAL);
        const int err = openError.value();
        throw FileError(fmt::format("Could not open {}: {}", name, std::strerror(err)), FileError::readCode(err), err);
    }
    Fd in(opened->fd.release());
    const off_t sourceSize = off_t(opened->size);
    ::posix_fadvise(in.fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    const std::filesystem::path destination = folder / name;
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(destination, ec)))
        throw FileError(fmt::format("Could not copy {}: a file of that name is already in the import folder", name),
                        FileError::writeFileExists, EEXIST);

    std::filesystem::path temporary;
    int outFd = -1;
    for (int attempt = 0; attempt < 8 && outFd < 0; ++attempt) {
        temporary = folder / (std::string(temporaryPrefix) + randomSuffix() + ".partial");
        outFd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (outFd < 0 && errno != EEXIST)
            break;
    }
    if (outFd < 0) {
        const int err = errno;
        throw FileError(fmt::format("Could not create a copy of {}: {}", name, std::strerror(err)),
                        FileError::writeCode(err), err);
    }
    Fd out(outFd);
    bool keep = false;
    struct RemoveTemporary {
        const std::filesystem::path& path;
        const bool& keep;
        ~RemoveTemporary() {
            if (!keep)
                ::unlink(path.c_str());
        }
    } removeTemporary{temporary, keep};

    if (sourceSize > 0)
        ::posix_fallocate(out.fd, 0, sourceSize); // best effort: a full disk shows early

    Md5 md5;
    std::optional<std::uint64_t> copied;
    if (m_plan.kernelCopies)
        copied = KernelCopy(in.fd, out.fd, token).run(md5, name);
    if (!copied) {
        Pipeline pipeline(in.fd, out.fd, m_plan.directReads, token);
        copied = pipeline.run(md5, name);
    }
    const std::uint64_t bytes = *copied;
    // A short file after fallocate keeps its written length only.
    if (::ftruncate(out.fd, off_t(bytes)) != 0 || ::fdatasync(out.fd) != 0 || ::close(out.release()) != 0) {
        const int err = errno;
        throw FileError(fmt::format("Could not write {}: {}", name, std::strerror(err)), FileError::writeCode(err),
                        err);
    }
    token.throwIfCancelled();
    Result result{destination, md5.hex(), bytes};
    if (beforeRename)
        beforeRename(result);

    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) != 0) {
        int err = errno;
        if (err == EINVAL || err == ENOSYS) {
            // File systems without no-replace renames: a hard link fails the same way on an existing name.
            err = ::link(temporary.c_str(), destination.c_str()) == 0 ? 0 : errno;
        }
        if (err)
            throw FileError(err == EEXIST
                                ? fmt::format("Could not copy {}: a file of that name is already in the import folder",
                                              name)
                                : fmt::format("Could not write {}: {}", name, std::strerror(err)),
                            FileError::writeCode(err), err);
    } else {
        keep = true;
    }
    syncFolder(folder);
    return result;
}

} // namespace vlm
