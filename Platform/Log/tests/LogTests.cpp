#include "Platform/Log/Log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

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

} // namespace
