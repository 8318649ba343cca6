/*
 * Runs the logging set-up against temporary folders and a test clock, then reads back what reached
 * standard output and the log files. The fixture builds one logging object with its own bundle and
 * environment; its log text is read only after the process-wide dispatcher is flushed. Fatal
 * signals are raised in a forked child while the parent inspects the files left behind. The last
 * test uses the shared instance, so its state folder must be set before that instance is first
 * asked for.
 */
#include "Tessaly/RollingFileLogger.h"
#include "Tessaly/SystemLogger.h"
#include "Tessaly/TYLogging.h"
#include "tests/support/CrashRecords.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <sys/time.h>
#include <sys/wait.h>

using namespace vlm;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// A closing newline adds no empty entry: "a\nb\n" gives two lines, and empty text gives none. The
// tests rely on this when they count lines.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream s(text);
    for (std::string l; std::getline(s, l);)
        out.push_back(l);
    return out;
}

// Sets a file's modification time (seconds since 1970, UTC).
void setModificationTime(const fs::path& p, std::time_t t) {
    // utimes takes the access time first and the modification time second; both get the same whole
    // second.
    struct timeval times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(::utimes(p.c_str(), times), 0);
}

// Members are destroyed in reverse order, so the logging object goes before the bundle, clock and
// folder it was given. It receives the bundle's address, so the fixture must stay where it was
// built.
struct LoggingFixture {
    test::TempDir dir;
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>(); // 2023-11-14 22:13:20 UTC
    Bundle bundle;
    std::string stdoutText;
    std::unique_ptr<TYLogging> logging;

    explicit LoggingFixture(nlohmann::json info, bool withExecutable = true, TYLogging::Config config = {}) {
        std::optional<fs::path> exe;
        if (withExecutable) {
            exe = dir / "velmora";
            std::ofstream(*exe) << "binary";
            setModificationTime(*exe, 1'710'408'413); // 2024-03-14 09:26:53 UTC
        }
        bundle = Bundle(std::move(info), exe);
        TYLogging::Environment env;
        env.logFolder = dir / "state" / "velmora";
        env.filePrefix = "com.TessalySoftware.Velmora";
        env.journalIdentifier = "velmora";
        // Nothing is created at this path, so the system logger falls back to standard error.
        env.journalSocket = dir / "no-journal-here";
        env.clock = clock;
        env.bundle = &bundle;
        // Only the constructor runs under the capture, because the "Logging to:" line is printed
        // there.
        testing::internal::CaptureStdout();
        logging = std::make_unique<TYLogging>(config, env);
        stdoutText = testing::internal::GetCapturedStdout();
    }
    // Flushes before reading, so that messages logged just before are in the file. Without a log
    // file the result is empty, and a test then fails on its line count.
    std::string logText() {
        log::Dispatcher::shared().flush();
        auto file = logging->logFile();
        return file ? test::readText(*file) : std::string();
    }
};

const nlohmann::json kInfo = {{"CFBundleIdentifier", "com.TessalySoftware.Velmora"},
                              {"CFBundleName", "Velmora"},
                              {"CFBundleShortVersionString", "2.4.1"},
                              {"CFBundleVersion", "311"}};

} // namespace

TEST(TYLogging, PrintsWhereItLogsAndWritesTheTwoStartUpLines) {
    LoggingFixture f(kInfo);
    auto file = f.logging->logFile();
    ASSERT_TRUE(file);
    EXPECT_EQ(f.stdoutText, "Logging to: " + file->string() + "\n");
    EXPECT_EQ(file->filename(), "com.TessalySoftware.Velmora 2023-11-14--22-13-20-000.log");
    EXPECT_EQ(f.logging->logDirectory(), f.dir / "state" / "velmora");
    EXPECT_EQ(f.logging->systemLogger()->target(), SystemLogger::Target::standardError);

    // Both lines come from this call: the test of the default configuration leaves it out and
    // finds only its own line.
    f.logging->logAppInfo();
    auto written = lines(f.logText());
    // Must stop the test on a mismatch, since both entries are indexed next. A stamp such as
    // "03-14 09:26:53 " is 15 characters long, so substr(15) starts at the tag and the check
    // doesn't depend on the time zone.
    ASSERT_EQ(written.size(), 2u);
    // The file lines carry a local time stamp before the tag.
    EXPECT_EQ(written[0].substr(15), "E! [TYLogging] logging started. Level:all - 2023-11-14 22:13:20 +0000");
    EXPECT_EQ(written[1].substr(15), "E! [TYLogging] app: Velmora, version: 2.4.1 (311), built: 2024-03-14T09:26:53Z");
}

TEST(TYLogging, StartUpLineWithoutExecutableOrNamesShowsQuestionMarks) {
    EXPECT_EQ(TYLogging::appLine(Bundle(nlohmann::json::object(), std::nullopt)), "app: ??, version: ??, built: ??");
    // The names are there but the executable isn't, so only the build date turns into question
    // marks.
    EXPECT_EQ(TYLogging::appLine(Bundle(kInfo, fs::path("/nonexistent/velmora"))),
              "app: Velmora, version: 2.4.1 (311), built: ??");
}

