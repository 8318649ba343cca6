#include "Velmora/Models/Uploads/UploadManager.h"

#include "TYHelpers/Dependencies.h"
#include "TYHelpers/DomainError.h"
#include "TYObserver/NotificationCenter.h"
#include "VLMHelpers/Defaults.h"
#include "VLMHelpers/UserDefaults.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <deque>

using namespace vlm;
using namespace std::chrono_literals;

namespace {

// Whether some logged line contains the text.
bool mentions(const test::LogCapture& logs, const std::string& text) {
    for (const auto& line : logs.texts())
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

struct Journal {
    std::vector<std::string> events;
    std::map<std::string, int> runningPerKey;
    int maxRunningPerKey = 0;
    int running = 0;
    int maxRunning = 0;
};

// An upload that takes `seconds` on the test clock, then succeeds or fails.
class FakeUpload final : public Uploadable {
public:
    FakeUpload(std::string key, UploadPriority priority, double seconds, std::shared_ptr<TestClock> clock,
               std::shared_ptr<Journal> journal, bool fails = false, bool resumable = true,
               ProcessStep* step = nullptr)
        : m_key(std::move(key)), m_priority(priority), m_seconds(seconds), m_clock(std::move(clock)),
          m_journal(std::move(journal)), m_fails(fails), m_resumable(resumable), m_step(step) {}

    UploadPriority priority() const override { return m_priority; }
    bool resumable() const override { return m_resumable; }
    ProcessStep* uploadStep() const override { return m_step; }
    std::string key() const override { return m_key; }

    QCoro::Task<void> upload(UploadManager&, CancellationToken token) override {
        auto& j = *m_journal;
        j.events.push_back("start " + m_key);
        j.maxRunningPerKey = std::max(j.maxRunningPerKey, ++j.runningPerKey[m_key]);
        j.maxRunning = std::max(j.maxRunning, ++j.running);
        struct Leave {
            Journal& j;
            std::string key;
            ~Leave() {
                --j.runningPerKey[key];
                --j.running;
            }
        } leave{j, m_key};
        try {
            // The uploader notices a cancel only at its next part (every second): a cancelled upload ends
            // a little later than its cancel.
            for (double left = m_seconds; left > 0; left -= 1) {
                auto sleeping = m_clock->sleep(std::chrono::duration_cast<Clock::Duration>(
                    std::chrono::duration<double>(std::min(1.0, left))));
                co_await std::move(sleeping);
                token.throwIfCancelled();
            }
        } catch (const CancellationError&) {
            j.events.push_back("cancelled " + m_key);
            throw;
        }
        if (m_fails) {
            j.events.push_back("failed " + m_key);
            throw DomainError("Upload", 7, "could not PUT https://store.example/bucket/x?X-Amz-Signature=abc");
        }
        j.events.push_back("done " + m_key);
    }

private:
    std::string m_key;
    UploadPriority m_priority;
    double m_seconds;
    std::shared_ptr<TestClock> m_clock;
    std::shared_ptr<Journal> m_journal;
    bool m_fails;
    bool m_resumable;
    ProcessStep* m_step;
};

class FakeStep final : public ProcessStep {
public:
    ProcessStepType type() const override { return ProcessStepType::upload; }
    StepStatus status() const override { return m_status; }
    void setStatus(StepStatus status, std::optional<QUuid>) override {
        m_status = status;
        postNotification(videoUploadStepStatusChange, static_cast<ProcessStep*>(this));
    }

private:
    StepStatus m_status = StepStatus::ready();
};

// Counts the idle-sleep locks alive.
class CountingPowerAssertion final : public PowerAssertion {
public:
    std::unique_ptr<Hold> preventIdleSleep(const std::string& reason) override {
        EXPECT_EQ(reason, "VLM Uploading");
        struct Counted : Hold {
            explicit Counted(int& live) : live(live) { ++live; }
            ~Counted() override { --live; }
            int& live;
        };
        return std::make_unique<Counted>(live);
    }
    int live = 0;
};

class UploadManagerTest : public ::testing::Test {
protected:
    using Queue = std::deque<std::shared_ptr<Uploadable>>;

    UploadSources::Finder finder(Queue& queue) {
        return [&queue]() -> QCoro::Task<std::shared_ptr<Uploadable>> {
            if (queue.empty())
                co_return std::shared_ptr<Uploadable>{};
            auto next = queue.front();
            queue.pop_front();
            co_return next;
        };
    }

    std::shared_ptr<UploadManager> start() {
        auto manager = UploadManager::make(
            {finder(projects), finder(rawFootage), finder(lessons), finder(accelerometer)}, clock);
        test::processEvents();
        return manager;
    }

    std::shared_ptr<Uploadable> item(std::string key, UploadPriority priority, double seconds, bool fails = false,
                                     bool resumable = true, ProcessStep* step = nullptr) {
        return std::make_shared<FakeUpload>(std::move(key), priority, seconds, clock, journal, fails, resumable,
                                            step);
    }

    void advance(double seconds) {
        clock->advance(std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(seconds)));
        test::processEvents();
    }

    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    Dependencies::Override<ClockKey> clockOverride{clock};
    Dependencies::Override<UserDefaultsKey> defaultsOverride{UserDefaults::makeTemporary()};
    std::shared_ptr<CountingPowerAssertion> power = std::make_shared<CountingPowerAssertion>();
    Dependencies::Override<PowerAssertionKey> powerOverride{power};
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    Queue projects, rawFootage, lessons, accelerometer;
};

} // namespace

