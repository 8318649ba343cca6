#include "TYHelpers/AskMain.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace vlm::test {
namespace {

TEST(AskMain, AWorkerGetsTheMainThreadsAnswerOrItsError) {
    auto gone = std::make_shared<std::atomic<bool>>(false);
    std::atomic<bool> finished{false};
    std::optional<int> answer;
    bool askedOnMain = false;
    std::string error;
    std::thread worker([&] {
        answer = askMain<int>(gone, [&] {
            askedOnMain = isMainThread();
            return 42;
        });
        try {
            askMain<int>(gone, []() -> int { throw std::runtime_error("no such project"); });
        } catch (const std::runtime_error& e) {
            error = e.what();
        }
        finished = true;
    });
    EXPECT_TRUE(spinUntil([&] { return finished.load(); }));
    worker.join();
    EXPECT_EQ(answer, 42);
    EXPECT_TRUE(askedOnMain);
    EXPECT_EQ(error, "no such project");
}

// An owner that goes while its worker waits (its destructor may be waiting for that worker) frees the worker
// without running the question.
TEST(AskMain, AWorkerWhoseOwnerGoesGetsNothing) {
    auto gone = std::make_shared<std::atomic<bool>>(false);
    std::atomic<bool> asking{false};
    bool ran = false;
    std::optional<int> answer = 0;
    std::thread worker([&] {
        asking = true;
        answer = askMain<int>(gone, [&] {
            ran = true;
            return 1;
        });
    });
    for (const Deadline deadline; !asking.load() && !deadline.passed();)
        std::this_thread::yield();
    *gone = true; // the main thread does not turn its loop meanwhile: the question stays queued
    worker.join();
    processEvents();
    EXPECT_EQ(answer, std::nullopt);
    EXPECT_FALSE(ran);
}

} // namespace
} // namespace vlm::test
