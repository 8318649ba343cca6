#include "TYHelpers/MainTaskWait.h"
#include "TYHelpers/ResumeOnMain.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace vlm::test {
namespace {

// What a task's frame holds, slow to free (as an export's session, readers and composition are): gone only once
// all of it is.
struct Held {
    std::vector<std::shared_ptr<int>> items;
    std::atomic<bool>& gone;
    explicit Held(std::atomic<bool>& gone) : items(300'000), gone(gone) {
        for (auto& item : items)
            item = std::make_shared<int>(1);
    }
    ~Held() {
        items.clear();
        gone = true;
    }
};

// Resumes on the main thread from a turn of its loop, as an export's steps do, then ends or fails.
QCoro::Task<void> holding([[maybe_unused]] std::shared_ptr<Held> held, bool fail) {
    auto step = runThenResumeOnMain([](std::function<void()> work) { postToMain(std::move(work)); }, [] {});
    co_await std::move(step);
    if (fail)
        throw std::runtime_error("the export failed");
}

// The caller goes on once the task has ended and the main thread has let go of it: nothing its frames held is
// still being freed there while the caller unwinds and frees what it shares with them. From a worker and from the
// main thread, for a task that returns and one that throws.
TEST(MainTaskWait, TheCallerGoesOnOnceTheMainThreadHasLetGoOfTheTask) {
    struct Case {
        const char* name;
        bool fromWorker;
        bool fail;
    } cases[] = {
        {"a worker, the task returns", true, false},
        {"a worker, the task throws", true, true},
        {"the main thread, the task returns", false, false},
        {"the main thread, the task throws", false, true},
    };
    for (const auto& c : cases) {
        // A few times over: a worker that went on too early would not always be quicker than the freeing.
        for (int trial = 0; trial < 3; ++trial) {
            SCOPED_TRACE(std::string(c.name) + ", trial " + std::to_string(trial));
            std::atomic<bool> gone{false};
            std::atomic<bool> goneWhenItWentOn{false};
            std::string error;
            const auto wait = [&] {
                try {
                    waitForMainTask([held = std::make_shared<Held>(gone), fail = c.fail]() mutable {
                        return holding(std::move(held), fail);
                    });
                } catch (const std::runtime_error& e) {
                    error = e.what();
                }
                goneWhenItWentOn = gone.load();
            };
            if (c.fromWorker) {
                std::atomic<bool> ended{false};
                std::thread worker([&] {
                    wait();
                    ended = true;
                });
                EXPECT_TRUE(spinUntil([&] { return ended.load(); }));
                worker.join();
            } else {
                wait();
            }
            EXPECT_TRUE(goneWhenItWentOn);
            EXPECT_EQ(error, c.fail ? "the export failed" : "");
        }
    }
}

} // namespace
} // namespace vlm::test
