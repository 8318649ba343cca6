// The rolling-file logger: appends formatted lines to "<prefix> yyyy-MM-dd--HH-mm-ss-SSS.log" files (UTC
// creation time) in one folder, starts a new file when the current one reaches its age or size limit, and
// then keeps only the newest files within the count and total-size limits. Time comes from the injected
// clock. Lines are written unbuffered, so a line that returned is on disk. Files are readable and writable by
// their owner only (mode 0600). Thread-safe.
#pragma once

#include "Platform/Log/Log.h"
#include "TYHelpers/Clock.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vlm {

class LogFileManager {
public:
    static constexpr unsigned defaultMaximumNumberOfFiles = 9;
    static constexpr std::uintmax_t defaultMaximumTotalSize = 20 * 1024 * 1024;

    struct LogFile {
        std::filesystem::path path;
        Clock::TimePoint created;
        std::uintmax_t size = 0;
    };

    LogFileManager(std::filesystem::path folder, std::string filePrefix);

    // $XDG_STATE_HOME (or ~/.local/state) / <process name>.
    static std::filesystem::path defaultFolder();

    const std::filesystem::path& folder() const { return m_folder; }
    const std::string& filePrefix() const { return m_prefix; }
    unsigned maximumNumberOfFiles() const { return m_maximumNumberOfFiles; }
    void setMaximumNumberOfFiles(unsigned n) { m_maximumNumberOfFiles = n; }
    std::uintmax_t maximumTotalSize() const { return m_maximumTotalSize; }
    void setMaximumTotalSize(std::uintmax_t bytes) { m_maximumTotalSize = bytes; }

    std::string fileName(Clock::TimePoint created) const;
    // The creation time a file name of ours carries; nothing for any other name.
    std::optional<Clock::TimePoint> creationTime(const std::string& fileName) const;
    // Our log files in the folder, newest first.
    std::vector<LogFile> sortedLogFiles() const;
    // Creates an empty new file named after `now` (a later millisecond if the name is taken), then deletes the
    // files beyond the limits. Nothing when the folder or file cannot be made (reported on standard error).
    std::optional<LogFile> createNewLogFile(Clock::TimePoint now);
    // Keeps the newest files: at most maximumNumberOfFiles, together within maximumTotalSize, `current` always.
    void deleteOldFiles(const std::filesystem::path& current);

private:
    std::filesystem::path m_folder;
    std::string m_prefix;
    unsigned m_maximumNumberOfFiles = defaultMaximumNumberOfFiles;
    std::uintmax_t m_maximumTotalSize = defaultMaximumTotalSize;
};

class RollingFileLogger final : public log::Logger {
public:
    static constexpr Clock::Duration defaultRollingFrequency = std::chrono::seconds(86400);
    static constexpr std::uintmax_t defaultMaximumFileSize = 1024 * 1024;

    RollingFileLogger(LogFileManager fileManager, std::shared_ptr<Clock> clock);
    ~RollingFileLogger() override;

    LogFileManager& fileManager() { return m_files; }
    void setRollingFrequency(Clock::Duration d);
    void setMaximumFileSize(std::uintmax_t bytes);

    // The file lines go to now; opens the newest file still within the limits, or makes a new one.
    std::optional<std::filesystem::path> currentLogFile();
    // Closes the current file; the next line starts a new one.
    void rollLogFile();
    // Keeps `mirror` set to a descriptor of the newest file (a copy, left open past a roll-over until the next
    // file opens; -1 before the first and once the logger is gone), for a signal handler that writes into the log
    // without the lock. The atomic must outlive the logger.
    void mirrorDescriptor(std::atomic<int>* mirror);

    void write(const log::Message& message) override;

private:
    bool isDue(const LogFileManager::LogFile& file, Clock::TimePoint now) const;
    bool openCurrent(); // with m_mutex held
    void closeCurrent();
    void updateMirror(); // with m_mutex held

    std::mutex m_mutex;
    LogFileManager m_files;
    std::shared_ptr<Clock> m_clock;
    Clock::Duration m_rollingFrequency = defaultRollingFrequency;
    std::uintmax_t m_maximumFileSize = defaultMaximumFileSize;
    std::optional<LogFileManager::LogFile> m_current;
    int m_fd = -1;
    std::atomic<int>* m_mirror = nullptr;
    int m_mirrorFd = -1;
    bool m_startNewFile = false;
};

} // namespace vlm