TEST_F(UploadManagerTest, BackOffDoublesToFiveMinutesAndSuccessResetsIt) {
    test::LogCapture logs;
    // Each attempt fails after 1 s; the queue offers the same failing lesson again on every run.
    auto failing = item("lesson-a", UploadPriority::low, 1, true);
    lessons = Queue(40, failing);
    auto manager = start();
    std::vector<double> delays;
    for (int i = 0; i < 10; ++i) {
        advance(1); // the attempt fails
        ASSERT_TRUE(manager->scheduler().hasPendingRun());
        delays.push_back(manager->scheduler().pendingDelay());
        advance(delays.back()); // the timer fires and the next attempt starts
    }
    EXPECT_EQ(delays, (std::vector<double>{3, 6, 12, 24, 48, 96, 192, 300, 300, 300}));
    EXPECT_TRUE(mentions(logs, "Upload error fallback: 6.000000"));
    // The failure text carries no address or signature.
    EXPECT_TRUE(mentions(logs, "Upload failed: [Upload 7] could not PUT [url]"));
    EXPECT_FALSE(mentions(logs, "X-Amz-Signature"));

    // A success starts the next run at once and resets the back-off to 3.
    lessons.clear();
    lessons.push_back(item("lesson-b", UploadPriority::low, 1));
    advance(400);
    EXPECT_EQ(manager->scheduler().errorFallback(), 3);
}

TEST_F(UploadManagerTest, IdleLooksAgainInFiveMinutesAndBusyInTwentySeconds) {
    auto manager = start();
    EXPECT_EQ(manager->scheduler().pendingDelay(), 300);
    EXPECT_EQ(manager->scheduler().errorFallback(), 3);

    // A lesson runs for 100 s; a second lesson is not looked for while it runs.
    lessons.push_back(item("lesson-a", UploadPriority::low, 100));
    lessons.push_back(item("lesson-b", UploadPriority::low, 10));
    advance(300);
    EXPECT_EQ(journal->events, (std::vector<std::string>{"start lesson-a"}));
    // A trigger during the upload: busy, look again in 20 s.
    test::run(manager->run());
    EXPECT_EQ(manager->scheduler().pendingDelay(), 20);
    advance(20);
    EXPECT_EQ(manager->scheduler().pendingDelay(), 20);
    EXPECT_EQ(journal->events, (std::vector<std::string>{"start lesson-a"}));
    advance(200);
    EXPECT_EQ(journal->maxRunning, 1);
    EXPECT_EQ(journal->events.back(), "done lesson-b");
}

TEST_F(UploadManagerTest, ProjectPreemptsLowPriorityUploadButNotAnotherProject) {
    test::LogCapture logs;
    rawFootage.push_back(item("raw-1", UploadPriority::low, 100));
    auto manager = start();
    ASSERT_EQ(journal->events, (std::vector<std::string>{"start raw-1"}));

    FakeStep step;
    projects.push_back(item("project-1", UploadPriority::high, 50, false, true, &step));
    step.setStatus(StepStatus::waitingForUpload(), std::nullopt);
    test::processEvents();
    EXPECT_TRUE(mentions(logs, "Preempting low priority upload with high priority upload"));
    EXPECT_EQ(journal->events, (std::vector<std::string>{"start raw-1", "start project-1"}));

    // A second project waits: no preemption of the first, it starts after the first ends.
    projects.push_back(item("project-2", UploadPriority::high, 10));
    advance(20);
    EXPECT_EQ(manager->currentUploadable()->key(), "project-1");
    advance(100);
    EXPECT_EQ(journal->events, (std::vector<std::string>{"start raw-1", "start project-1", "cancelled raw-1",
                                                         "done project-1", "start project-2", "done project-2"}));
    EXPECT_EQ(journal->maxRunning, 2); // the preempted upload ended on its own, after the project started
    // The cancelled raw-footage upload is not a failure: no "Upload failed" line and no back-off step.
    EXPECT_FALSE(mentions(logs, "Upload failed"));
}

