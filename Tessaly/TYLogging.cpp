/*
 * Wires the two loggers into the process-wide dispatcher and produces the start-up, crash and
 * support texts. setup() stores a configuration that shared() reads once, on its first call, so it
 * has to come first to have any effect. The constructor installs both loggers and opens the log
 * file at once; the destructor takes them out again. recordFatalSignals() connects the file
 * logger's descriptor with the signal handling, so that a crash can be written to the same file.
 */
#include "Tessaly/TYLogging.h"

#include "Tessaly/RollingFileLogger.h"
#include "Tessaly/SystemLogger.h"
#include "Tessaly/TYLogFormatter.h"
#include "TYHelpers/DateHelpers.h"
#include "TYHelpers/Dependencies.h"
#include "TYHelpers/FatalSignal.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

namespace vlm {

namespace {

std::mutex g_configMutex;
// Call with g_configMutex held; the reference gives direct access to the shared configuration.
TYLogging::Config& storedConfig() {
    static TYLogging::Config config;
    return config;
}

// A result that does not fit the 64 bytes comes back empty, because strftime then returns 0.
std::string utcText(Clock::TimePoint t, const char* pattern) {
    std::time_t secs = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(t));
    std::tm utc{};
    gmtime_r(&secs, &utc);
    char buffer[64];
    std::size_t n = std::strftime(buffer, sizeof buffer, pattern, &utc);
    return std::string(buffer, n);
}

} // namespace

void TYLogging::setup(const Config& config) {
    std::lock_guard lock(g_configMutex);
    storedConfig() = config;
}

TYLogging& TYLogging::shared() {
    // Made once, never destroyed: its loggers live until the process ends.
    static TYLogging* instance = [] {
        Config config;
        {
            // The lock covers only the copy and is released before the constructor runs, which
            // opens files and installs loggers.
            std::lock_guard lock(g_configMutex);
            config = storedConfig();
        }
        return new TYLogging(config, Environment::live());
    }();
    return *instance;
}

TYLogging::Environment TYLogging::Environment::live() {
    Environment e;
    e.logFolder = LogFileManager::defaultFolder();
    e.filePrefix = Bundle::main().identifier().value_or(processName());
    e.journalIdentifier = processName();
    e.clock = Dependencies::get<ClockKey>();
    e.bundle = &Bundle::main();
    return e;
}

