/*
 * Appends log lines to time-stamped files. Each write goes through openCurrent(), which keeps the
 * open file, picks up the newest one on disk or has LogFileManager create one, so files open
 * lazily and a roll-over merely closes the current one. File names are the only record of creation
 * times: fileName() writes them, creationTime() reads them back, and sorting, ageing and deletion
 * rest on that. Old files are deleted when a new one is created, not while one grows. The private
 * helpers of the logger rely on their caller for the lock.
 */
#include "Tessaly/RollingFileLogger.h"

#include "TYHelpers/Bundle.h"
#include "TYHelpers/DateHelpers.h"

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vlm {

namespace fs = std::filesystem;

namespace {

// The framework's own errors go straight to standard error: logging them would recurse.
void report(const std::string& text) { std::fprintf(stderr, "RollingFileLogger: %s\n", text.c_str()); }

// Ten characters of date, two dashes and twelve of time: 10 + 2 + 12 = 24.
constexpr std::size_t kStampLength = 24; // yyyy-MM-dd--HH-mm-ss-SSS

} // namespace

LogFileManager::LogFileManager(fs::path folder, std::string filePrefix)
    : m_folder(std::move(folder)), m_prefix(std::move(filePrefix)) {}

fs::path LogFileManager::defaultFolder() {
    fs::path base;
    // An unset, empty or relative value falls back to the home folder; a relative one would tie
    // the log folder to the working directory.
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg && fs::path(xdg).is_absolute())
        base = xdg;
    else
        base = homeFolder() / ".local" / "state";
    return base / processName();
}

std::string LogFileManager::fileName(Clock::TimePoint created) const {
    // Rounding down, not towards zero, keeps the millisecond part within 0 to 999 even before
    // 1970: -1 ms becomes second -1 plus 999 ms.
    auto ms = std::chrono::floor<std::chrono::milliseconds>(created);
    auto secs = std::chrono::floor<std::chrono::seconds>(ms);
    std::time_t t = std::chrono::system_clock::to_time_t(secs);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d--%02d-%02d-%02d-%03d", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>((ms - secs).count()));
    return m_prefix + " " + stamp + ".log";
}

std::optional<Clock::TimePoint> LogFileManager::creationTime(const std::string& name) const {
    const std::string head = m_prefix + " ";
    // The length must match exactly (the 4 is ".log"), which also guarantees that the substr below
    // stays within the name.
    if (name.size() != head.size() + kStampLength + 4 || !name.starts_with(head) || !name.ends_with(".log"))
        return std::nullopt;
    std::string stamp = name.substr(head.size(), kStampLength);
    int y, mo, d, h, mi, s, msec;
    char tail;
    // The closing %c catches left-over text: a stamp with anything after the milliseconds yields 8
    // conversions instead of 7 and is refused.
    if (std::sscanf(stamp.c_str(), "%4d-%2d-%2d--%2d-%2d-%2d-%3d%c", &y, &mo, &d, &h, &mi, &s, &msec, &tail) != 7)
        return std::nullopt;
    return utcDate(y, mo, d, h, mi, s) + std::chrono::milliseconds(msec);
}

std::vector<LogFileManager::LogFile> LogFileManager::sortedLogFiles() const {
    std::vector<LogFile> files;
    std::error_code ec;
    // A missing or unreadable folder sets ec and gives an empty list, not an exception.
    for (fs::directory_iterator it(m_folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code fileError;
        if (!it->is_regular_file(fileError))
            continue;
        auto created = creationTime(it->path().filename().string());
        if (!created)
            continue;
        // A file whose size cannot be read is still listed, counted as 0 bytes.
        auto size = it->file_size(fileError);
        files.push_back({it->path(), *created, fileError ? 0 : size});
    }
    std::sort(files.begin(), files.end(), [](const LogFile& a, const LogFile& b) {
        return a.created != b.created ? a.created > b.created : a.path.filename() > b.path.filename();
    });
    return files;
}

std::optional<LogFileManager::LogFile> LogFileManager::createNewLogFile(Clock::TimePoint now) {
    std::error_code ec;
    fs::create_directories(m_folder, ec);
    if (ec) {
        report("could not create the log folder " + m_folder.string() + ": " + ec.message());
        return std::nullopt;
    }
    // A name already taken (several files within one millisecond) moves on to the next millisecond, so
    // names stay unique and in creation order.
    auto created = std::chrono::floor<std::chrono::milliseconds>(now);
    for (int attempt = 0; attempt < 1000; ++attempt, created += std::chrono::milliseconds(1)) {
        fs::path path = m_folder / fileName(created);
        // Lines name folders, drives and the dropzone: for the user's eyes only.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            report("could not create the log file " + path.string() + ": " + std::strerror(errno));
            return std::nullopt;
        }
        ::close(fd);
        // Runs after the creation, so the new file already counts towards the limits.
        deleteOldFiles(path);
        return LogFile{path, created, 0};
    }
    report("could not find a free log file name in " + m_folder.string());
    return std::nullopt;
}

void LogFileManager::deleteOldFiles(const fs::path& current) {
    auto files = sortedLogFiles();
    // The current file always stays and counts first.
    auto it = std::find_if(files.begin(), files.end(), [&](const LogFile& f) { return f.path == current; });
    // Moves the current file to the front and leaves the others newest first: A, B, current, C
    // becomes current, A, B, C.
    if (it != files.end())
        std::rotate(files.begin(), it, it + 1);
    std::uintmax_t total = 0;
    unsigned kept = 0;
    for (const auto& file : files) {
        bool isCurrent = file.path == current;
        // Example with a total of 20 MiB: behind an empty current file, sizes of 8, 8, 6 and 1 MiB
        // keep the first two (16 MiB). The 6 would make 22 and is deleted, and the 1 goes too
        // although it would fit.
        if (isCurrent || (kept < m_maximumNumberOfFiles && total + file.size <= m_maximumTotalSize)) {
            ++kept;
            total += file.size;
            continue;
        }
        // Once one file does not fit, no older one is kept either.
        kept = m_maximumNumberOfFiles;
        std::error_code ec;
        fs::remove(file.path, ec);
        if (ec)
            report("could not delete the old log file " + file.path.string() + ": " + ec.message());
    }
}