TEST(TYLogging, DefaultConfigurationKeepsDebugLinesOut) {
    LoggingFixture f(kInfo);
    EXPECT_EQ(f.logging->level(), log::Level::info);
    // Logged first on purpose: if it got through, there would be two lines and the size check
    // would fail.
    VLM_LOGD("not for the file");
    VLM_LOGI("for the file");
    auto written = lines(f.logText());
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].substr(15), "I [TYLoggingTests] for the file");
}

TEST(TYLogging, TheBuildKindPicksTheLevel) {
    TYLogging::Config config;
    // Both levels differ from info, which the default configuration gives, so an ignored
    // configuration fails in either kind of build.
    config.debug = log::Level::verbose;
    config.production = log::Level::warning;
    LoggingFixture f(kInfo, true, config);
    EXPECT_EQ(f.logging->level(), TYLogging::isDebug ? log::Level::verbose : log::Level::warning);
}

TEST(TYLogging, NoLogFileSaysNowhere) {
    test::TempDir dir;
    // A plain file stands where a parent folder is needed, so the log folder can't be created,
    // whatever rights the user has.
    std::ofstream(dir / "blocker") << "x";
    TYLogging::Environment env;
    env.logFolder = dir / "blocker" / "logs";
    env.filePrefix = "p";
    env.journalSocket = dir / "none";
    env.clock = std::make_shared<TestClock>();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    TYLogging logging({}, env);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Logging to: -nowhere!-\n");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(logging.logFile(), std::nullopt);
    EXPECT_EQ(logging.logDirectory(), std::nullopt);
}

TEST(TYLogging, AppInfoBlock) {
    Bundle bundle(kInfo, std::nullopt);
    auto block = lines(TYLogging::appInfo({}, bundle));
    // Five lines are the heading, App, Version, Feedback date and the closing row of 37 dashes.
    ASSERT_EQ(block.size(), 5u);
    EXPECT_EQ(block.front(), "----App info. Please leave----");
    EXPECT_EQ(block.back(), std::string(37, '-'));
    EXPECT_NE(std::find(block.begin(), block.end(), "App : Velmora"), block.end());
    EXPECT_NE(std::find(block.begin(), block.end(), "Version : 2.4.1 (311)"), block.end());
    // Only the start of the line is compared, so the test doesn't depend on the date itself.
    EXPECT_EQ(std::count_if(block.begin(), block.end(), [](auto& l) { return l.starts_with("Feedback date : "); }), 1);

    // An entry under a name the block already has replaces that line, so the count stays at five;
    // a new name, as with Drive below, adds its own line.
    auto replaced = lines(TYLogging::appInfo({{"Version", "x"}}, bundle));
    ASSERT_EQ(replaced.size(), 5u);
    EXPECT_NE(std::find(replaced.begin(), replaced.end(), "Version : x"), replaced.end());

    auto extra = TYLogging::appInfo({{"Drive", "SD1"}}, Bundle(nlohmann::json::object(), std::nullopt));
    // A missing name is a single question mark here, while the start-up line shows two.
    EXPECT_NE(extra.find("App : ?\n"), std::string::npos);
    EXPECT_NE(extra.find("Drive : SD1\n"), std::string::npos);
    EXPECT_FALSE(extra.ends_with("\n"));
}

TEST(TYLogging, LevelTexts) {
    EXPECT_EQ(TYLogging::levelText(log::Level::all), "all");
    EXPECT_EQ(TYLogging::levelText(log::Level::info), "info");
    // A level without a name of its own is shown as its number.
    EXPECT_EQ(TYLogging::levelText(5), "5");
}

TEST(SystemLogger, UsesTheJournalOnlyWhereItsSocketExists) {
    test::TempDir dir;
    EXPECT_EQ(SystemLogger("t", dir / "socket").target(), SystemLogger::Target::standardError);
    // An ordinary file is enough: the choice rests on something existing at the path when the
    // logger is built.
    std::ofstream(dir / "socket") << "";
    EXPECT_EQ(SystemLogger("t", dir / "socket").target(), SystemLogger::Target::journal);
    // These are the syslog severities error, warning, informational and debug; verbose shares the
    // debug one, the lowest there is.
    EXPECT_EQ(SystemLogger::priority(log::Error), 3);
    EXPECT_EQ(SystemLogger::priority(log::Warning), 4);
    EXPECT_EQ(SystemLogger::priority(log::Info), 6);
    EXPECT_EQ(SystemLogger::priority(log::Verbose), 7);
}

