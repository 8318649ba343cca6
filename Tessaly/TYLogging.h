// Logging set-up for each program: installs the system-log logger (journal or standard error, lines without
// time stamp) and the rolling-file logger (lines with time stamp) at one level, prints "Logging to: <file>"
// on standard output, and logs the two start-up lines. Every program touches TYLogging::shared() first thing
// in main(); lines logged before that reach no logger of ours.
#pragma once

#include "Platform/Log/Log.h"
#include "TYHelpers/Build.h"
#include "TYHelpers/Bundle.h"
#include "TYHelpers/Clock.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace vlm {

class RollingFileLogger;
class SystemLogger;

class TYLogging {
public:
    struct Config {
        unsigned debug = log::Level::info;      // level of both loggers in debug builds
        unsigned production = log::Level::info; // level of both loggers in release builds
        unsigned numberOfFiles = 9;             // most log files kept
    };

    static constexpr bool isDebug = Build::isDebug;

    // Stores the configuration for the instance shared() will make; no effect once shared() has been made.
    static void setup(const Config& config);
    // The one instance, made (and the loggers installed) on first access.
    static TYLogging& shared();

    // Where and how an instance logs; shared() uses the live values.
    struct Environment {
        std::filesystem::path logFolder;
        std::string filePrefix;   // the bundle identifier, or the process name
        std::string journalIdentifier;
        std::filesystem::path journalSocket = "/run/systemd/journal/socket";
        std::shared_ptr<Clock> clock;
        const Bundle* bundle = nullptr; // for the start-up lines
        static Environment live();
    };
    // An instance of its own (tests); installs its loggers, which its destructor removes again.
    TYLogging(const Config& config, Environment environment);
    virtual ~TYLogging();
    TYLogging(const TYLogging&) = delete;
    TYLogging& operator=(const TYLogging&) = delete;

    // Two error lines: "logging started. Level:..." and "app: <name>, version: <version>, built: <date>".
    virtual void logAppInfo();
    // From now on a fatal signal leaves in the log file (and on standard error) `fatalSignalLine`, then the stack
    // of the thread it came to, one frame a line, then "End of the stack"; the signal then ends the process as
    // before. For the services, which have no crash record. Once per process.
    void recordFatalSignals();
    // "E! [TYLogging] <program> ended by signal <n> (<name>); the stack:"
    static std::string fatalSignalLine(int signal);
    std::optional<std::filesystem::path> logFile();
    std::optional<std::filesystem::path> logDirectory();
    const std::shared_ptr<RollingFileLogger>& fileLogger() const { return m_fileLogger; }
    const std::shared_ptr<SystemLogger>& systemLogger() const { return m_systemLogger; }
    unsigned level() const { return m_level; }

    // The application-information block for support messages; helperInfo entries replace built-in ones.
    static std::string appInfo(const std::map<std::string, std::string>& helperInfo, const Bundle& bundle = Bundle::main());

    // The two start-up lines' texts.
    static std::string startedLine(unsigned globalLevel, Clock::TimePoint now);
    static std::string appLine(const Bundle& bundle);
    // "all", "verbose", ... "off" for the named levels, the number otherwise.
    static std::string levelText(unsigned level);

private:
    Environment m_environment;
    unsigned m_level;
    std::shared_ptr<SystemLogger> m_systemLogger;
    std::shared_ptr<RollingFileLogger> m_fileLogger;
};

} // namespace vlm
