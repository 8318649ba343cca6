// Copies one source file into an import folder without ever risking footage: the bytes go to a hidden
// temporary file in the folder, are flushed to disk and only then renamed to the source's name (never over an
// existing file). A failed or cancelled copy removes its temporary file; the source is only read. The MD5 of
// the bytes written is computed on the way. Blocking: call it off the main thread.
#pragma once

#include "TYHelpers/Cancellation.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <semaphore>
#include <string>

namespace vlm {

class FileCopier {
public:
    struct Result {
        std::filesystem::path path; // the copy, named like the source
        std::string md5;            // lower-case hex digest of the content
        std::uint64_t bytes = 0;
    };

    virtual ~FileCopier() = default;

    // Called with the finished, flushed copy just before it takes its name, so whatever records it (the
    // checksum list) is on disk first; an exception from it fails the copy.
    using BeforeRename = std::function<void(const Result&)>;

    // Throws FileError (the copy failed; nothing is left behind) or CancellationError. When the final rename
    // fails after beforeRename ran, the caller undoes what it recorded.
    virtual Result copy(const std::filesystem::path& source, const std::filesystem::path& folder,
                        const CancellationToken& token = {}, const BeforeRename& beforeRename = {}) const;

    // How copies run on a machine of `processors`. Copies go through the kernel where the file systems allow
    // it (as cp does): the bytes never pass through this process, and the digest reads the copy back from the
    // cache a piece at a time. Eight copies are under way at once: their digests share the lanes of one hasher
    // (see Md5Together), so more streams cost less processor time per byte. Where the kernel can't copy, the
    // copier reads and writes through buffers of its own; with few processors it then reads straight from the
    // device (copying every byte out of the page cache costs about what the digest does), with time to spare
    // through the cache (its read-ahead keeps the disk busier).
    struct Plan {
        bool kernelCopies = true;
        bool directReads = true;
        std::size_t atOnce = 8;
    };
    static Plan plan(int processors);
    static Plan plan(); // for the processors this process may use

    FileCopier() : FileCopier(plan()) {}
    // Copies by one copier, from whatever threads, are under way at most `plan.atOnce` at a time; more wait.
    explicit FileCopier(Plan plan);
    const Plan& copyPlan() const { return m_plan; }

    // The lower-case hex MD5 of a file's content (to check a copy against its original); nothing when unreadable.
    static std::optional<std::string> md5OfFile(const std::filesystem::path& path);

    // Whether a name read from disk or a record can be used as one path component.
    static bool isSafeFileName(const std::string& name);
    // The prefix of temporary copies; hidden, so listings of an import folder skip them.
    static constexpr const char* temporaryPrefix = ".vlm-copy-";

private:
    Plan m_plan;
    std::shared_ptr<std::counting_semaphore<>> m_slots; // shared by copies of this copier
};

using FileCopierRef = std::shared_ptr<const FileCopier>;

struct FileCopierKey {
    using Value = FileCopierRef;
    static Value liveValue() { return std::make_shared<FileCopier>(); }
    static Value previewValue() { return liveValue(); }
    static Value testValue() { return liveValue(); }
};

} // namespace vlm