namespace {

// Named, so the stack shows where the fault was met.
[[gnu::noinline]] void writeToAnUnmappedAddress() {
    // The first page is never mapped; not null, which the undefined-behaviour checks would stop at first.
    *reinterpret_cast<volatile int*>(std::uintptr_t{16}) = 1;
}

[[gnu::noinline]] void raiseAFloatingPointSignal() { std::raise(SIGFPE); }

} // namespace

// A fault, an abort and a signal raised: each leaves its line and its stack in the newest log file, also after
// the file rolled over (before the next file opened, too), and the signal still ends the process.
TEST(TYLogging, AFatalSignalLeavesItsStackInTheLogAndStillEndsTheProcess) {
    // The rows cover the three states of the log file at the signal: open and never rolled, rolled
    // with the next file open, and rolled with no next file yet. In the last state the record must
    // go into the file already there, so one file is expected.
    struct Case {
        const char* name;
        int signal;
        void (*end)();
        const char* function; // met in the stack
        bool rollOver;        // the log file rolled over before the signal
        bool nextFileOpened;  // and the next one opened
    } cases[] = {
        {"a fault", SIGSEGV, writeToAnUnmappedAddress, "writeToAnUnmappedAddress", false, false},
        {"an abort, after a roll-over", SIGABRT, [] { std::abort(); }, "abort", true, true},
        {"a signal raised, after a roll-over before the next file", SIGFPE, raiseAFloatingPointSignal,
         "raiseAFloatingPointSignal", true, false},
    };
    // The child forked as it is: it writes where this test then reads.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "fast");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoggingFixture f(kInfo);
        const auto folder = f.dir / "state" / "velmora";
        // Judges the child's wait status. Having been ended by the signal itself is required, so a
        // handler that recorded the stack and then exited normally would fail.
        const auto endedBy = [signal = c.signal](int status) {
#if defined(__SANITIZE_ADDRESS__)
            // A sanitizer's handler, there before ours, takes the signal on and ends the process its own way.
            if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
                return true;
#endif
            return WIFSIGNALED(status) && WTERMSIG(status) == signal;
        };
        // The first argument runs only in the child, so the handlers and the roll-over leave the
        // parent's logging untouched. The last one is a pattern that the child's standard error
        // has to match.
        EXPECT_EXIT(
            {
                f.logging->recordFatalSignals();
                if (c.rollOver)
                    f.logging->fileLogger()->rollLogFile();
                if (c.nextFileOpened)
                    f.logging->fileLogger()->currentLogFile();
                c.end();
            },
            endedBy, "ended by signal " + std::to_string(c.signal));
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(folder))
            files.push_back(e.path());
        // A directory is listed in no fixed order. The file names carry their time after a common
        // prefix, so the last one in sorted order is taken as the newest.
        std::sort(files.begin(), files.end());
        ASSERT_EQ(files.size(), c.nextFileOpened ? 2u : 1u);
        const auto newest = lines(test::readText(files.back()));
        const auto start = std::find(newest.begin(), newest.end(), TYLogging::fatalSignalLine(c.signal));
        ASSERT_NE(start, newest.end()) << test::readText(files.back());
        // The search starts at the signal's line, so an end mark counts only if it follows.
        const auto end = std::find(start, newest.end(), "End of the stack");
        ASSERT_NE(end, newest.end());
        // The distance includes the signal's line: a difference of 4 means three lines between it
        // and the end mark.
        EXPECT_GE(end - start, 4) << "a stack of a few frames at the least";
        const auto records = test::crashRecords(folder);
        EXPECT_NE(records.find(c.function), std::string::npos) << records;
    }
    GTEST_FLAG_SET(death_test_style, style);
}

TEST(TYLogging, SetupAfterTheSharedInstanceChangesNothing) {
    // The shared instance logs under a state folder of this test run.
    static const fs::path state = fs::temp_directory_path() / ("vlm-tylogging-" + std::to_string(::getpid()));
    ::setenv("XDG_STATE_HOME", state.c_str(), 1);
    // The shared instance outlives this test, so the folder is removed only at process exit. The
    // path is static so that the lambda can use it without a capture, and it is built before this
    // registration, so it still exists when the handler runs.
    std::atexit([] {
        std::error_code ec;
        fs::remove_all(state, ec);
    });
    // The capture has to start before the first call to shared(), which creates the instance and
    // prints the line.
    testing::internal::CaptureStdout();
    auto& shared = TYLogging::shared();
    auto printed = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(printed.starts_with("Logging to: " + state.string() + "/"));
    const unsigned level = shared.level();
    TYLogging::Config config;
    // Each value differs from the one in force, so a late setup that took effect would show in the
    // level or in the file limit, which must stay 9 and not become 1.
    config.debug = config.production = log::Level::verbose;
    config.numberOfFiles = 1;
    TYLogging::setup(config);
    EXPECT_EQ(&TYLogging::shared(), &shared);
    EXPECT_EQ(TYLogging::shared().level(), level);
    EXPECT_EQ(shared.fileLogger()->fileManager().maximumNumberOfFiles(), 9u);
}
