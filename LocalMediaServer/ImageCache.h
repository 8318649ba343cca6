// Images scaled to the width a viewer asks for (rounded up to a few steps), kept on disk (one file per source path,
// width and source file as it is on disk, named by the key's MD5) so a repeated request is one file read. A photo
// made again under its name is another file on disk: it is never answered with the old one's copies, and those
// go when the new one is first scaled (copies of a file the cache no longer knows the width of are left to the
// purge, oldest first). A width at or above the picture's own is the picture itself and keeps no file (any LAN
// peer may ask any width); the folder is bounded in files and in bytes. Files are written under a temporary name
// and renamed; a cached file that is cut short is made again from its source. Answers are open files, sent from
// disk: a peer that reads slowly holds a descriptor, never a copy of a photo. Each width is made once, on the
// cache's own few threads (requests for a width in making wait for it), and only so many widths wait to be
// made: many viewers asking many widths cannot hold the server's threads nor its memory. Any thread.
#pragma once

#include "TYHelpers/RegularFile.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vlm {

class ImageCache {
public:
    class Fail : public std::runtime_error {
    public:
        enum class Case { dataIsNotImage, unableToResize, busy };
        explicit Fail(Case c);
        Case failCase() const { return m_case; }

    private:
        Case m_case;
    };

    static constexpr std::size_t maxFileCount = 500;
    static constexpr std::size_t purgeSize = 100;
    // Bytes the folder holds at most: 500 copies of 1 MB, a copy about 3,000 px wide at quality 0.5, wider than
    // the screens viewers ask for (their copies are a few hundred kB), so in use the count rule acts first. What
    // stops here are copies of large photos at their widest steps (several MB each), well before they take a
    // noticeable part of the 10 GB the imports keep free. A purge for bytes goes down to four fifths of it, as the
    // count rule goes down by a fifth.
    static constexpr std::uint64_t maxBytes = 500'000'000;
    static constexpr unsigned scalingThreads = 2;
    // Widths queued or in making at once; a request for one more fails (busy) until one is made.
    static constexpr std::size_t maxWidthsInMaking = 32;

    // Makes the scaled copy's bytes from the source's (resize; tests give a slow one).
    using Scale = std::function<std::vector<std::uint8_t>(const std::vector<std::uint8_t>& data, std::int64_t width)>;

    // `byteBound`: maxBytes but in tests.
    explicit ImageCache(std::filesystem::path cachePath, Scale scale = {}, std::uint64_t byteBound = maxBytes);
    // Waits for the widths in making; those queued are dropped without an answer.
    ~ImageCache();
    ImageCache(const ImageCache&) = delete;
    ImageCache& operator=(const ImageCache&) = delete;

    // The picture to send for `source` (opened from `path`, the cache's key) at the width's step: the source
    // itself without a usable width or at a step at or above its own width, else the cached file (made on a
    // miss; the source when the copy cannot be kept). Throws std::system_error for a source that cannot be read and Fail for one that cannot be scaled.
    RegularFile imageFile(const std::filesystem::path& path, RegularFile source, const std::optional<std::string>& width);
    // The same, answered through `done` with the file or the failure: at once on this thread when nothing is to
    // be made, else on a scaling thread once the width is made. Fails with Fail busy when too many widths wait.
    using Done = std::function<void(std::optional<RegularFile> file, std::exception_ptr failure)>;
    void imageFile(const std::filesystem::path& path, RegularFile source, const std::optional<std::string>& width,
                   Done done);
    static std::vector<std::uint8_t> resize(const std::vector<std::uint8_t>& data, std::int64_t width);
    void cache(const std::vector<std::uint8_t>& data, const std::filesystem::path& path, std::int64_t width,
               const FileIdentity& source);
    void purgeIfNeeded();

    // The cached copy of the source at `path`, as it is on disk (`source`), at `width`.
    std::filesystem::path fileFor(const std::filesystem::path& path, std::int64_t width, const FileIdentity& source) const;
    // "+0800" and "800" read alike; anything but an optional sign and digits that fit 64 bits is none.
    static std::optional<std::int64_t> parseWidth(const std::string& text);
    // The smallest of 8, 12, 16, 24, 32, 48, ... (powers of two and halfway between) at least as wide; widths
    // below 1 as they are.
    static std::int64_t widthStep(std::int64_t width);

    // Requests waiting for a width that another one is making.
    std::size_t waiting() const;

private:
    struct Waiter {
        std::shared_ptr<RegularFile> source;
        Done done;
    };
    struct Making {
        std::filesystem::path path;
        FileIdentity source;
        std::int64_t width = 0;
        std::vector<Waiter> waiters; // the first one's source is scaled
    };
    // A picture's width, known from an earlier read of the same file (by identity on disk).
    struct KnownWidth {
        FileIdentity file;
        std::int64_t width = 0;
    };
    // Whether `source` is known to be at most `width` wide.
    bool knownNarrower(const std::filesystem::path& path, const FileIdentity& source, std::int64_t width) const;
    // Remembers the source's width; the copies of a file it replaced under the same path are removed.
    void rememberWidth(const std::filesystem::path& path, const FileIdentity& source, std::int64_t width);
    std::optional<RegularFile> cachedFile(const std::filesystem::path& file) const;
    void scaleWidths();
    void make(const std::string& key);

    std::filesystem::path m_cachePath;
    Scale m_scale;
    std::uint64_t m_maxBytes;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::map<std::string, Making> m_making; // by cache file
    std::deque<std::string> m_queue;        // widths not yet started
    std::size_t m_waiting = 0;
    // By source path; at most maxFileCount, forgotten all at once when full (a forgotten width is read again).
    std::map<std::string, KnownWidth> m_widths;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

} // namespace vlm
