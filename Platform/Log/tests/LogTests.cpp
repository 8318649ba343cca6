#include "Platform/Log/Log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vlm;

namespace {

// Runs fn on a thread of its own and waits a bounded time for it; a dispatcher that deadlocked cannot be
// recovered, so the program stops with a failure instead of hanging the rest of the suite.
void runOrStop(const std::function<void()>& fn) {
    std::packaged_task<void()> task(fn);
    auto done = task.get_future();
    std::thread(std::move(task)).detach();
    if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        std::fprintf(stderr, "the log dispatcher deadlocked\n");
        std::fflush(stderr);
        std::_Exit(1);
    }
    done.get();
}

// Logs from inside write: an error line for every line that starts with "outer", and an information line too.
struct Reentrant final : log::Logger {
    std::mutex mutex;
    std::vector<std::string> lines;
    bool runaway = false;
    void write(const log::Message& m) override {
        {
            std::lock_guard lock(mutex);
            lines.push_back(m.text);
        }
        if (runaway || m.text.starts_with("outer"))
            VLM_LOGE("inner error after " + m.text);
        if (m.text == "outer info")
            VLM_LOGI("inner info");
        log::Dispatcher::shared().flush();
    }
    std::vector<std::string> taken() {
        std::lock_guard lock(mutex);
        return lines;
    }
};

TEST(Dispatcher, ALoggerMayLogFromInsideWrite) {
    auto logger = std::make_shared<Reentrant>();
    log::Dispatcher::shared().addLogger(logger, log::Level::all);
    runOrStop([] {
        VLM_LOGE("outer error");
        VLM_LOGI("outer info");
        log::Dispatcher::shared().flush();
    });
    log::Dispatcher::shared().removeLogger(logger);
    EXPECT_EQ(logger->taken(), (std::vector<std::string>{"outer error", "inner error after outer error", "outer info",
                                                        "inner error after outer info", "inner info"}));
}

TEST(Dispatcher, ALoggerThatLogsOnEveryLineCannotLoopForEver) {
    auto logger = std::make_shared<Reentrant>();
    logger->runaway = true;
    log::Dispatcher::shared().addLogger(logger, log::Level::all);
    runOrStop([] { VLM_LOGE("first"); });
    log::Dispatcher::shared().removeLogger(logger);
    auto lines = logger->taken();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "first");
    EXPECT_EQ(lines[1], "inner error after first");
    EXPECT_LE(lines.size(), 1 + log::kMaxNestedLines);
}

TEST(Dispatcher, RegisteredSecretsNeverReachALogger) {
    struct Sink final : log::Logger {
        std::vector<std::string> lines;
        void write(const log::Message& m) override { lines.push_back(m.text); }
    };
    auto sink = std::make_shared<Sink>();
    log::Dispatcher::shared().addLogger(sink, log::Level::all);
    log::addSecret("short");
    log::addSecret("k3y-0f-the-acc0unt");
    VLM_LOGE("k3y-0f-the-acc0unt twice: k3y-0f-the-acc0unt, short stays");
    VLM_LOGI("info k3y-0f-the-acc0unt");
    log::Dispatcher::shared().removeLogger(sink);
    EXPECT_EQ(sink->lines, (std::vector<std::string>{"[redacted] twice: [redacted], short stays", "info [redacted]"}));
    EXPECT_EQ(log::redactSecrets("xk3y-0f-the-acc0unty"), "x[redacted]y");
}

// A line that echoes a registered secret in some form: the echo is cut, the text before it stays.
struct EchoCase {
    const char* name;
    std::string line;
    std::string echo; // the secret in the line's form, which must be gone
    std::string kept; // text before it that stays
};

void expectEchoesCut(const std::vector<EchoCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto redacted = log::redactSecrets(c.line);
        EXPECT_EQ(redacted.find(c.echo), std::string::npos) << redacted;
        EXPECT_NE(redacted.find("[redacted]"), std::string::npos) << redacted;
        EXPECT_EQ(redacted.rfind(c.kept, 0), 0u) << redacted;
    }
}

