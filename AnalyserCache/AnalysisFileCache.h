// The analysis cache: one JSON file per analysed media file in one folder, named by the model fingerprint, the
// file's content key and the cache version. The vision service writes the files (atomically, to the path the
// provider names); this class names them, reads them back and purges the oldest once the folder is full.
// Reads, removals and the purge run one at a time on the cache's own queue; the keys are computed by the caller.
#pragma once

#include "TYHelpers/SerialQueue.h"

#include <QCoroTask>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace vlm {

class ClipAnalysis;
struct FrameAnalysis;

// The full path of one cache file; equal keys name the same file (and share one turn in the provider).
struct FileCacheKey {
    std::filesystem::path path;
    bool operator==(const FileCacheKey& other) const { return path.native() == other.path.native(); }
    bool operator<(const FileCacheKey& other) const { return path.native() < other.path.native(); }
};

struct AnalysisCacheLimits {
    std::size_t maxFileCount = 10'000; // the purge starts at this many entries
    std::size_t purgeSize = 100;       // files deleted by one purge
};

class AnalysisFileCache {
public:
    using Limits = AnalysisCacheLimits;
    static constexpr int version = 2;
    static constexpr std::size_t videoKeyBytes = 1'000'000;
    // Larger cache files are not decoded (an analysis of an hour of footage is a few megabytes).
    static constexpr std::uintmax_t maxCacheFileBytes = 256ull * 1024 * 1024;

    // Creates the folder (logged once when that fails).
    AnalysisFileCache(std::filesystem::path cacheFolder, std::string fingerprint, Limits limits = Limits());
    AnalysisFileCache(const AnalysisFileCache&) = delete;
    AnalysisFileCache& operator=(const AnalysisFileCache&) = delete;

    const std::filesystem::path& cacheFolder() const { return m_cacheFolder; }
    const std::string& fingerprint() const { return m_fingerprint; }
    const Limits& limits() const { return m_limits; }

    // Any thread. A video is keyed by its first 1,000,000 bytes and its size (its location when unreadable),
    // an image by its location and size.
    FileCacheKey cacheKeyForVideo(const std::filesystem::path& video) const;
    FileCacheKey cacheKeyForImage(const std::filesystem::path& image) const;

    // None when there is no file or it does not decode (logged; the file stays until it is replaced).
    QCoro::Task<std::shared_ptr<const ClipAnalysis>> cachedAnalysisForVideo(FileCacheKey key);
    QCoro::Task<std::shared_ptr<const FrameAnalysis>> cachedAnalysisForImage(FileCacheKey key);
    // Deletes the key's file when there is one; failures are ignored.
    QCoro::Task<void> remove(FileCacheKey key);
    // Fire and forget: queued behind the reads.
    void purgeInBackground();
    // Deletes the `purgeSize` oldest files (by creation time) once the folder holds `maxFileCount` entries.
    // Only plain entries directly inside the cache folder are deleted; folders count but stay.
    void purgeIfNeeded();

    // The content keys themselves (32 lower-case hex digits).
    static std::string videoContentKey(const std::filesystem::path& video, std::size_t firstBytes = videoKeyBytes);
    static std::string imageContentKey(const std::filesystem::path& image);
    // "file://" and the percent-encoded absolute path.
    static std::string urlText(const std::filesystem::path& path);

private:
    FileCacheKey keyFor(const std::string& contentKey) const;
    template <class Record>
    QCoro::Task<std::shared_ptr<const Record>> cachedRecord(FileCacheKey key);
    void createCacheFolder();
    std::optional<std::string> readCacheFile(const std::filesystem::path& file) const;

    std::filesystem::path m_cacheFolder;
    std::string m_fingerprint;
    Limits m_limits;
    // Last member: its destructor finishes queued work while the rest still lives.
    SerialQueue m_queue{"AnalysisFileCache"};
};

} // namespace vlm
