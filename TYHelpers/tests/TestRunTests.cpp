// The test helper that runs a task to its end: a task that throws, at once or after it suspended, ends the
// wait with its exception instead of leaving the event loop running for ever.
#include "tests/support/TestSupport.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

QCoro::Task<void> nextTurn() {
    // Resumes from the event loop, so the caller has really suspended.
    struct Awaiter {
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) { QTimer::singleShot(0, [h] { h.resume(); }); }
        void await_resume() const noexcept {}
    };
    co_await Awaiter{};
}

QCoro::Task<int> throwsAtOnce() {
    throw std::runtime_error("at once");
    co_return 1;
}

QCoro::Task<int> throwsLater() {
    auto turn = nextTurn();
    co_await std::move(turn);
    throw std::runtime_error("later");
}

QCoro::Task<void> voidThrowsLater() {
    auto turn = nextTurn();
    co_await std::move(turn);
    throw std::logic_error("void later");
}

QCoro::Task<std::string> answers() {
    auto turn = nextTurn();
    co_await std::move(turn);
    co_return std::string(100, 'x');
}

TEST(TestRun, RethrowsWhatTheTaskThrew) {
    EXPECT_THROW(vlm::test::run(throwsAtOnce()), std::runtime_error);
    try {
        vlm::test::run(throwsLater());
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "later");
    }
    EXPECT_THROW(vlm::test::run(voidThrowsLater()), std::logic_error);
    EXPECT_EQ(vlm::test::run(answers()), std::string(100, 'x'));
}

} // namespace