// A peer or web service may echo a secret in another form than it was sent; each form is cut where it stands.
TEST(Dispatcher, EncodedFormsOfASecretAreRedactedToo) {
    log::addSecret("Sk/9+ab=cd-KEY_77");
    expectEchoesCut({
        {"Base64", "echo: U2svOSthYj1jZC1LRVlfNzc= end", "U2svOSthYj1jZC1LRVlfNzc", "echo: "},
        {"Base64 of a Basic value", "Authorization: Basic dXNlcjpTay85K2FiPWNkLUtFWV83Nw==",
         "Tay85K2FiPWNkLUtFWV83", "Authorization: Basic "},
        {"Base64 at the third offset", "v=YWJTay85K2FiPWNkLUtFWV83N3p6", "Tay85K2FiPWNkLUtFWV83N", "v="},
        {"Base64 for addresses", "token=eFNrLzkrYWI9Y2QtS0VZXzc3;", "rLzkrYWI9Y2QtS0VZ", "token="},
        {"percent-encoded", "GET /x?key=Sk%2F9%2Bab%3Dcd-KEY_77&y=1", "Sk%2F9%2Bab%3Dcd-KEY_77", "GET /x?key="},
        {"percent-encoded, lower-case", "key=Sk%2f9%2bab%3dcd-KEY_77", "Sk%2f9%2bab%3dcd-KEY_77", "key="},
        {"every byte percent-encoded", "k=%53%6B%2F%39%2B%61%62%3D%63%64%2D%4B%45%59%5F%37%37.", "%53%6B", "k="},
        {"JSON escapes", R"({"key":"\u0053\u006b\u002f\u0039\u002b\u0061\u0062\u003d\u0063\u0064\u002d\u004b\u0045\u0059\u005f\u0037\u0037"})",
         R"(\u0053\u006b)", R"({"key":")"},
        {"JSON with an escaped slash", R"({"key":"Sk\/9+ab=cd-KEY_77"})", R"(Sk\/9)", R"({"key":")"},
    });
    // Text that only looks encoded stays as it is.
    EXPECT_EQ(log::redactSecrets("50% off, path C:\\u00 and %zz"), "50% off, path C:\\u00 and %zz");
}

// Forms that were still logged as received: encoded twice or more (a value passed on in a query of a query),
// as hexadecimal digits of its bytes, or in another case of its letters.
TEST(Dispatcher, DoubleEncodedHexAndCaseChangedFormsOfASecretAreRedacted) {
    log::addSecret("Sk/9+ab=cd-KEY_77");
    expectEchoesCut({
        {"percent-encoded twice", "next=%2Fx%3Fkey%3DSk%252F9%252Bab%253Dcd-KEY_77", "Sk%252F9%252Bab", "next=%2Fx%3Fkey%3D"},
        {"percent-encoded three times", "k=Sk%25252F9%25252Bab%25253Dcd-KEY_77 end", "Sk%25252F9", "k="},
        {"every byte percent-encoded twice",
         "k=%2553%256B%252F%2539%252B%2561%2562%253D%2563%2564%252D%254B%2545%2559%255F%2537%2537", "%2553%256B", "k="},
        {"JSON escapes percent-encoded", "v=%5Cu0053%5Cu006b%5Cu002f9+ab=cd-KEY_77", "%5Cu0053", "v="},
        {"hexadecimal", "key bytes: 536b2f392b61623d63642d4b45595f3737.", "536b2f392b61623d", "key bytes: "},
        {"hexadecimal, upper-case", "0x536B2F392B61623D63642D4B45595F3737", "536B2F392B61623D", "0x"},
        {"hexadecimal, percent-encoded", "h=%35%33%36%62%32%66%33%39%32%62%36%31%36%32%33%64%36%33%36%34%32%64%34%62%34%35%35%39%35%66%33%37%33%37",
         "%35%33%36%62", "h="},
        {"upper-case", "API key SK/9+AB=CD-KEY_77 refused", "SK/9+AB=CD-KEY_77", "API key "},
        {"lower-case", "key=sk/9+ab=cd-key_77", "sk/9+ab=cd-key_77", "key="},
        {"upper-case, percent-encoded", "key=SK%2F9%2BAB%3DCD-KEY_77", "SK%2F9%2BAB", "key="},
    });
    // Text that only looks encoded, and the hexadecimal of other bytes, stays as it is.
    for (const std::string line : {"100%25 sure, %2525 and %zz", "sha 536b2f392b61623d63642d4b45595f3738 differs",
                                   "sk/9+ab=cd-key_7 is short of it"})
        EXPECT_EQ(log::redactSecrets(line), line);
}

} // namespace

