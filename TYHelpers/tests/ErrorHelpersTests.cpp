#include "Platform/Log/Log.h"
#include "TYHelpers/ErrorLogging.h"
#include "TYHelpers/LogFatalError.h"
#include "TYHelpers/LogTime.h"
#include "TYHelpers/Retry.h"
#include "TYHelpers/Signposter.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>

using namespace vlm;
using namespace std::chrono_literals;

namespace {

// Collects the lines handed to the loggers, as "<tag flag>|[<file name>] <text>".
class RecordingLogger final : public vlm::log::Logger {
public:
    void write(const vlm::log::Message& m) override {
        std::lock_guard lock(mutex);
        lines.push_back(std::to_string(m.flag) + "|[" + m.fileName() + "] " + m.text);
    }
    std::vector<std::string> take() {
        vlm::log::Dispatcher::shared().flush();
        std::lock_guard lock(mutex);
        return std::exchange(lines, {});
    }
    std::mutex mutex;
    std::vector<std::string> lines;
};

struct Recording {
    std::shared_ptr<RecordingLogger> logger = std::make_shared<RecordingLogger>();
    Recording() { vlm::log::Dispatcher::shared().addLogger(logger, vlm::log::Level::all); }
    ~Recording() { vlm::log::Dispatcher::shared().removeLogger(logger); }
};

struct Boom : std::runtime_error {
    Boom() : std::runtime_error("E") {}
};

int g_threwLine = 0;
int findResolution() {
    g_threwLine = __LINE__ + 1;
    return loggingThrows([]() -> int { throw Boom(); });
}

} // namespace

TEST(LoggingThrows, LogsWhereTheErrorPassedAndRethrowsIt) {
    Recording rec;
    EXPECT_THROW(findResolution(), Boom);
    EXPECT_EQ(rec.logger->take(), std::vector<std::string>{"1|[ErrorLogging] Threw: E [tests/ErrorHelpersTests.cpp:" +
                                                            std::to_string(g_threwLine) + "] in findResolution()"});
    EXPECT_EQ(loggingThrows([] { return 7; }), 7);
    EXPECT_TRUE(rec.logger->take().empty());
}

TEST(LoggingThrows, AsyncTwinRethrowsTheSameError) {
    Recording rec;
    auto failing = []() -> QCoro::Task<int> {
        co_await std::suspend_never{};
        throw Boom();
    };
    EXPECT_THROW(test::run(loggingAsyncThrows(failing())), Boom);
    auto lines = rec.logger->take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("1|[ErrorLogging] Threw: E [tests/ErrorHelpersTests.cpp:")) << lines[0];
}

TEST(TryLog, CancellationIsInfoOtherErrorsAreErrors) {
    Recording rec;
    EXPECT_THROW(tryLog([] { throw CancellationError(); }), CancellationError);
    EXPECT_THROW(tryLog([] { throw DomainError(cancellationErrorDomain, 42, "cancelled remotely"); }), DomainError);
    EXPECT_THROW(tryLog([] { throw DomainError("vlm.render", 3, "render failed"); }), DomainError);
    EXPECT_THROW(test::run(tryLogAsync([]() -> QCoro::Task<void> {
                     co_await std::suspend_never{};
                     throw Boom();
                 }())),
                 Boom);
    EXPECT_EQ(rec.logger->take(), (std::vector<std::string>{
                                      "4|[ErrorLogging] Cancelled: The operation was cancelled.",
                                      "4|[ErrorLogging] Cancelled: cancelled remotely",
                                      "1|[ErrorLogging] Error caught: render failed",
                                      "1|[ErrorLogging] Error caught: E",
                                  }));
}

TEST(IsCancellation, ByTypeOrByDomainOnly) {
    EXPECT_TRUE(isCancellation(CancellationError()));
    EXPECT_TRUE(isCancellation(DomainError(cancellationErrorDomain, 0, "x")));
    EXPECT_TRUE(isCancellation(DomainError(cancellationErrorDomain, -999, "x")));
    EXPECT_FALSE(isCancellation(DomainError("vlm.network", -999, "cancelled")));
    EXPECT_FALSE(isCancellation(std::runtime_error("cancelled")));
    EXPECT_TRUE(isCancellation(asDomainError(std::make_exception_ptr(CancellationError()))));
    EXPECT_FALSE(isCancellation(std::exception_ptr()));
}

TEST(LogTime, FormatsSecondsInEnglishWithAtMostTwoDigits) {
    struct Case {
        double seconds;
        const char* expected;
    };
    for (auto c : {Case{1234.567, "1,234.57"}, Case{0.5, "0.5"}, Case{2.0, "2"}, Case{0.0, "0"},
                   Case{0.004, "0"}, Case{1'000'000.0, "1,000,000"}, Case{3.14159, "3.14"}}) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(formatSeconds(c.seconds), c.expected);
    }
}

TEST(LogTime, TimesTheBlockOnTheClock) {
    auto clock = std::make_shared<TestClock>();
    Dependencies::Override<ClockKey> useClock(clock);
    Recording rec;
    int value = logTime("label", [&] {
        clock->advance(1234567ms);
        return 5;
    });
    EXPECT_EQ(value, 5);
    logTime("half", [&] { clock->advance(500ms); });
    EXPECT_EQ(rec.logger->take(), (std::vector<std::string>{"4|[LogTime] Time: label - 1,234.57",
                                                           "4|[LogTime] Time: half - 0.5"}));
    // The coroutine twin passes an error on and logs nothing.
    EXPECT_THROW(test::run(logTimeAsync<void>("failing", []() -> QCoro::Task<void> {
                     co_await std::suspend_never{};
                     throw Boom();
                 }())),
                 Boom);
    EXPECT_TRUE(rec.logger->take().empty());
}