TEST_F(UploadManagerTest, PauseCancelsTheUploadAndResumeStartsARun) {
    test::LogCapture logs;
    auto manager = start();
    auto project = item("project-1", UploadPriority::high, 100);
    projects.push_back(project);
    advance(300);
    ASSERT_EQ(manager->currentUploadable(), project);

    Defaults::pauseUploads.write(true);
    test::processEvents();
    EXPECT_TRUE(mentions(logs, "Uploads paused - cancelling the upload in progress"));
    EXPECT_EQ(manager->currentUploadable(), nullptr);
    EXPECT_EQ(manager->scheduler().pendingDelay(), 300);
    // Paused: the timer finds work but starts nothing.
    projects.push_back(project);
    advance(600);
    EXPECT_EQ(manager->currentUploadable(), nullptr);

    // Resuming starts the same project again, but only after its cancelled upload has ended.
    Defaults::pauseUploads.write(false);
    test::processEvents();
    advance(300);
    EXPECT_EQ(journal->maxRunningPerKey, 1);
    EXPECT_EQ(journal->events.back(), "done project-1");
    EXPECT_EQ(std::count(journal->events.begin(), journal->events.end(), "cancelled project-1"), 1);
}

TEST_F(UploadManagerTest, CancelledUploadIsAwaitedBeforeTheSameItemStartsAgain) {
    auto manager = start();
    auto project = item("project-1", UploadPriority::high, 100);
    projects.push_back(project);
    advance(300);
    ASSERT_EQ(manager->currentUploadable(), project);
    Defaults::pauseUploads.write(true);
    test::processEvents();
    projects.push_back(project);
    Defaults::pauseUploads.write(false);
    test::processEvents();
    // The new run claimed the slot, but the upload itself waits for the cancelled one to finish.
    EXPECT_EQ(manager->currentUploadable(), project);
    EXPECT_EQ(journal->maxRunningPerKey, 1);
    advance(100);
    EXPECT_EQ(journal->maxRunningPerKey, 1);
    advance(200);
    EXPECT_EQ(journal->events, (std::vector<std::string>{"start project-1", "cancelled project-1",
                                                         "start project-1", "done project-1"}));
}

TEST_F(UploadManagerTest, ResetStepCancelsItsUploadAndTheQueueLooksAgain) {
    FakeStep step;
    step.setStatus(StepStatus::running(), std::nullopt);
    projects.push_back(item("project-1", UploadPriority::high, 100, false, true, &step));
    auto manager = start();
    ASSERT_NE(manager->currentUploadable(), nullptr);
    step.setStatus(StepStatus::ready(), std::nullopt);
    test::processEvents();
    advance(100);
    EXPECT_EQ(journal->events, (std::vector<std::string>{"start project-1", "cancelled project-1"}));
    EXPECT_EQ(manager->currentUploadable(), nullptr);
    EXPECT_TRUE(manager->scheduler().hasPendingRun());
}

TEST_F(UploadManagerTest, NonResumableUploadIsNeverPreempted) {
    lessons.push_back(item("lesson-a", UploadPriority::low, 100, false, false));
    auto manager = start();
    projects.push_back(item("project-1", UploadPriority::high, 10));
    test::run(manager->run());
    advance(20);
    EXPECT_EQ(manager->currentUploadable()->key(), "lesson-a");
    EXPECT_EQ(manager->scheduler().pendingDelay(), 20);
    advance(120);
    EXPECT_EQ(journal->events, (std::vector<std::string>{"start lesson-a", "done lesson-a", "start project-1",
                                                         "done project-1"}));
}

TEST_F(UploadManagerTest, EachUploadKeepsTheMachineAwakeUntilTwentySecondsAfterItEnds) {
    lessons.push_back(item("lesson-a", UploadPriority::low, 10));
    lessons.push_back(item("lesson-b", UploadPriority::low, 10));
    auto manager = start();
    EXPECT_EQ(power->live, 1);
    advance(10); // a ends, b starts at once with a lock of its own
    EXPECT_EQ(journal->events.back(), "start lesson-b");
    EXPECT_EQ(power->live, 2);
    advance(10); // b ends; both locks stay for 20 s after their own upload
    EXPECT_EQ(power->live, 2);
    advance(10 - 1e-3);
    EXPECT_EQ(power->live, 2);
    advance(1e-3); // 20 s after a ended
    EXPECT_EQ(power->live, 1);
    advance(10);
    EXPECT_EQ(power->live, 0);
}