// Lines reach the loggers without anyone flushing: a burst (taken up by a worker that stays ready for more
// instead of being woken for each) and, once the worker has gone back to waiting, one more line on its own.
TEST(Dispatcher, LinesArriveInOrderWithoutAFlushAfterABurstAndAfterAQuietSpell) {
    struct Collector final : log::Logger {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::string> lines;
        void write(const log::Message& m) override {
            std::lock_guard lock(mutex);
            lines.push_back(m.text);
            changed.notify_all();
        }
        bool waitFor(std::size_t count) {
            std::unique_lock lock(mutex);
            return changed.wait_for(lock, std::chrono::seconds(30), [&] { return lines.size() >= count; });
        }
    };
    auto logger = std::make_shared<Collector>();
    log::Dispatcher::shared().addLogger(logger, log::Level::all);
    std::vector<std::string> expected;
    for (int i = 0; i < 500; ++i) {
        expected.push_back("burst " + std::to_string(i));
        VLM_LOGI(expected.back());
    }
    EXPECT_TRUE(logger->waitFor(expected.size()));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!log::Dispatcher::shared().waitingForLines() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_TRUE(log::Dispatcher::shared().waitingForLines());
    expected.push_back("after a quiet spell");
    VLM_LOGI(expected.back());
    EXPECT_TRUE(logger->waitFor(expected.size()));
    log::Dispatcher::shared().removeLogger(logger);
    std::lock_guard lock(logger->mutex);
    EXPECT_EQ(logger->lines, expected);
}

namespace {

constexpr const char* kEndFileVar = "VLM_LOG_END_FILE";

// Writes each line to the file at once, so what reached the logger is on disk when the process ends.
struct FileLines final : log::Logger {
    std::FILE* file;
    explicit FileLines(const char* path) : file(std::fopen(path, "w")) {}
    void write(const log::Message& m) override {
        std::fprintf(file, "%s\n", m.text.c_str());
        std::fflush(file);
    }
};

} // namespace

// The child: a burst of lines with a FlushAtEnd around them, then the process ends at once, as when main
// returns and nothing else runs.
TEST(DispatcherEndChild, DISABLED_Run) {
    const char* path = std::getenv(kEndFileVar);
    ASSERT_NE(path, nullptr);
    log::Dispatcher::shared().addLogger(std::make_shared<FileLines>(path), log::Level::all);
    {
        const log::FlushAtEnd flushLogs;
        for (int i = 0; i < 200; ++i)
            VLM_LOGI("line " + std::to_string(i));
    }
    std::_Exit(0);
}

TEST(Dispatcher, LinesLoggedJustBeforeTheProgramEndsAreWritten) {
    const std::string path = ::testing::TempDir() + "vlm-log-end-" + std::to_string(::getpid()) + ".txt";
    ::setenv(kEndFileVar, path.c_str(), 1);
    std::vector<std::string> args = {"/proc/self/exe", "--gtest_also_run_disabled_tests",
                                     "--gtest_filter=DispatcherEndChild.*"};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), environ), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ::unsetenv(kEndFileVar);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::remove(path.c_str());
    ASSERT_EQ(lines.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(lines[i], "line " + std::to_string(i));
}