TYLogging::TYLogging(const Config& config, Environment environment)
    : m_environment(std::move(environment)), m_level(isDebug ? config.debug : config.production) {
    // The clock is used unchecked by the file logger and logAppInfo(), so an environment without
    // one gets the live clock.
    if (!m_environment.clock)
        m_environment.clock = Clock::live();
    auto& dispatcher = log::Dispatcher::shared();

    m_systemLogger = std::make_shared<SystemLogger>(m_environment.journalIdentifier, m_environment.journalSocket);
    // The formatter is set before the logger is added, so no line can reach it unformatted.
    m_systemLogger->setFormatter(std::make_shared<TYLogFormatter>(false));
    dispatcher.addLogger(m_systemLogger, m_level);

    LogFileManager files(m_environment.logFolder, m_environment.filePrefix);
    files.setMaximumNumberOfFiles(config.numberOfFiles);
    m_fileLogger = std::make_shared<RollingFileLogger>(std::move(files), m_environment.clock);
    m_fileLogger->setFormatter(std::make_shared<TYLogFormatter>(true));
    m_fileLogger->setRollingFrequency(std::chrono::seconds(86400));
    dispatcher.addLogger(m_fileLogger, m_level);

    // Opens or creates the file now, before any line is logged, so that its path can be printed.
    // Failure is not fatal: the text says so, and later lines try again.
    auto file = m_fileLogger->currentLogFile();
    std::string line = "Logging to: " + (file ? file->string() : std::string("-nowhere!-")) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

TYLogging::~TYLogging() {
    auto& dispatcher = log::Dispatcher::shared();
    // The dispatcher outlives this instance, so loggers left in it would go on receiving lines.
    dispatcher.removeLogger(m_fileLogger);
    dispatcher.removeLogger(m_systemLogger);
}

std::string TYLogging::levelText(unsigned level) {
    // Compares the whole mask, so a combination that equals no named level is shown as its number.
    switch (level) {
    case log::Level::all:
        return "all";
    case log::Level::verbose:
        return "verbose";
    case log::Level::debug:
        return "debug";
    case log::Level::info:
        return "info";
    case log::Level::warning:
        return "warning";
    case log::Level::error:
        return "error";
    case log::Level::off:
        return "off";
    default:
        return std::to_string(level);
    }
}

// Example: the info level at 1,700,000,000 s gives "logging started. Level:info - 2023-11-14
// 22:13:20 +0000".
std::string TYLogging::startedLine(unsigned globalLevel, Clock::TimePoint now) {
    return "logging started. Level:" + levelText(globalLevel) + " - " + utcText(now, "%Y-%m-%d %H:%M:%S +0000");
}

std::string TYLogging::appLine(const Bundle& bundle) {
    auto built = bundle.buildDate();
    return "app: " + bundle.appName().value_or("??") + ", version: " + bundle.appVersion().value_or("??") +
           ", built: " + (built ? utcText(*built, "%Y-%m-%dT%H:%M:%SZ") : std::string("??"));
}

void TYLogging::logAppInfo() {
    // Skips building the texts when errors are switched off in every logger's level.
    if (!(log::Dispatcher::shared().globalLevel() & log::Error))
        return;
    VLM_LOGE(startedLine(log::Dispatcher::shared().globalLevel(), m_environment.clock->now()));
    VLM_LOGE(appLine(m_environment.bundle ? *m_environment.bundle : Bundle::main()));
}

std::string TYLogging::fatalSignalLine(int signal) {
    // No time stamp: the handler cannot read the local time.
    return "E! [TYLogging] " + processName() + " ended by signal " + std::to_string(signal) + " (" +
           ::strsignal(signal) + "); the stack:";
}

void TYLogging::recordFatalSignals() {
    // Static because the file logger and the signal record keep its address beyond this call; -1
    // means no file yet.
    static std::atomic<int> logFile{-1};
    // Connected before the handlers are installed, so an already open log file is available to
    // them from the start.
    m_fileLogger->mirrorDescriptor(&logFile);
    fatalSignal::Record record;
    record.text = [](int signal) { return fatalSignalLine(signal) + "\n"; };
    record.withStack = true;
    record.files = {&logFile};
    fatalSignal::install(std::move(record));
}

std::optional<std::filesystem::path> TYLogging::logFile() { return m_fileLogger->currentLogFile(); }

// Asking for the folder goes through currentLogFile(), so it can open or create a log file; it
// gives nothing when that fails.
std::optional<std::filesystem::path> TYLogging::logDirectory() {
    auto file = logFile();
    if (!file)
        return std::nullopt;
    return file->parent_path();
}

std::string TYLogging::appInfo(const std::map<std::string, std::string>& helperInfo, const Bundle& bundle) {
    std::map<std::string, std::string> info{
        {"App", bundle.appName().value_or("?")},
        {"Version", bundle.appVersion().value_or("?")},
        {"Feedback date", fixedShortDateTimeString(Dependencies::get<ClockKey>()->now())},
    };
    // Assignment replaces an equal key, where insert would keep the built-in value. The map also
    // sorts the output: App, Feedback date, Version, with helper entries in between by name.
    for (const auto& [key, value] : helperInfo)
        info[key] = value;
    std::string text = "----App info. Please leave----\n";
    for (const auto& [key, value] : info)
        text += key + " : " + value + "\n";
    text += std::string(37, '-');
    return text;
}

} // namespace vlm
