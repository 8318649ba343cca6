/*
 * Turns a media file into the path of its JSON cache file, loads such a file back into a record,
 * and thins out the folder when it fills up. A content key is hashed from bytes, size or location,
 * and keyFor joins it with the fingerprint and the version to form a path. Loading and removal
 * post a job to m_queue and await it in a coroutine, while purgeInBackground posts its job and
 * returns at once. A load goes through readCacheFile and then the record's fromJson; an absent,
 * oversized or undecodable file ends as a null pointer, so the caller sees a miss and not an
 * exception.
 */
#include "AnalyserCache/AnalysisFileCache.h"

#include "AnalysisResults/ClipAnalysis.h"
#include "AnalysisResults/FrameAnalysis.h"
#include "Platform/Log/Log.h"
#include "TYHelpers/DataHelpers.h"
#include "TYHelpers/FastJSON.h"
#include "VLMHelpers/FilePath.h"

#include <QCryptographicHash>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace vlm {

namespace {

// The size goes into the keys as decimal text, so a file of 3 bytes adds "3". An unreadable size
// becomes "0", so a missing file and an empty one at the same location get the same key.
std::string sizeText(const std::filesystem::path& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? std::string("0") : std::to_string(size);
}

// Up to `length` bytes from the start; none at the end of the file or when opening or reading fails (logged).
std::optional<QByteArray> readFirstNBytes(const std::filesystem::path& path, std::size_t length) {
    // O_CLOEXEC keeps the descriptor from being inherited by a program started while the read is
    // going on.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        VLM_LOGE(std::string("Failed to open or read from file: ") + std::strerror(errno));
        return std::nullopt;
    }
    QByteArray bytes(qsizetype(length), Qt::Uninitialized);
    std::size_t got = 0;
    // One read may return fewer bytes than asked for. The loop fills the buffer up to `length` or
    // the end of the file, because a key hashed from a shorter piece would not match the next
    // time.
    while (got < length) {
        const auto n = ::read(fd, bytes.data() + got, length - got);
        // A signal that interrupts the read is no failure; the same request is simply repeated.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // close can overwrite errno, so the code is saved first for the message.
            const int code = errno;
            ::close(fd);
            VLM_LOGE(std::string("Failed to open or read from file: ") + std::strerror(code));
            return std::nullopt;
        }
        if (n == 0)
            break;
        got += std::size_t(n);
    }
    ::close(fd);
    if (got == 0)
        return std::nullopt;
    // A file shorter than `length` leaves the end of the buffer uninitialised; without the cut
    // those bytes would be hashed too and the key would change from run to run.
    bytes.truncate(qsizetype(got));
    return bytes;
}

std::string md5Of(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toStdString();
}

// Sort key of the purge, in nanoseconds since the epoch: the smaller value is the older file and
// goes first.
struct Age {
    std::int64_t created; // the earliest possible time where the file system keeps none
    std::int64_t modified;
    bool operator<(const Age& other) const {
        return created != other.created ? created < other.created : modified < other.modified;
    }
};

// Creation times come from a coarse kernel clock: files made in one tick tie, and the modification time
// orders them.
Age ageOf(const std::filesystem::path& path) {
    struct statx info {};
    // A link is dated by itself, not by its target. When the call fails both times are the
    // minimum, so such an entry sorts as the oldest.
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &info) != 0)
        return {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::min()};
    const auto nanoseconds = [](const statx_timestamp& t) { return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
    // stx_mask tells which fields the file system really filled in. Without a creation time all
    // files tie on the minimum and the modification time alone decides.
    return {(info.stx_mask & STATX_BTIME) ? nanoseconds(info.stx_btime) : std::numeric_limits<std::int64_t>::min(),
            nanoseconds(info.stx_mtime)};
}

} // namespace

AnalysisFileCache::AnalysisFileCache(std::filesystem::path cacheFolder, std::string fingerprint, Limits limits)
    : m_cacheFolder(std::move(cacheFolder)), m_fingerprint(std::move(fingerprint)), m_limits(limits) {
    createCacheFolder();
}

void AnalysisFileCache::createCacheFolder() {
    std::error_code error;
    std::filesystem::create_directories(m_cacheFolder, error);
    // A failure does not stop construction; later lookups then find no file and report a miss.
    if (error || !std::filesystem::is_directory(m_cacheFolder, error))
        VLM_LOGE("Failed to create cache folder");
}

std::string AnalysisFileCache::urlText(const std::filesystem::path& path) {
    // A relative path is completed from the current directory, but ".." and links are not
    // resolved, so two spellings of one location give two different texts and thus two keys.
    return QUrl::fromLocalFile(QString::fromStdString(std::filesystem::absolute(path).string()))
        .toString(QUrl::FullyEncoded)
        .toStdString();
}

std::string AnalysisFileCache::videoContentKey(const std::filesystem::path& video, std::size_t firstBytes) {
    const auto size = sizeText(video);
    // The size tells apart videos that agree in their first `firstBytes` bytes but differ in
    // length. Name and folder are left out, so a moved or renamed video keeps its key.
    if (auto bytes = readFirstNBytes(video, firstBytes))
        return md5Of(*bytes + QByteArray::fromStdString(size));
    return md5Of(QByteArray::fromStdString(urlText(video) + size));
}

std::string AnalysisFileCache::imageContentKey(const std::filesystem::path& image) {
    // No image bytes are read: an edit that keeps both the path and the byte count keeps the key.
    return md5Of(QByteArray::fromStdString(urlText(image) + sizeText(image)));
}