RollingFileLogger::RollingFileLogger(LogFileManager fileManager, std::shared_ptr<Clock> clock)
    : m_files(std::move(fileManager)), m_clock(std::move(clock)) {}

// The mirror is set to -1 before its descriptor closes, so a handler that loads it afterwards does
// not get a closed number. No lock is taken: no other thread may still be using the logger.
RollingFileLogger::~RollingFileLogger() {
    closeCurrent();
    if (m_mirror)
        m_mirror->store(-1);
    if (m_mirrorFd >= 0)
        ::close(m_mirrorFd);
}

void RollingFileLogger::setRollingFrequency(Clock::Duration d) {
    std::lock_guard lock(m_mutex);
    m_rollingFrequency = d;
}

void RollingFileLogger::setMaximumFileSize(std::uintmax_t bytes) {
    std::lock_guard lock(m_mutex);
    m_maximumFileSize = bytes;
}

// Both limits are inclusive: a file exactly 86400 s old is due at the default frequency. A
// creation time ahead of the clock gives a negative age, so only the size can then make the file
// due.
bool RollingFileLogger::isDue(const LogFileManager::LogFile& file, Clock::TimePoint now) const {
    return now - file.created >= m_rollingFrequency || file.size >= m_maximumFileSize;
}

// Harmless when nothing is open. The mirrored copy stays open on purpose; updateMirror() replaces
// it when the next file opens.
void RollingFileLogger::closeCurrent() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_current.reset();
}

// On true, m_fd and m_current both describe an open file; on false both are empty, so the next
// call starts over.
bool RollingFileLogger::openCurrent() {
    const auto now = m_clock->now();
    if (m_current && !isDue(*m_current, now))
        return true;
    closeCurrent();
    std::optional<LogFileManager::LogFile> file;
    // A new process goes on with the newest file while it is within the limits.
    auto existing = m_files.sortedLogFiles();
    // Without m_startNewFile, a file closed by rollLogFile() while still within its limits would
    // be picked up again here.
    if (!m_startNewFile && !existing.empty() && !isDue(existing.front(), now))
        file = existing.front();
    else
        file = m_files.createNewLogFile(now);
    if (!file)
        return false;
    // O_APPEND puts each write at the end of the file, even if another process writes to the same
    // one.
    int fd = ::open(file->path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) {
        report("could not open the log file " + file->path.string() + ": " + std::strerror(errno));
        return false;
    }
    // Files of older versions were readable by all.
    if (::fchmod(fd, 0600) != 0)
        report("could not restrict the log file " + file->path.string() + ": " + std::strerror(errno));
    m_fd = fd;
    // Duplicates m_fd, so it has to follow the assignment.
    updateMirror();
    m_current = file;
    // Cleared only after a successful open, so a failed attempt does not cancel the requested
    // roll-over.
    m_startNewFile = false;
    return true;
}

std::optional<fs::path> RollingFileLogger::currentLogFile() {
    std::lock_guard lock(m_mutex);
    if (!openCurrent())
        return std::nullopt;
    return m_current->path;
}

// Creates nothing itself, so several calls with no line between them lead to one new file.
void RollingFileLogger::rollLogFile() {
    std::lock_guard lock(m_mutex);
    closeCurrent();
    m_startNewFile = true;
}

void RollingFileLogger::mirrorDescriptor(std::atomic<int>* mirror) {
    std::lock_guard lock(m_mutex);
    m_mirror = mirror;
    // With no file open yet, openCurrent() fills the mirror later.
    if (m_fd >= 0)
        updateMirror();
}

void RollingFileLogger::updateMirror() {
    if (!m_mirror)
        return;
    // A copy of its own: the file's descriptor closes at a roll-over, and the next one opens only with the next
    // line.
    const int copy = ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
    // The new copy is published before the old one closes, so the mirror does not go on holding a
    // closed number. If the duplication fails, -1 is published.
    m_mirror->store(copy);
    if (m_mirrorFd >= 0)
        ::close(m_mirrorFd);
    m_mirrorFd = copy;
}

void RollingFileLogger::write(const log::Message& message) {
    std::string line = formatted(message);
    if (line.empty())
        return;
    if (line.back() != '\n')
        line += '\n';
    std::lock_guard lock(m_mutex);
    if (!openCurrent())
        return;
    std::size_t written = 0;
    // A write may take only part of the line, so the loop continues from where it stopped; an
    // interrupted call is simply repeated.
    while (written < line.size()) {
        ssize_t n = ::write(m_fd, line.data() + written, line.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            report("could not write to " + m_current->path.string() + ": " + std::strerror(errno));
            // The rest of this line is dropped, and the next line goes through a fresh open.
            closeCurrent();
            return;
        }
        written += static_cast<std::size_t>(n);
    }
    // The size starts from the one on disk and is counted on from here, which saves a file query
    // per line. The limit is checked after the line, so a line is never split between files: a 3
    // MiB line goes whole into one file.
    m_current->size += written;
    if (m_current->size >= m_maximumFileSize)
        closeCurrent();
}

} // namespace vlm