namespace {

// Runs a retry to its end on the test clock; counts the waits (each one retryDelay long).
struct RetryRun {
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    std::vector<std::string> calls;
    int attempts = 0;
    int waits = 0;

    template <class T>
    T run(QCoro::Task<T> task) {
        while (clock->pendingTimers() > 0) {
            ++waits;
            clock->advance(2s);
        }
        return test::run(std::move(task));
    }
    RetryOptions options() {
        RetryOptions o;
        o.clock = clock;
        o.onFailure = [this](int attempt, int max, std::exception_ptr e) {
            calls.push_back("failure " + std::to_string(attempt) + "/" + std::to_string(max) + ": " +
                            errorDescription(e));
        };
        o.onGivingUp = [this] { calls.push_back("giving up"); };
        return o;
    }
    std::function<QCoro::Task<int>()> operation(int succeedOn) {
        return [this, succeedOn]() -> QCoro::Task<int> {
            co_await std::suspend_never{};
            ++attempts;
            if (attempts == succeedOn)
                co_return 40 + attempts;
            throw std::runtime_error("failure number " + std::to_string(attempts));
        };
    }
};

} // namespace

TEST(Retry, AlwaysFailingRunsEveryAttemptWaitsAfterEachAndThrowsTheLastError) {
    RetryRun r;
    auto task = retry<int>(3, 2.0, r.operation(0), r.options());
    try {
        r.run(std::move(task));
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "failure number 3");
    }
    EXPECT_EQ(r.attempts, 3);
    EXPECT_EQ(r.waits, 3);
    EXPECT_EQ(r.calls, (std::vector<std::string>{"failure 1/3: failure number 1", "failure 2/3: failure number 2",
                                                 "failure 3/3: failure number 3", "giving up"}));
}

TEST(Retry, OneAttemptFailsGivesUpWaitsOnceAndThrows) {
    RetryRun r;
    auto task = retry<int>(1, 2.0, r.operation(0), r.options());
    EXPECT_THROW(r.run(std::move(task)), std::runtime_error);
    EXPECT_EQ(r.waits, 1);
    EXPECT_EQ(r.calls, (std::vector<std::string>{"failure 1/1: failure number 1", "giving up"}));
}

TEST(Retry, NoAttemptsThrowsAllAttemptsFailedWithoutRunning) {
    for (int max : {0, -1}) {
        RetryRun r;
        try {
            r.run(retry<int>(max, 2.0, r.operation(1), r.options()));
            FAIL() << "no error";
        } catch (const RetryError& e) {
            EXPECT_EQ(e.errorCase(), RetryError::Case::allAttemptsFailed);
        }
        EXPECT_EQ(r.attempts, 0);
        EXPECT_TRUE(r.calls.empty());
    }
}

TEST(Retry, SuccessOnTheSecondAttemptAfterOneWait) {
    RetryRun r;
    EXPECT_EQ(r.run(retry<int>(3, 2.0, r.operation(2), r.options())), 42);
    EXPECT_EQ(r.waits, 1);
    EXPECT_EQ(r.calls, (std::vector<std::string>{"failure 1/3: failure number 1"}));
}

TEST(Retry, CancelledDuringTheWaitEndsWithCancellation) {
    RetryRun r;
    CancellationSource source;
    auto options = r.options();
    options.token = source.token();
    auto task = retry<int>(5, 2.0, r.operation(0), options);
    EXPECT_EQ(r.attempts, 1);
    source.cancel();
    EXPECT_THROW(test::run(std::move(task)), CancellationError);
    EXPECT_EQ(r.attempts, 1);
    EXPECT_EQ(r.calls, (std::vector<std::string>{"failure 1/5: failure number 1"}));
}

TEST(LogFatalErrorDeathTest, LogsTheFatalLineThenStops) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            struct StderrLogger : vlm::log::Logger {
                void write(const vlm::log::Message& m) override {
                    std::fprintf(stderr, "[%s] %s\n", m.fileName().c_str(), m.text.c_str());
                }
            };
            vlm::log::Dispatcher::shared().addLogger(std::make_shared<StderrLogger>(), vlm::log::Level::all);
            logFatalError("boom", "/a/b.ext", 12);
        },
        "\\[LogFatalError\\] FATAL: boom, File: /a/b.ext, Line:12");
}

TEST(Signposter, EndingTwiceReportsTheIntervalAlreadyEnded) {
    ::setenv("VLM_SIGNPOSTS", "1", 1);
    ASSERT_TRUE(Signposter::isEnabled());
    Recording rec;
    auto end = Signposter::start("render", "Investigating", "PointsOfInterest");
    end();
    end();
    auto lines = rec.logger->take();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[0].starts_with("8|[Signposter] Signpost begin: render [Investigating/PointsOfInterest] id "));
    EXPECT_FALSE(lines[1].ends_with("[Error] Interval already ended"));
    EXPECT_TRUE(lines[2].ends_with(" [Error] Interval already ended"));
}