FileCacheKey AnalysisFileCache::keyFor(const std::string& contentKey) const {
    // A new version number changes every name, so files of the former version are no longer looked
    // up and stay in the folder until a purge takes them.
    return FileCacheKey{m_cacheFolder / (m_fingerprint + "." + contentKey + "." + std::to_string(version) + ".json")};
}

FileCacheKey AnalysisFileCache::cacheKeyForVideo(const std::filesystem::path& video) const {
    return keyFor(videoContentKey(video));
}

FileCacheKey AnalysisFileCache::cacheKeyForImage(const std::filesystem::path& image) const {
    return keyFor(imageContentKey(image));
}

std::optional<std::string> AnalysisFileCache::readCacheFile(const std::filesystem::path& file) const {
    std::error_code error;
    if (!std::filesystem::exists(file, error))
        return std::nullopt;
    // Opening something like a named pipe could block the queue for good, so only regular files,
    // or links to them, go on.
    if (!std::filesystem::is_regular_file(file, error))
        return std::nullopt;
    const auto size = std::filesystem::file_size(file, error);
    if (error)
        return std::nullopt;
    // Checked before reading, so an oversized file never gets into memory. A file of exactly the
    // limit still passes.
    if (size > maxCacheFileBytes) {
        VLM_LOGE("Failed to decode ClipAnalysis: the file is larger than " + std::to_string(maxCacheFileBytes) + " bytes");
        return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    // The extra parentheses around the first iterator are needed: without them the line would
    // declare a function.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::nullopt;
    // An empty file gives an empty string, not none, so it fails in the parser and is logged as
    // damaged.
    return text;
}

template <class Record>
QCoro::Task<std::shared_ptr<const Record>> AnalysisFileCache::cachedRecord(FileCacheKey key) {
    // The job may run after the caller has moved on, so it holds its own copy of the key.
    auto task = m_queue.run([this, key]() -> std::shared_ptr<const Record> {
        auto text = readCacheFile(key.path);
        if (!text)
            return nullptr;
        try {
            return std::make_shared<Record>(Record::fromJson(json::parseFast(*text)));
        } catch (const std::exception& e) {
            // One message for both record kinds.
            VLM_LOGE(std::string("Failed to decode ClipAnalysis: ") + e.what());
            return nullptr;
        }
    });
    co_return co_await std::move(task);
}

QCoro::Task<std::shared_ptr<const ClipAnalysis>> AnalysisFileCache::cachedAnalysisForVideo(FileCacheKey key) {
    // The template is defined in this source file, so code elsewhere reaches it through these two
    // plain methods.
    return cachedRecord<ClipAnalysis>(std::move(key));
}

QCoro::Task<std::shared_ptr<const FrameAnalysis>> AnalysisFileCache::cachedAnalysisForImage(FileCacheKey key) {
    return cachedRecord<FrameAnalysis>(std::move(key));
}

QCoro::Task<void> AnalysisFileCache::remove(FileCacheKey key) {
    auto task = m_queue.run([this, key] {
        // Only names this cache made: the key's file directly inside the cache folder.
        if (key.path.parent_path() != m_cacheFolder)
            return;
        std::error_code error;
        // symlink_status looks at the link itself, so a link whose target is gone still counts as
        // present and is removed.
        if (std::filesystem::exists(std::filesystem::symlink_status(key.path, error)))
            std::filesystem::remove(key.path, error);
    });
    co_await std::move(task);
}

void AnalysisFileCache::purgeInBackground() {
    m_queue.async([this] { purgeIfNeeded(); });
}

void AnalysisFileCache::purgeIfNeeded() {
    const auto entries = lsUnsorted(m_cacheFolder);
    // With the default limits, 10,000 entries shrink to 9,900, so the next purge is due after 100
    // more.
    if (entries.size() < m_limits.maxFileCount)
        return;
    struct Candidate {
        std::filesystem::path path;
        Age age;
    };
    // Each age is read once, before sorting, so the comparisons see fixed values and make no
    // system calls.
    std::vector<Candidate> files;
    for (const auto& entry : entries) {
        // The listing names children of the folder; anything else is never ours to delete.
        if (entry.parent_path() != m_cacheFolder || entry.filename().empty() || entry.filename() == "..")
            continue;
        std::error_code error;
        // A link to a folder has the type of a link here, so it can be deleted while a real folder
        // is skipped. An entry that vanished since the listing is skipped too.
        const auto status = std::filesystem::symlink_status(entry, error);
        if (error || status.type() == std::filesystem::file_type::directory ||
            status.type() == std::filesystem::file_type::not_found)
            continue;
        files.push_back({entry, ageOf(entry)});
    }
    std::stable_sort(files.begin(), files.end(), [](const Candidate& a, const Candidate& b) { return a.age < b.age; });
    // The folder may hold fewer deletable files than `purgeSize`, for example when many entries
    // are subfolders.
    const auto count = std::min(files.size(), m_limits.purgeSize);
    for (std::size_t i = 0; i < count; ++i) {
        std::error_code error;
        // A file that cannot be deleted still uses up its turn; no younger file is taken in its
        // place.
        if (std::filesystem::exists(std::filesystem::symlink_status(files[i].path, error)))
            std::filesystem::remove(files[i].path, error);
    }
}

} // namespace vlm
